#include "FileSizeLimit.h"
#include "TestSupport.h"
#include "UnwritableFolder.h"

#include "BuildSettings.h"
#include "accounts/AccountStore.h"
#include "accounts/LoginWindow.h"
#include "accounts/RegisterWindow.h"
#include "app/WindowSet.h"
#include "entries/EntryTable.h"
#include "kit/FileDialogs.h"
#include "kit/WindowEffect.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "session/EntryStoreFile.h"
#include "session/Session.h"
#include "text/Codepage.h"
#include "vault/RecordStore.h"
#include "vault/RunDirectory.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A real read-only folder or size limit (skipped where this machine cannot make one), or the same failure
// injected into the atomic writer, which runs anywhere, also as root.
enum class Obstacle { ReadOnlyFolder, FullDisk, WriteFailsPartWay, CommitFails };
enum class Action { FirstStart, Registration, Save, Export };
enum class Damage { Directory, EmptyFile, RandomBytes, CutShort, OtherPassword, LinkElsewhere };

// Beside the run folder, outside it: where a planted link leads.
QString elsewhere() {
    return RunDirectory::path() + u"-elsewhere"_s;
}

const QByteArray Account = "bob";
const QByteArray LoginPassword = "login-pw-1";

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Everything in the folder: each file's bytes, and each folder as a mark of its own.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        all.insert(name, it.fileInfo().isDir() ? QByteArray("<folder>") : fileBytes(path));
    }
    return all;
}

// The names whose content differs between two snapshots, for a readable failure.
QString changes(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after) {
    QStringList names;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (after.value(it.key(), "<gone>") != it.value())
            names.append(it.key());
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()))
            names.append(it.key() + u" (new)"_s);
    return names.join(u", "_s);
}

#define VERIFY_UNCHANGED(before, folder)                                                                               \
    do {                                                                                                               \
        const QMap<QString, QByteArray> after = snapshot(folder);                                                      \
        QVERIFY2(after == (before), qPrintable(u"changed: "_s + changes((before), after)));                            \
    } while (false)

// The folder locked, or files limited to the size the action's target has now (the write makes it grow).
class Hostile {
public:
    Hostile(Obstacle obstacle, const QString& folder, const QString& target) {
        switch (obstacle) {
        case Obstacle::ReadOnlyFolder:
            m_locked = std::make_unique<UnwritableFolder>(folder);
            break;
        case Obstacle::FullDisk:
            m_limit =
                std::make_unique<FileSizeLimit>(rlim_t(QFileInfo(target).exists() ? QFileInfo(target).size() : 0));
            break;
        case Obstacle::WriteFailsPartWay:
        case Obstacle::CommitFails:
            m_injected = std::make_unique<FailingWrites>(target, obstacle == Obstacle::CommitFails ? -1 : 40);
            break;
        }
    }
    bool active() const { return m_locked ? m_locked->active() : m_limit ? m_limit->active() : m_injected != nullptr; }
    void lift() {
        m_locked.reset();
        m_limit.reset();
        m_injected.reset();
    }

private:
    std::unique_ptr<UnwritableFolder> m_locked;
    std::unique_ptr<FileSizeLimit> m_limit;
    std::unique_ptr<FailingWrites> m_injected;
};

EntryList storedEntries() {
    return {
        Entry{cp(u"邮箱"), "alice", cp(u"旧密码一"), "13800000000", "a@example.com", "", cp(u"张三"),
              "www.example.com"},
        Entry{cp(u"游戏"), "bob", "old-pw-2", "", "", "110101199001011234", cp(u"李四"), "https://example.org"},
    };
}

// A registered account with stored entries, logged in as the login window leaves the session.
SecretBytes registerAndLogIn(Session& session) {
    AccountStore::ensureAccountStore();
    SecretBytes key;
    if (!AccountStore::addAccount(Account, SecretBytes(QByteArrayView(LoginPassword)), &key) ||
        EntryStore::saveEntries(Account, key, storedEntries()) != StoreError::None)
        qFatal("cannot set up the account");
    session.currentAccount = Account;
    session.entryKey = key;
    return key;
}

