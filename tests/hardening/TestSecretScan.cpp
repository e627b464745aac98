#include "TestSupport.h"

#include "accounts/AccountStore.h"
#include "accounts/LoginWindow.h"
#include "accounts/RegisterWindow.h"
#include "app/WindowSet.h"
#include "desktop/SettingsWindow.h"
#include "entries/EntryTable.h"
#include "kit/WindowEffect.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "session/EntryStoreFile.h"
#include "session/Session.h"
#include "text/Codepage.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The forms a secret could take in a file: the code page, UTF-8 and UTF-16 in both byte orders.
QList<QByteArray> encodings(const QString& secret) {
    const auto utf16 = [&](bool bigEndian) {
        QByteArray bytes;
        for (const QChar c : secret) {
            const char16_t u = c.unicode();
            const char high = char(u >> 8), low = char(u & 0xff);
            bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
        }
        return bytes;
    };
    return {Codepage::fromUnicode(secret), secret.toUtf8(), utf16(false), utf16(true)};
}

// The files a session may have left: everything in the run's own temporary folder (the run folder lies there
// too). Regular files only: opening a pipe would block.
QStringList filesToScan(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isFile() && it.fileInfo().isReadable())
            files.append(path);
    }
    return files;
}

// A temporary folder of this run alone, so that what other programs write to the shared one (a compiler
// holding this very source, say) is never scanned; the shared one comes back afterwards.
class PrivateTempFolder {
public:
    PrivateTempFolder() : m_previous(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(m_dir.path())); }
    ~PrivateTempFolder() {
        if (m_previous.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_previous);
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// Where each secret shows in the clear, as "file: secret".
QStringList findSecrets(const QStringList& files, const QStringList& secrets) {
    QStringList found;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024 * 1024)
            continue;
        const QByteArray bytes = file.readAll();
        for (const QString& secret : secrets)
            for (const QByteArray& form : encodings(secret))
                if (bytes.contains(form))
                    found.append(path + u": "_s + secret);
    }
    return found;
}

void typeInto(QWidget* window, const QString& box, const QString& text) {
    child<QLineEdit>(window, box)->setText(text);
}

} // namespace

class TestSecretScan : public QObject {
    Q_OBJECT
private slots:
    void sessionLeavesNoSecretInTheClear();
    void memoryHoldsNoEntryPasswordAfterTheRun();

private:
    NoWindowEffects m_noEffects;
};

