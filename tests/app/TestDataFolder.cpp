#include "TestSupport.h"

#include "accounts/AccountStore.h"
#include "accounts/RegisterWindow.h"
#include "app/WindowSet.h"
#include "desktop/SettingsWindow.h"
#include "entries/EntryTable.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "notebook/StoreVersions.h"
#include "session/DataFolder.h"
#include "session/SettingsFile.h"
#include "text/Codepage.h"
#include "vault/FileLock.h"
#include "vault/RetiredKeys.h"
#include "vault/RunDirectory.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Account = "alice";
const QByteArray Password = "login-pw";

// Gives up the data folder a test took, also when the test stops half-way.
struct TakenFolder {
    ~TakenFolder() { DataFolder::release(); }
};

// The program's folder (the run directory, with M配置.ini) and a data folder elsewhere, neither shared.
struct Folders {
    TestRunDirectory program;
    QTemporaryDir data;
    TakenFolder taken;

    QString dataFile(const QString& name) const { return data.filePath(name); }
    QString storeName() const { return QString::fromLatin1(Account) + u"data.edb"_s; }
};

bool nameData(const QString& folder) {
    return SettingsFile::writeValue(DataFolder::settingKey(), Codepage::fromUnicode(folder));
}

// An account registered with its store in the data folder in use, and the key it was given.
SecretBytes registered() {
    SecretBytes key;
    AccountStore::ensureAccountStore();
    if (!AccountStore::addAccount(Account, SecretBytes(QByteArrayView(Password)), &key) ||
        !EntryStore::createEntryStore(Account, key))
        qFatal("registration failed");
    return key;
}

// The names under a folder that hold stores, lock files aside.
QStringList storeNames(const QString& folder) {
    QStringList names = folderSnapshot(folder).keys();
    names.removeIf([](const QString& name) { return name.endsWith(u".lock"_s); });
    return names;
}

MainWindow* loggedIn(WindowSet& windows, const SecretBytes& key) {
    windows.session().currentAccount = Account;
    windows.session().entryKey = key;
    MainWindow* main = windows.loadMainWindow();
    main->findChild<QCheckBox*>(u"选择框EX1显示密码"_s)->setChecked(false);
    return main;
}

void addRow(EntryTable& table, const QByteArray& category) {
    table.appendRow();
    table.setCellText(table.rowCount(), 2, category);
    table.setCellText(table.rowCount(), 3, category + "-user");
}

} // namespace

class TestDataFolder : public QObject {
    Q_OBJECT
private slots:
    void wholeRunInTheDataFolder();
    void refusedFolders_data();
    void refusedFolders();
    void movedOrCopied_data();
    void movedOrCopied();
    void folderWithStoresUsedAsItIs();
    void failedCopyChangesNothing();
    void unfinishedMoveIsNoStore();
    void messagesNameTheDataFolder();

private:
    NoWindowEffects m_quick;
};