// The main window with its passwords shown and rows beyond the stored ones, as before a save or export.
std::unique_ptr<MainWindow> mainWindowWithRows(WindowSet& windows, int rows) {
    auto w = std::make_unique<MainWindow>(windows.session(), windows.usageFigures());
    w->show();
    child<QPushButton>(w.get(), u"按钮EX1读取"_s)->click();
    child<QCheckBox>(w.get(), u"选择框EX1显示密码"_s)->setChecked(false);
    for (int r = 0; r < rows; ++r) {
        child<QPushButton>(w.get(), u"按钮EX1新建"_s)->click();
        const int row = w->table()->rowCount();
        for (int c = 2; c <= 9; ++c)
            w->table()->setCellText(row, c, "typed-" + QByteArray::number(row) + '-' + QByteArray::number(c));
    }
    return w;
}

QStringList texts(const QList<MessageRequest>& messages) {
    QStringList all;
    for (const MessageRequest& m : messages)
        all.append(m.text);
    return all;
}

void fillRegistration(RegisterWindow* reg, const QString& name, const QString& password) {
    child<QLineEdit>(reg, u"编辑框EX1_新账户"_s)->setText(name);
    child<QLineEdit>(reg, u"编辑框EX_密码"_s)->setText(password);
    child<QLineEdit>(reg, u"编辑框EX3_确认密码"_s)->setText(password);
}

// The store file as the damage leaves it; entryKey seals an entry store under another password.
void damage(const QString& path, Damage how, const SecretBytes& entryKey) {
    const QByteArray sound = fileBytes(path);
    QVERIFY(QFile::remove(path));
    switch (how) {
    case Damage::LinkElsewhere: {
        // The sound store itself, moved out of the folder: following the link would find nothing wrong.
        QVERIFY(QDir().mkpath(elsewhere()));
        const QString away = QDir(elsewhere()).filePath(QFileInfo(path).fileName());
        QVERIFY(writeBytes(away, sound));
        QVERIFY(QFile::link(away, path));
        return;
    }
    case Damage::Directory:
        QVERIFY(QDir().mkdir(path));
        QVERIFY(writeBytes(path + u"/inside.txt"_s, "a file in the folder"));
        return;
    case Damage::EmptyFile:
        QVERIFY(writeBytes(path, QByteArray()));
        return;
    case Damage::RandomBytes: {
        QByteArray noise;
        for (qsizetype i = 0; i < sound.size(); ++i)
            noise.append(char(QRandomGenerator::global()->bounded(256)));
        QVERIFY(writeBytes(path, noise));
        return;
    }
    case Damage::CutShort:
        QVERIFY(writeBytes(path, sound.first(sound.size() / 2)));
        return;
    case Damage::OtherPassword:
        QVERIFY(writeBytes(path, sound));
        break;
    }
    // The same store sealed under another password, as by a build with other settings.
    RecordStore store;
    const SecretBytes password = path == AccountStore::path()
                                     ? SecretBytes(QByteArrayView(BuildSettings::accountStorePassword))
                                     : EntryStoreFile::password(Account, entryKey);
    QVERIFY(store.openStore(path, password));
    QVERIFY(store.setStorePassword(SecretBytes(QByteArrayView("another-build-setting"))));
    QVERIFY(store.closeStore(path));
}

void addDamageRows() {
    QTest::addColumn<Damage>("how");
    QTest::newRow("directory") << Damage::Directory;
    QTest::newRow("empty file") << Damage::EmptyFile;
    QTest::newRow("random bytes") << Damage::RandomBytes;
    QTest::newRow("cut short") << Damage::CutShort;
    QTest::newRow("another password") << Damage::OtherPassword;
    QTest::newRow("link to a sound store elsewhere") << Damage::LinkElsewhere;
}

} // namespace

Q_DECLARE_METATYPE(Obstacle)
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Damage)

class TestHostileFolders : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void unwritable_data();
    void unwritable();
    void damagedEntryStore_data() { addDamageRows(); }
    void damagedEntryStore();
    void damagedAccountStore_data() { addDamageRows(); }
    void damagedAccountStore();

private:
    std::unique_ptr<ShellRig> m_run;
    NoWindowEffects m_noEffects;
};

void TestHostileFolders::init() {
    m_run = std::make_unique<ShellRig>();
}

void TestHostileFolders::cleanup() {
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    settle();
    for (QWidget* w : QApplication::topLevelWidgets())
        delete w;
    QDir(elsewhere()).removeRecursively();
    m_run.reset();
}

