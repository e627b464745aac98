#include "ChildUnderLimit.h"
#include "TestSupport.h"

#include "accounts/AccountStore.h"
#include "accounts/LockWindow.h"
#include "accounts/LoginWindow.h"
#include "accounts/RegisterWindow.h"
#include "app/Locker.h"
#include "desktop/SettingsWindow.h"
#include "kit/PasswordPrompt.h"
#include "kit/WindowEffect.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "notebook/StoreVersions.h"
#include "notebook/VersionsWindow.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/BackupFolder.h"
#include "vault/RetiredKeys.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

// A store the program cannot use (a link in its place, a damaged or unreadable file, a link at its lock, an
// unreadable kept key) is said as such wherever a window needs it: never as a wrong password, a damaged version or a
// success; nothing outside the folder is touched, and the password that held before still holds.

namespace {

enum class Fault { LinkAtAccountStore, LinkAtLockFile, DamagedAccountStore, UnreadableAccountStore, UnreadableKeyFile };
enum class Action { ChangePassword, Unlock, Register, ReadOldVersion };

const QByteArray Account = "alice";
const QString Password = u"first-pw1"_s;
const QString Earlier = u"earlier-pw1"_s; // the password before a change, for the old version

SecretBytes secret(const QString& text) {
    return SecretBytes(Codepage::fromUnicode(text));
}

void type(QWidget* window, const QString& box, const QString& text) {
    child<QLineEdit>(window, box)->setText(text);
}

// A run with alice logged in and two saves (the first kept as a version). For the old version, her password
// was changed after it, so that it opens only with the kept key of its time.
struct Run {
    explicit Run(bool changedSince) {
        AccountStore::ensureAccountStore();
        SecretBytes key;
        if (!AccountStore::addAccount(Account, secret(changedSince ? Earlier : Password), &key))
            qFatal("no account");
        for (const char* tag : {"first", "second"})
            if (!EntryStore::saveEntries(Account, key, {entryFrom({"mail", tag, "pw"})}))
                qFatal("no save");
        if (changedSince) {
            if (!RetiredKeys::retire(Account, secret(Earlier), key) ||
                !AccountStore::updatePassword(Account, secret(Earlier), secret(Password), &key))
                qFatal("no password change");
        }
        windows.session().currentAccount = Account;
        windows.session().entryKey = key;
    }
    ~Run() {
        windows.destroyAll();
        settle();
    }

    NoWindowEffects noEffects;
    TestRunDirectory dir;
    QTemporaryDir elsewhere;
    MessageRecorder messages;
    WindowSet windows;
    ScopedOverride<PasswordPresenter> prompt{
        &setPasswordPresenter, [](const PasswordRequest&) -> std::optional<SecretBytes> { return secret(Earlier); }};
};

// Where the fault lies, and how to put the file back afterwards.
QString faultPath(Fault fault) {
    switch (fault) {
    case Fault::LinkAtLockFile:
        return EntryStoreFile::keyChangeLockPath();
    case Fault::UnreadableKeyFile: {
        const QList<BackupFolder::File> keys = BackupFolder::filesNamed(QString::fromLatin1(Account) + u"key-"_s);
        return keys.isEmpty() ? QString() : keys.first().path;
    }
    default:
        return AccountStore::path();
    }
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Action)

class TestFailureMessages : public QObject {
    Q_OBJECT
private slots:
    void faultIsNamed_data();
    void faultIsNamed();
    void machineRefusalIsNamed_data();
    void machineRefusalIsNamed();
};

void TestFailureMessages::faultIsNamed_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("said"); // each in the one message; none when the action works
    const QString link = u"指向别处的链接"_s;
    QTest::newRow("password change, a link at the account store")
        << Fault::LinkAtAccountStore << Action::ChangePassword
        << QStringList{u"修改失败"_s, u"DL.edb"_s, link, u"原密码仍然有效"_s};
    QTest::newRow("password change, a link at its lock")
        << Fault::LinkAtLockFile << Action::ChangePassword
        << QStringList{u"修改失败"_s, u"DL.edb.lock"_s, link, u"原密码仍然有效"_s};
    QTest::newRow("password change, a damaged account store")
        << Fault::DamagedAccountStore << Action::ChangePassword
        << QStringList{u"修改失败"_s, u"DL.edb已损坏"_s, u"原密码仍然有效"_s};
    QTest::newRow("password change, an unreadable account store")
        << Fault::UnreadableAccountStore << Action::ChangePassword
        << QStringList{u"修改失败"_s, u"DL.edb无法读取"_s, u"原密码仍然有效"_s};
    QTest::newRow("unlock, a link at the account store")
        << Fault::LinkAtAccountStore << Action::Unlock << QStringList{u"无法解锁"_s, u"DL.edb"_s, link};
    QTest::newRow("unlock, a damaged account store")
        << Fault::DamagedAccountStore << Action::Unlock << QStringList{u"无法解锁"_s, u"DL.edb已损坏"_s};
    QTest::newRow("unlock, an unreadable account store")
        << Fault::UnreadableAccountStore << Action::Unlock << QStringList{u"无法解锁"_s, u"DL.edb无法读取"_s};
    // Unlocking changes no file, so it needs no lock.
    QTest::newRow("unlock, a link at the lock") << Fault::LinkAtLockFile << Action::Unlock << QStringList{};
    QTest::newRow("registration, a link at the account store")
        << Fault::LinkAtAccountStore << Action::Register << QStringList{u"注册失败"_s, u"DL.edb"_s, link};
    QTest::newRow("registration, a link at its lock")
        << Fault::LinkAtLockFile << Action::Register << QStringList{u"注册失败"_s, u"DL.edb.lock"_s, link};
    QTest::newRow("registration, a damaged account store")
        << Fault::DamagedAccountStore << Action::Register << QStringList{u"注册失败"_s, u"DL.edb已损坏"_s};
    // A kept key that cannot be read is not the old password typed wrong.
    QTest::newRow("old version, an unreadable kept key")
        << Fault::UnreadableKeyFile << Action::ReadOldVersion << QStringList{u"无法打开这个版本"_s, u"无法读取"_s};
}