// Registration, saves, the kept versions, a password change and a merge with a store changed on disk all
// happen in the data folder; the program's folder keeps only the settings file.
void TestDataFolder::wholeRunInTheDataFolder() {
    Folders folders;
    QVERIFY(nameData(folders.data.path()));
    QString tried;
    QCOMPARE(DataFolder::takeAtStart(&tried), DataFolder::Verdict::Usable);
    QCOMPARE(tried, folders.data.path());
    QCOMPARE(RunDirectory::dataPath(), folders.data.path());
    MessageRecorder messages;
    WindowSet windows;
    const SecretBytes key = registered();
    QVERIFY(QFile::exists(folders.dataFile(u"DL.edb"_s)));
    QVERIFY(QFile::exists(folders.dataFile(folders.storeName())));

    MainWindow* main = loggedIn(windows, key);
    addRow(*main->table(), "mail");
    main->findChild<QPushButton*>(u"按钮EX1保存"_s)->click();
    QCOMPARE(messages.messages.last().text, u"保存成功"_s);
    addRow(*main->table(), "bank");
    main->findChild<QPushButton*>(u"按钮EX1保存"_s)->click();
    QCOMPARE(messages.messages.last().text, u"保存成功"_s);
    const QList<StoreVersions::Version> versions = StoreVersions::versionsOf(Account);
    QVERIFY(!versions.isEmpty());
    QVERIFY(versions.first().path.startsWith(folders.dataFile(u"备份/"_s)));

    SettingsWindow* settings = windows.loadSettingsWindow();
    child<QLineEdit>(settings, u"编辑框EX1原始密码"_s)->setText(QString::fromLatin1(Password));
    child<QLineEdit>(settings, u"编辑框EX1新密码"_s)->setText(u"new-pw-22"_s);
    child<QLineEdit>(settings, u"编辑框EX1新密码确认"_s)->setText(u"new-pw-22"_s);
    child<QPushButton>(settings, u"按钮EX1"_s)->click();
    QCOMPARE(messages.messages.last().text, u"修改成功"_s);
    // The version from before the change still opens, through the key kept in the data folder's versions.
    const QList<SecretBytes> kept = RetiredKeys::keysOpenedBy(Account, SecretBytes(QByteArrayView(Password)));
    QCOMPARE(kept.size(), 1);
    EntryList old;
    QCOMPARE(StoreVersions::loadVersion(versions.first(), Account, kept.first(), old), StoreError::None);
    QCOMPARE(old.size(), 1);

    // Another computer saved meanwhile (the store replaced on disk): the save merges it in, there.
    EntryList stored;
    QCOMPARE(EntryStore::loadEntries(Account, windows.session().entryKey, stored), StoreError::None);
    stored.append(entryFrom({"news", "reader"}));
    QCOMPARE(EntryStore::saveEntries(Account, windows.session().entryKey, stored), StoreError::None);
    addRow(*main->table(), "game");
    messages.messages.clear();
    main->findChild<QPushButton*>(u"按钮EX1保存"_s)->click();
    QVERIFY(std::any_of(messages.messages.cbegin(), messages.messages.cend(),
                        [](const MessageRequest& m) { return m.buttons.value(0) == u"合并"_s; }));
    // The merge's save says what came from the file beside its success.
    QCOMPARE(messages.messages.last().text, u"保存成功\r\n合并了数据文件中的改动：新增 1 行，修改 0 行，删除 0 行。"_s);
    QCOMPARE(EntryStore::loadEntries(Account, windows.session().entryKey, stored), StoreError::None);
    QList<QByteArray> categories;
    for (const Entry& entry : stored)
        categories.append(entry[Field::Category]);
    std::sort(categories.begin(), categories.end());
    QCOMPARE(categories, (QList<QByteArray>{"bank", "game", "mail", "news"}));

    QCOMPARE(storeNames(folders.program.path()), QStringList{u"M配置.ini"_s});
}

Q_DECLARE_METATYPE(DataFolder::Verdict)

// A folder the stores may not live in is refused at the start and in the settings window, with its reason; the
// settings file, the folder and the data folder in use stay as they were.
void TestDataFolder::refusedFolders_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<DataFolder::Verdict>("verdict");
    QTest::addColumn<QString>("told");
    QTest::newRow("others may write") << u"shared"_s << DataFolder::Verdict::WritableByOthers
                                      << u"其他用户也可以写入"_s;
    QTest::newRow("a link to a folder") << u"link"_s << DataFolder::Verdict::Link << u"指向别处的链接"_s;
    QTest::newRow("a link at its lock") << u"lock link"_s << DataFolder::Verdict::Link << u"指向别处的链接"_s;
    QTest::newRow("another program's") << u"in use"_s << DataFolder::Verdict::InUse << u"另一个程序正在使用"_s;
    QTest::newRow("gone") << u"missing"_s << DataFolder::Verdict::Missing << u"找不到数据文件夹"_s;
    QTest::newRow("a file") << u"file"_s << DataFolder::Verdict::NotAFolder << u"是一个文件"_s;
    QTest::newRow("not ours to write") << u"read-only"_s << DataFolder::Verdict::Unwritable << u"无法写入"_s;
}