void TestHostileFolders::unwritable_data() {
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<Action>("action");
    for (const auto& [obstacle, name] :
         {std::pair{Obstacle::ReadOnlyFolder, "read-only folder"}, std::pair{Obstacle::FullDisk, "full disk"},
          std::pair{Obstacle::WriteFailsPartWay, "write failing part-way"},
          std::pair{Obstacle::CommitFails, "commit failing"}}) {
        QTest::addRow("%s at first start", name) << obstacle << Action::FirstStart;
        QTest::addRow("%s at registration", name) << obstacle << Action::Registration;
        QTest::addRow("%s at save", name) << obstacle << Action::Save;
        QTest::addRow("%s at export", name) << obstacle << Action::Export;
    }
}

// A folder that takes no new file, or a disk that takes no more bytes, at each moment the program writes:
// the user is told, nothing stored before is changed, and nothing is reported as done.
void TestHostileFolders::unwritable() {
    QFETCH(Obstacle, obstacle);
    QFETCH(Action, action);
    const QString folder = m_run->dir.path();
    const QString exportPath = m_run->dir.filePath(u"导出.txt"_s);

    std::unique_ptr<MainWindow> main;
    QPointer<RegisterWindow> reg;
    std::optional<ScopedOverride<FileDialogPresenter>> dialog;
    QString target;
    switch (action) {
    case Action::FirstStart:
        target = AccountStore::path();
        break;
    case Action::Registration:
        registerAndLogIn(m_run->windows.session());
        m_run->windows.session().currentAccount.clear();
        QVERIFY(m_run->windows.loadLoginWindow());
        m_run->windows.loginWindow()->openRegistration();
        reg = m_run->windows.registerWindow();
        fillRegistration(reg, u"amy"_s, u"amy-pw-1"_s);
        target = AccountStore::path();
        break;
    case Action::Save:
        registerAndLogIn(m_run->windows.session());
        main = mainWindowWithRows(m_run->windows, 3);
        target = EntryStoreFile::path(Account);
        break;
    case Action::Export:
        registerAndLogIn(m_run->windows.session());
        main = mainWindowWithRows(m_run->windows, 3);
        QVERIFY(writeBytes(exportPath, "old--export--"));
        dialog.emplace(&setFileDialogPresenter,
                       [&](const FileDialogRequest&) { return std::optional<QString>(exportPath); });
        target = exportPath;
        break;
    }
    const QMap<QString, QByteArray> before = snapshot(folder);
    m_run->messages.messages.clear();

    Hostile hostile(obstacle, folder, target);
    if (!hostile.active())
        QSKIP("this machine cannot make the folder refuse writes");
    switch (action) {
    case Action::FirstStart:
        QVERIFY(m_run->windows.loadLoginWindow());
        break;
    case Action::Registration:
        reg->registerAccount();
        break;
    case Action::Save:
        child<QPushButton>(main.get(), u"按钮EX1保存"_s)->click();
        break;
    case Action::Export:
        child<QPushButton>(main.get(), u"按钮EX1导出账号密码"_s)->click();
        break;
    }
    hostile.lift();
    settle();

    const QStringList shown = texts(m_run->messages.messages);
    VERIFY_UNCHANGED(before, folder);
    QVERIFY2(!shown.contains(u"注册成功"_s) && !shown.contains(u"保存成功"_s), qPrintable(shown.join(u" | ")));
    switch (action) {
    case Action::FirstStart:
        // The user is told that the folder cannot be written, and the window works; the next start tries
        // again and, the folder writable, gives the first-run notice.
        QCOMPARE(shown, QStringList{AccountStore::cannotCreateNotice()});
        QVERIFY(m_run->windows.loginWindow() && m_run->windows.loginWindow()->isVisible());
        m_run->windows.loginWindow()->close();
        settle();
        m_run->messages.messages.clear();
        QVERIFY(m_run->windows.loadLoginWindow());
        QCOMPARE(texts(m_run->messages.messages), QStringList{AccountStore::firstRunNotice()});
        QVERIFY(QFileInfo(AccountStore::path()).isFile());
        break;
    case Action::Registration:
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains(u"失败"_s), qPrintable(shown[0]));
        QVERIFY(reg);
        QVERIFY(!AccountStore::accountExists("amy"));
        break;
    case Action::Save:
    case Action::Export: {
        QCOMPARE(shown.size(), action == Action::Save ? 2 : 1); // a save asks first
        QVERIFY2(shown.last().contains(u"保存失败"_s), qPrintable(shown.last()));
        QCOMPARE(main->table()->rowCount(), int(storedEntries().size()) + 3);
        EntryList entries;
        QCOMPARE(EntryStore::loadEntries(Account, m_run->windows.session().entryKey, entries), StoreError::None);
        QCOMPARE(entries, storedEntries());
        break;
    }
    }
}