void TestFailureMessages::faultIsNamed() {
    QFETCH(Fault, fault);
    QFETCH(Action, action);
    QFETCH(QStringList, said);
    if ((fault == Fault::UnreadableAccountStore || fault == Fault::UnreadableKeyFile) && ::geteuid() == 0)
        QSKIP("root reads a file whatever its mode");
    Run run(action == Action::ReadOldVersion);

    // Locked before the fault, as a lock comes while the program runs.
    QPointer<Locker> locker;
    if (action == Action::Unlock) {
        QVERIFY(run.windows.loadMainWindow());
        locker = run.windows.locker();
        QVERIFY(locker);
        locker->lock();
        QVERIFY(locker->isLocked());
    }

    const QString at = faultPath(fault);
    QVERIFY(!at.isEmpty());
    const QByteArray sound = readAll(at);
    const QString away = QDir(run.elsewhere.path()).filePath(QFileInfo(at).fileName());
    switch (fault) {
    case Fault::LinkAtAccountStore:
    case Fault::LinkAtLockFile:
        // What the link leads to is sound, so that only following it would pass.
        QFile::remove(at);
        writeAll(away, sound);
        QVERIFY(QFile::link(away, at));
        break;
    case Fault::DamagedAccountStore: {
        QByteArray damaged = sound;
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x40);
        writeAll(at, damaged);
        break;
    }
    case Fault::UnreadableAccountStore:
    case Fault::UnreadableKeyFile:
        QVERIFY(QFile::setPermissions(at, QFileDevice::Permissions()));
        break;
    }
    const QMap<QString, QByteArray> outside = folderSnapshot(run.elsewhere.path());
    const QByteArray accounts = readAll(AccountStore::path());
    const QByteArray entries = readAll(EntryStoreFile::path(Account));
    run.messages.messages.clear();

    switch (action) {
    case Action::ChangePassword: {
        SettingsWindow window(run.windows.session(), run.windows.usageFigures());
        type(&window, u"编辑框EX1原始密码"_s, Password);
        type(&window, u"编辑框EX1新密码"_s, u"second-pw2"_s);
        type(&window, u"编辑框EX1新密码确认"_s, u"second-pw2"_s);
        child<QPushButton>(window, u"按钮EX1"_s)->click();
        break;
    }
    case Action::Unlock: {
        LockWindow* lockWindow = locker->lockWindow();
        QVERIFY(lockWindow);
        type(lockWindow, u"编辑框EX_密码"_s, Password);
        child<QPushButton>(lockWindow, u"按钮EX1_解锁"_s)->click();
        settle();
        QCOMPARE(locker->isLocked(), !said.isEmpty());
        break;
    }
    case Action::Register: {
        LoginWindow* login = run.windows.loadLoginWindow();
        QVERIFY(login);
        run.messages.messages.clear(); // the login's own notice of the fault
        login->openRegistration();
        QPointer<RegisterWindow> registration = run.windows.registerWindow();
        QVERIFY(registration);
        type(registration, u"编辑框EX1_新账户"_s, u"amy"_s);
        type(registration, u"编辑框EX_密码"_s, u"amy-pw-1"_s);
        type(registration, u"编辑框EX3_确认密码"_s, u"amy-pw-1"_s);
        registration->registerAccount();
        settle();
        break;
    }
    case Action::ReadOldVersion: {
        VersionsWindow window(run.windows.session());
        bool read = false;
        connect(&window, &VersionsWindow::versionRead, this, [&read] { read = true; });
        window.readVersion(int(StoreVersions::versionsOf(Account).size()) - 1);
        QVERIFY(!read);
        break;
    }
    }

    QStringList shown;
    for (const MessageRequest& m : std::as_const(run.messages.messages))
        shown.append(m.text);
    if (said.isEmpty()) {
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u" | "_s)));
    } else {
        QCOMPARE(shown.size(), 1);
        for (const QString& part : std::as_const(said))
            QVERIFY2(shown[0].contains(part), qPrintable(shown[0]));
        // Not a password typed wrong, a version gone bad or a success.
        for (const QString& wrong : {u"密码错误"_s, u"密码不对"_s, u"成功"_s})
            QVERIFY2(!shown[0].contains(wrong), qPrintable(shown[0]));
    }

    QVERIFY2(folderSnapshot(run.elsewhere.path()) == outside, "a file outside the run folder changed");
    QCOMPARE(readAll(AccountStore::path()), accounts);
    QCOMPARE(readAll(EntryStoreFile::path(Account)), entries);
    // Put right, the file opens with the password that held before.
    QFile::remove(at);
    writeAll(at, sound);
    QVERIFY(AccountStore::verifyPassword(Account, secret(Password)));
    QVERIFY(!AccountStore::accountExists("amy"));
}