void TestDataFolder::refusedFolders() {
    QFETCH(QString, kind);
    QFETCH(DataFolder::Verdict, verdict);
    QFETCH(QString, told);
    if (kind == u"read-only"_s && ::geteuid() == 0)
        QSKIP("root writes to any folder");
    Folders folders;
    QTemporaryDir elsewhere;
    QString folder = folders.dataFile(u"stores"_s);
    std::optional<FileLock> otherProgram;
    if (kind == u"shared"_s) {
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::WriteOther | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    } else if (kind == u"link"_s)
        QVERIFY(QFile::link(elsewhere.path(), folder));
    else if (kind == u"lock link"_s) {
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::link(elsewhere.filePath(u"planted"_s), folder + u"/.data.lock"_s));
    } else if (kind == u"in use"_s) {
        QVERIFY(QDir().mkdir(folder));
        otherProgram.emplace(folder + u"/.data.lock"_s, 0);
        QVERIFY(otherProgram->status());
    } else if (kind == u"file"_s)
        writeAll(folder, "not a folder");
    else if (kind == u"read-only"_s) {
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const auto before = folderSnapshot(folders.data.path());
    const auto elsewhereBefore = folderSnapshot(elsewhere.path());

    QCOMPARE(DataFolder::check(folder), verdict);
    QVERIFY(DataFolder::refusalNotice(verdict, folder).contains(told));

    // At the start, named by the settings file: refused, nothing taken.
    QVERIFY(nameData(folder));
    QString tried;
    QCOMPARE(DataFolder::takeAtStart(&tried), verdict);
    QCOMPARE(tried, folder);
    QCOMPARE(RunDirectory::dataPath(), folders.program.path());
    QVERIFY(nameData(QString()));

    // Chosen in the settings window: refused with the reason, the stores stay where they are.
    QCOMPARE(DataFolder::takeAtStart(), DataFolder::Verdict::Usable);
    const SecretBytes key = registered();
    const auto settingsBefore = readAll(SettingsFile::path());
    MessageRecorder messages;
    WindowSet windows;
    loggedIn(windows, key);
    DialogAnswer dialog(folder);
    SettingsWindow* settings = windows.loadSettingsWindow();
    child<QPushButton>(settings, u"按钮EX2数据文件夹"_s)->click();
    QCOMPARE(dialog.requests.size(), 1);
    QCOMPARE(dialog.requests.first().kind, FileDialogRequest::Kind::Folder);
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY2(messages.messages.first().text.contains(told), qPrintable(messages.messages.first().text));
    QVERIFY(messages.messages.first().text.contains(u"数据文件夹没有改变"_s));
    QCOMPARE(readAll(SettingsFile::path()), settingsBefore);
    QCOMPARE(RunDirectory::dataPath(), folders.program.path());
    QCOMPARE(folderSnapshot(folders.data.path()), before);
    QCOMPARE(folderSnapshot(elsewhere.path()), elsewhereBefore);
    if (kind == u"read-only"_s)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Moved or copied from the program's folder to an empty one: every store and kept version is there, byte for
// byte, the program uses it from now on (the next save goes there as a plain save, nothing to merge), the
// settings file names it, and the message says how many files went which way.
void TestDataFolder::movedOrCopied_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("originalsKept");
    QTest::addColumn<QString>("told");
    QTest::newRow("moved") << 1 << false << u"移到数据文件夹"_s;
    QTest::newRow("copied") << 2 << true << u"复制到数据文件夹"_s;
}

void TestDataFolder::movedOrCopied() {
    QFETCH(int, button);
    QFETCH(bool, originalsKept);
    QFETCH(QString, told);
    Folders folders;
    QCOMPARE(DataFolder::takeAtStart(), DataFolder::Verdict::Usable);
    MessageRecorder messages;
    WindowSet windows;
    const SecretBytes key = registered();
    MainWindow* main = loggedIn(windows, key);
    for (const char* category : {"mail", "bank"}) {
        addRow(*main->table(), category);
        main->findChild<QPushButton*>(u"按钮EX1保存"_s)->click();
    }
    const QString target = folders.dataFile(u"同步 文件夹"_s);
    QVERIFY(QDir().mkdir(target));
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    auto stores = folderSnapshot(folders.program.path());
    for (const QString& name : stores.keys())
        if (name.endsWith(u".lock"_s) || name == u"M配置.ini"_s)
            stores.remove(name);
    QVERIFY(stores.contains(u"DL.edb"_s));
    QVERIFY(stores.contains(folders.storeName()));
    const int files = int(std::count_if(stores.keyBegin(), stores.keyEnd(),
                                        [](const QString& name) { return name.endsWith(u".edb"_s); }));
    QCOMPARE(files, 4); // the account store, the entry store and two kept versions

    messages.messages.clear();
    messages.answer = button;
    DialogAnswer dialog(target);
    SettingsWindow* settings = windows.loadSettingsWindow();
    child<QPushButton>(settings, u"按钮EX2数据文件夹"_s)->click();
    QCOMPARE(messages.messages.size(), 2);
    QCOMPARE(messages.messages.first().buttons, (QStringList{u"移动"_s, u"复制"_s, u"取消"_s}));
    QVERIFY2(messages.messages.last().text.contains(told), qPrintable(messages.messages.last().text));
    QVERIFY(messages.messages.last().text.contains(u"已把 4 个文件"_s));

    QCOMPARE(RunDirectory::dataPath(), target);
    QCOMPARE(DataFolder::chosen(), target);
    QCOMPARE(child<QLabel>(settings, u"标签EX数据文件夹路径"_s)->accessibleName(), target);
    auto moved = folderSnapshot(target);
    for (const QString& name : moved.keys())
        if (name.endsWith(u".lock"_s))
            moved.remove(name);
    QCOMPARE(moved, stores);
    const QStringList left = storeNames(folders.program.path());
    for (const QString& name : stores.keys())
        QCOMPARE(left.contains(name), originalsKept);
    // The copies left behind are marked as such: a later move back overwrites them, never offers them as current.
    QCOMPARE(left.contains(u".unfinished-move"_s), originalsKept);
    QVERIFY(!DataFolder::holdsStores(folders.program.path()));
    QVERIFY(!QFileInfo::exists(target + u"/.unfinished-move"_s));

    messages.messages.clear();
    messages.answer = 1;
    addRow(*main->table(), "game");
    main->findChild<QPushButton*>(u"按钮EX1保存"_s)->click();
    QVERIFY(std::none_of(messages.messages.cbegin(), messages.messages.cend(),
                         [](const MessageRequest& m) { return m.buttons.value(0) == u"合并"_s; }));
    QCOMPARE(messages.messages.last().text, u"保存成功"_s);
    EntryList stored;
    QCOMPARE(EntryStore::loadEntriesFrom(target + u"/"_s + folders.storeName(), Account, key, stored),
             StoreError::None);
    QCOMPARE(stored.size(), 3);
    QCOMPARE(StoreVersions::versionsOf(Account).size(), 3);
    // Another program started in another folder but naming this one is refused while this one runs.
    QCOMPARE(DataFolder::check(target), DataFolder::Verdict::Usable); // this program's own
    const FileLock other(target + u"/.data.lock"_s, 0);
    QCOMPARE(other.status().error(), StoreError::AlreadyOpen);
}