// Register, log in, read, type entries, unmask, save and change the login password through the real windows;
// afterwards no file the session could have written holds a login or entry password in any common encoding.
void TestSecretScan::sessionLeavesNoSecretInTheClear() {
    PrivateTempFolder temp;
    QCOMPARE(QDir::tempPath(), QDir(temp.path()).canonicalPath());
    TestRunDirectory dir;
    MessageRecorder messages;
    // Secrets made for this run only: no file of the source, build or another run can hold them.
    const QString tag = QString::number(QRandomGenerator::system()->generate64(), 36);
    const QString account = u"扫描用户"_s;
    const QString firstLogin = u"First"_s + tag;
    const QString secondLogin = u"Second登录"_s + tag;
    const QStringList entryPasswords{u"Entry-"_s + tag, u"条目秘密"_s + tag, tag + u"-密钥"_s};
    const QStringList secrets = QStringList{firstLogin, secondLogin} + entryPasswords;
    {
        // The scan finds a secret in each of its forms.
        QTemporaryDir control;
        QStringList written;
        for (const QByteArray& form : encodings(entryPasswords[1])) {
            QFile file(control.filePath(QString::number(written.size())));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x" + form + "y") > 0);
            written.append(file.fileName());
        }
        QCOMPARE(findSecrets(written, secrets).size(), 4);
    }

    // Registration.
    WindowSet windows;
    LoginWindow* login = windows.loadLoginWindow();
    QVERIFY(login);
    login->openRegistration();
    QPointer<RegisterWindow> reg = windows.registerWindow();
    QVERIFY(reg);
    typeInto(reg, u"编辑框EX1_新账户"_s, account);
    typeInto(reg, u"编辑框EX_密码"_s, firstLogin);
    typeInto(reg, u"编辑框EX3_确认密码"_s, firstLogin);
    child<QPushButton>(reg, u"按钮EX1_确认注册"_s)->click();
    settle();
    QVERIFY(!reg);
    QVERIFY(messages.messages.size() >= 1 && messages.messages.last().text == u"注册成功"_s);

    // Login, remembering the account.
    typeInto(login, u"编辑框EX_密码"_s, firstLogin);
    child<QCheckBox>(login, u"选择框EX1"_s)->setChecked(true);
    child<QPushButton>(login, u"按钮EX1_登录"_s)->click();
    settle();
    QPointer<MainWindow> main = windows.mainWindow();
    QVERIFY(main);

    // Read the empty store, show the passwords, type entries, hide and show them again, save.
    child<QPushButton>(main, u"按钮EX1读取"_s)->click();
    QCheckBox* hide = child<QCheckBox>(main, u"选择框EX1显示密码"_s);
    hide->setChecked(false);
    EntryTable* table = main->table();
    for (const QString& password : entryPasswords) {
        child<QPushButton>(main, u"按钮EX1新建"_s)->click();
        const int row = table->rowCount();
        const QStringList cells{u"邮箱"_s,        u"user%1"_s.arg(row), password,
                                u"13800000000"_s, u"u@example.com"_s,   QString(),
                                u"张三"_s,        u"www.example.com"_s};
        for (int c = 2; c <= 9; ++c)
            QVERIFY(table->setData(table->index(row - 1, c - 1), cells[c - 2], Qt::EditRole));
    }
    hide->setChecked(true);
    hide->setChecked(false);
    QCOMPARE(Codepage::toUnicode(table->cellText(2, EntryTable::PasswordColumn)), entryPasswords[1]);
    child<QPushButton>(main, u"按钮EX1保存"_s)->click();
    QCOMPARE(messages.messages.last().text, u"保存成功"_s);

    // Change the login password.
    QPointer<SettingsWindow> settings = windows.loadSettingsWindow();
    QVERIFY(settings);
    typeInto(settings, u"编辑框EX1原始密码"_s, firstLogin);
    typeInto(settings, u"编辑框EX1新密码"_s, secondLogin);
    typeInto(settings, u"编辑框EX1新密码确认"_s, secondLogin);
    child<QPushButton>(settings, u"按钮EX1"_s)->click();
    QCOMPARE(messages.messages.last().text, u"修改成功"_s);

    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    settle();

    // The session did store what it was given: the new password opens the saved entries.
    SecretBytes key;
    QVERIFY(AccountStore::matchCredentials(Codepage::fromUnicode(account), SecretBytes(cp(secondLogin)),
                                           [&key](const SecretBytes& k) { key = k; }));
    QVERIFY(!key.isEmpty());
    EntryList saved;
    QCOMPARE(EntryStore::loadEntries(Codepage::fromUnicode(account), key, saved), StoreError::None);
    QCOMPARE(saved.size(), entryPasswords.size());
    QCOMPARE(Codepage::toUnicode(saved[2][Field::Password]), entryPasswords[2]);

    const QStringList files = filesToScan(temp.path());
    QVERIFY(files.contains(AccountStore::path()));
    QVERIFY(files.contains(EntryStoreFile::path(Codepage::fromUnicode(account))));
    QVERIFY(files.contains(dir.filePath(u"M配置.ini"_s)));
    const QStringList found = findSecrets(files, secrets);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u"\n"_s)));
}

// A child runs a session (login, read, passwords shown, every window closed) and then reads its own memory:
// no entry password is left in it in the code page, the form every buffer of the stores, the table and the
// session holds. Copies in UTF-8 and UTF-16 come from the toolkit's own display texts, which are freed
// unwiped; they are listed, not failed on, until the display works on wiped buffers too.
void TestSecretScan::memoryHoldsNoEntryPasswordAfterTheRun() {
    QTemporaryDir folder;
    QProcess child;
    child.setProgram(QStringLiteral(MEMORY_CHILD));
    child.setArguments({folder.path()});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    QVERIFY2(lines.last().startsWith("scanned "), lines.last().constData());
    QByteArrayList inCodePage, inUnicode;
    for (const QByteArray& line : lines.first(lines.size() - 1))
        (line.contains("code-page") ? inCodePage : inUnicode).append(line);
    QVERIFY2(inCodePage.isEmpty(), inCodePage.join(", ").constData());
    if (!inUnicode.isEmpty())
        qInfo("left in the display's freed copies: %s", inUnicode.join(", ").constData());
}

QTEST_MAIN(TestSecretScan)
#include "TestSecretScan.moc"