void TestFailureMessages::machineRefusalIsNamed_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("shown");
    const QString why =
        u"系统没有给出核对密码所需的内存（64 MiB）。请关闭其他程序，或放宽内存限制后再试。密码未被判为错误。"_s;
    QTest::newRow("password change") << Action::ChangePassword << u"修改失败："_s + why + u"原密码仍然有效"_s;
    QTest::newRow("unlock") << Action::Unlock << u"无法解锁："_s + why;
    QTest::newRow("registration") << Action::Register
                                  << u"注册失败：系统没有给出加密新密码所需的内存（64 MiB）。请关闭其他程序，"
                                     u"或放宽内存限制后再试。账号没有注册。"_s;
}

// A machine that refuses the key derivation its memory (a user's `ulimit -v`) is said as such by the password
// change, the unlock and the registration, as by the login: the right password is not called wrong, and nothing
// changes.
void TestFailureMessages::machineRefusalIsNamed() {
    QFETCH(Action, action);
    QFETCH(QString, shown);
    Run run(false);
    // Two lanes and 64 MiB, the record sealed at that cost; 16 MiB to spare for everything else.
    const ScopedOverride<KdfCost> cost{&KdfCost::setDefault, KdfCost{1, 64ULL << 20, 2}};
    SecretBytes key;
    QVERIFY(AccountStore::updatePassword(Account, secret(Password), secret(Password), &key));
    run.windows.session().entryKey = key;
    QPointer<Locker> locker;
    std::unique_ptr<SettingsWindow> settings;
    QPointer<RegisterWindow> registration;
    if (action == Action::Register) {
        LoginWindow* login = run.windows.loadLoginWindow();
        QVERIFY(login);
        login->openRegistration();
        registration = run.windows.registerWindow();
        QVERIFY(registration);
        type(registration, u"编辑框EX1_新账户"_s, u"amy"_s);
        type(registration, u"编辑框EX_密码"_s, u"amy-pw-1"_s);
        type(registration, u"编辑框EX3_确认密码"_s, u"amy-pw-1"_s);
    } else if (action == Action::Unlock) {
        QVERIFY(run.windows.loadMainWindow());
        locker = run.windows.locker();
        QVERIFY(locker);
        locker->lock();
        type(locker->lockWindow(), u"编辑框EX_密码"_s, Password);
    } else {
        settings = std::make_unique<SettingsWindow>(run.windows.session(), run.windows.usageFigures());
        type(settings.get(), u"编辑框EX1原始密码"_s, Password);
        type(settings.get(), u"编辑框EX1新密码"_s, u"second-pw2"_s);
        type(settings.get(), u"编辑框EX1新密码确认"_s, u"second-pw2"_s);
    }
    const QByteArray accounts = readAll(AccountStore::path());
    run.messages.messages.clear();

    const QByteArray seen = underLimit(RLIMIT_AS, rlim_t(addressSpaceNow() + (16ULL << 20)), [&] {
        if (registration)
            registration->registerAccount();
        else if (locker)
            child<QPushButton>(locker->lockWindow(), u"按钮EX1_解锁"_s)->click();
        else
            child<QPushButton>(settings.get(), u"按钮EX1"_s)->click();
        QByteArray texts;
        for (const MessageRequest& m : std::as_const(run.messages.messages))
            texts += m.text.toUtf8() + '\n';
        return texts + (locker && !locker->isLocked() ? "unlocked" : "");
    });
    QCOMPARE(QString::fromUtf8(seen), shown + u"\n"_s);
    QCOMPARE(readAll(AccountStore::path()), accounts);
    QVERIFY(AccountStore::verifyPassword(Account, secret(Password)));
    QVERIFY(!AccountStore::accountExists("amy"));
}

QTEST_MAIN(TestFailureMessages)
#include "TestFailureMessages.moc"