// A folder that already holds stores (the other computer's, in a synced folder) is offered as it is: used from
// the next start, nothing in it or in the current folder written, this run going on where it was.
void TestDataFolder::folderWithStoresUsedAsItIs() {
    Folders folders;
    QCOMPARE(DataFolder::takeAtStart(), DataFolder::Verdict::Usable);
    MessageRecorder messages;
    WindowSet windows;
    loggedIn(windows, registered());
    const QString target = folders.dataFile(u"synced"_s);
    QVERIFY(QDir().mkdir(target));
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    writeAll(target + u"/DL.edb"_s, "the other computer's accounts");
    writeAll(target + u"/bobdata.edb"_s, "the other computer's entries");
    const auto there = folderSnapshot(target);
    const auto here = folderSnapshot(folders.program.path());

    for (const int button : {2, 1}) {
        messages.messages.clear();
        messages.answer = button;
        DialogAnswer dialog(target);
        child<QPushButton>(windows.loadSettingsWindow(), u"按钮EX2数据文件夹"_s)->click();
        QCOMPARE(messages.messages.first().buttons, (QStringList{u"使用"_s, u"取消"_s}));
        QCOMPARE(DataFolder::chosen(), button == 1 ? target : QString());
    }
    QVERIFY(messages.messages.last().text.contains(u"重新启动"_s));
    QCOMPARE(folderSnapshot(target), there);
    QCOMPARE(RunDirectory::dataPath(), folders.program.path());
    auto hereNow = folderSnapshot(folders.program.path());
    hereNow.remove(u"M配置.ini"_s);
    auto hereBefore = here;
    hereBefore.remove(u"M配置.ini"_s);
    QCOMPARE(hereNow, hereBefore);

    // The next start takes it as it is.
    DataFolder::release();
    QCOMPARE(DataFolder::takeAtStart(), DataFolder::Verdict::Usable);
    QCOMPARE(RunDirectory::dataPath(), target);
    QCOMPARE(readAll(AccountStore::path()), QByteArray("the other computer's accounts"));
}

// A copy that fails half-way (a full disk at the entry store) leaves the old folder in use and whole, and
// takes back what it had copied.
void TestDataFolder::failedCopyChangesNothing() {
    Folders folders;
    QCOMPARE(DataFolder::takeAtStart(), DataFolder::Verdict::Usable);
    const SecretBytes key = registered();
    const QString target = folders.dataFile(u"new"_s);
    QVERIFY(QDir().mkdir(target));
    const auto here = folderSnapshot(folders.program.path());
    const auto settingsBefore = readAll(SettingsFile::path());
    const FailingWrites full(target + u"/"_s + folders.storeName(), 10);
    const DataFolder::Transferred done = DataFolder::transferTo(target, DataFolder::Transfer::Move);
    QVERIFY(full.triggered());
    QVERIFY(!done.status);
    QVERIFY(done.status.detail().contains(folders.storeName()));
    QCOMPARE(readAll(SettingsFile::path()), settingsBefore);
    QCOMPARE(RunDirectory::dataPath(), folders.program.path());
    QCOMPARE(folderSnapshot(folders.program.path()), here);
    QCOMPARE(storeNames(target), QStringList());
}