// The account's store replaced behind the program's back: the read says it cannot be opened and reads
// nothing, a save refuses to put an empty or new store in its place, and the file stays as it is.
void TestHostileFolders::damagedEntryStore() {
    QFETCH(Damage, how);
    registerAndLogIn(m_run->windows.session());
    damage(EntryStoreFile::path(Account), how, m_run->windows.session().entryKey);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = snapshot(m_run->dir.path());
    const QMap<QString, QByteArray> outside = snapshot(elsewhere());

    auto w = std::make_unique<MainWindow>(m_run->windows.session(), m_run->windows.usageFigures());
    w->show();
    child<QPushButton>(w.get(), u"按钮EX1读取"_s)->click();
    QCOMPARE(m_run->messages.messages.size(), 1);
    const QString unread = m_run->messages.messages[0].text;
    QVERIFY2(unread.contains(u"无法"_s), qPrintable(unread));
    // A link is named as such: the user looks for it, not for a damaged file.
    QVERIFY2(how != Damage::LinkElsewhere || unread.contains(u"链接"_s), qPrintable(unread));
    QCOMPARE(w->table()->rowCount(), 0);
    QVERIFY(child<QPushButton>(w.get(), u"按钮EX1读取"_s)->isEnabled());

    child<QCheckBox>(w.get(), u"选择框EX1显示密码"_s)->setChecked(false);
    child<QPushButton>(w.get(), u"按钮EX1新建"_s)->click();
    w->table()->setCellText(1, 2, "typed");
    m_run->messages.messages.clear();
    child<QPushButton>(w.get(), u"按钮EX1保存"_s)->click();
    const QStringList shown = texts(m_run->messages.messages);
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.last().contains(u"保存失败"_s), qPrintable(shown.last()));
    if (how == Damage::LinkElsewhere)
        QVERIFY2(shown.last().contains(u"链接"_s), qPrintable(shown.last()));
    VERIFY_UNCHANGED(before, m_run->dir.path());
    VERIFY_UNCHANGED(outside, elsewhere());
}

// The account store replaced, or sealed by a build with another store password: no login and no
// registration gets through, nothing crashes, and the file is not overwritten.
void TestHostileFolders::damagedAccountStore() {
    QFETCH(Damage, how);
    registerAndLogIn(m_run->windows.session());
    m_run->windows.session().currentAccount.clear();
    damage(AccountStore::path(), how, m_run->windows.session().entryKey);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = snapshot(m_run->dir.path());
    const QMap<QString, QByteArray> outside = snapshot(elsewhere());

    LoginWindow* login = m_run->windows.loadLoginWindow();
    QVERIFY(login);
    child<QLineEdit>(login, u"编辑框EX_账户"_s)->setText(QString::fromLatin1(Account));
    child<QLineEdit>(login, u"编辑框EX_密码"_s)->setText(QString::fromLatin1(LoginPassword));
    login->login();
    settle();
    // Not a wrong password: the user is told the file itself is the trouble.
    const QStringList said = texts(m_run->messages.messages);
    QCOMPARE(said.size(), 1);
    const QString why = how == Damage::Directory       ? u"无法读取"_s
                        : how == Damage::LinkElsewhere ? u"链接"_s
                                                       : u"已损坏"_s;
    QVERIFY2(said[0].contains(u"DL.edb"_s) && said[0].contains(why), qPrintable(said[0]));
    QVERIFY(!m_run->windows.mainWindow());

    m_run->messages.messages.clear();
    login->openRegistration();
    QPointer<RegisterWindow> reg = m_run->windows.registerWindow();
    fillRegistration(reg, u"amy"_s, u"amy-pw-1"_s);
    reg->registerAccount();
    settle();
    const QStringList shown = texts(m_run->messages.messages);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0] != u"注册成功"_s, qPrintable(shown[0]));
    VERIFY_UNCHANGED(before, m_run->dir.path());
    VERIFY_UNCHANGED(outside, elsewhere());
}

QTEST_MAIN(TestHostileFolders)
#include "TestHostileFolders.moc"