// A move killed while copying leaves its mark in the new folder: what it holds is no store to be offered as
// it is, the old folder stays in use, and the next move copies over it. Killed after the settings file named
// the new folder, the next start takes that folder and drops the mark; the old folder, marked while it was
// being emptied, holds no stores either.
void TestDataFolder::unfinishedMoveIsNoStore() {
    Folders folders;
    QCOMPARE(DataFolder::takeAtStart(), DataFolder::Verdict::Usable);
    const SecretBytes key = registered();
    const QByteArray accounts = readAll(AccountStore::path());
    const QString target = folders.dataFile(u"new"_s);
    QVERIFY(QDir().mkdir(target));
    writeAll(target + u"/.unfinished-move"_s, "");
    writeAll(target + u"/DL.edb"_s, "half");
    QVERIFY(!DataFolder::holdsStores(target));
    const DataFolder::Transferred done = DataFolder::transferTo(target, DataFolder::Transfer::Move);
    QVERIFY(done.status);
    QCOMPARE(readAll(target + u"/DL.edb"_s), accounts);
    QVERIFY(!QFileInfo::exists(target + u"/.unfinished-move"_s));
    QVERIFY(!DataFolder::holdsStores(folders.program.path()));

    // Killed between naming the folder and dropping its mark: the start drops it.
    writeAll(target + u"/.unfinished-move"_s, "");
    writeAll(folders.program.filePath(u".unfinished-move"_s), "");
    writeAll(folders.program.filePath(u"DL.edb"_s), "left while emptied");
    DataFolder::release();
    QCOMPARE(DataFolder::takeAtStart(), DataFolder::Verdict::Usable);
    QCOMPARE(RunDirectory::dataPath(), target);
    QVERIFY(!QFileInfo::exists(target + u"/.unfinished-move"_s));
    QVERIFY(DataFolder::holdsStores(target));
    QVERIFY(!DataFolder::holdsStores(folders.program.path()));
    // Moving back overwrites what the emptying left.
    const DataFolder::Transferred back = DataFolder::transferTo(folders.program.path(), DataFolder::Transfer::Move);
    QVERIFY(back.status);
    QCOMPARE(readAll(folders.program.filePath(u"DL.edb"_s)), accounts);
    QCOMPARE(DataFolder::chosen(), QString());
    QCOMPARE(RunDirectory::dataPath(), folders.program.path());
    QVERIFY(!DataFolder::holdsStores(target));
}

// Where the stores live elsewhere, a failure to read or write them sends the user to the data folder, not to
// the program's folder, which holds only the settings.
void TestDataFolder::messagesNameTheDataFolder() {
    QCOMPARE(AccountStore::unreadableNotice(StoreError::NotAFile).contains(u"程序所在的文件夹"_s), true);
    Folders folders;
    QVERIFY(nameData(folders.data.path()));
    QCOMPARE(DataFolder::takeAtStart(), DataFolder::Verdict::Usable);
    AccountStore::ensureAccountStore();
    // The account file replaced by a link: the registration refuses to write through it.
    QTemporaryDir elsewhere;
    QVERIFY(QFile::remove(folders.dataFile(u"DL.edb"_s)));
    QVERIFY(QFile::link(elsewhere.filePath(u"DL.edb"_s), folders.dataFile(u"DL.edb"_s)));
    MessageRecorder messages;
    WindowSet windows;
    RegisterWindow* reg = windows.loadRegisterWindow();
    child<QLineEdit>(reg, u"编辑框EX1_新账户"_s)->setText(u"amy"_s);
    child<QLineEdit>(reg, u"编辑框EX_密码"_s)->setText(u"abc123"_s);
    child<QLineEdit>(reg, u"编辑框EX3_确认密码"_s)->setText(u"abc123"_s);
    reg->registerAccount();
    QCOMPARE(messages.messages.size(), 1);
    const QStringList told{messages.messages[0].text, AccountStore::unreadableNotice(StoreError::Io),
                           AccountStore::cannotCreateNotice()};
    for (const QString& text : told) {
        QVERIFY2(text.contains(u"数据文件夹"_s), qPrintable(text));
        QVERIFY2(!text.contains(u"程序所在的文件夹"_s), qPrintable(text));
    }
    QVERIFY(messages.messages[0].text.startsWith(u"注册失败"_s));
}

QTEST_MAIN(TestDataFolder)
#include "TestDataFolder.moc"
