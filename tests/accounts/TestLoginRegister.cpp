/*
 * Drives the login and registration windows through their boxes, buttons and Enter keys, then
 * compares the recorded messages, the session and the files on disk with what is expected. Each
 * test works in its own TestRunDirectory, which must exist before an account or a window is made;
 * where messages are checked, the recorder comes before the window, because loading it can already
 * show a notice. The windows come from the WindowSet in m_windows, which is replaced around each
 * run, so no session carries over. Tabled names and passwords are bytes in the program's codepage
 * and are converted on their way into a box.
 */
#include "ChildUnderLimit.h"
#include "TestSupport.h"
#include "UnwritableFolder.h"

#include "BuildSettings.h"
#include "accounts/AccountStore.h"
#include "accounts/LoginWindow.h"
#include "accounts/PasswordRules.h"
#include "accounts/RegisterWindow.h"
#include "app/WindowSet.h"
#include "kit/WindowEffect.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "session/EntryStoreFile.h"
#include "session/SettingsFile.h"
#include "text/Codepage.h"
#include "vault/RecordStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// How a form is submitted. The three Enter values stand in the order of the box names handed to
// press.
enum class Trigger { Button, EnterInFirstBox, EnterInSecondBox, EnterInThirdBox };

SecretBytes secret(const QByteArray& text) {
    return SecretBytes(QByteArrayView(text));
}

// A file that cannot be opened gives the same empty array as an empty file, so a test that cares
// whether the file exists has to check that separately.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Submits a form in the chosen way. boxes holds object names in the order of the Trigger values,
// so EnterInThirdBox needs a list of three; the login form has two, and its table leaves that
// trigger out.
void press(QWidget* window, Trigger trigger, const QString& button, const QStringList& boxes) {
    if (trigger == Trigger::Button) {
        QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);
        return;
    }
    // Turns the trigger into an index into boxes: EnterInFirstBox gives 0, EnterInSecondBox 1 and
    // the remaining EnterInThirdBox 2.
    const int box = trigger == Trigger::EnterInFirstBox ? 0 : trigger == Trigger::EnterInSecondBox ? 1 : 2;
    QLineEdit* edit = child<QLineEdit>(window, boxes.value(box));
    // Qt tells the keypad's Key_Enter from the main Key_Return. The second box gets the former and
    // the others the latter, so the tables exercise both keys.
    QTest::keyClick(edit, box == 1 ? Qt::Key_Enter : Qt::Key_Return);
}

// The form that registration's messages share, success and refusal alike, so the table has to name
// only the text.
MessageRequest prompt(const QString& text) {
    return MessageRequest{u"提示 :"_s, text, {u"确认"_s}, 0, 0};
}

// Compares number, order and every field listed below. A differing message is printed with its
// index, since the QVERIFY around this call can report no more than false.
bool sameMessages(const QList<MessageRequest>& actual, const QList<MessageRequest>& expected) {
    // Has to come first: the loop uses one index for both lists.
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const MessageRequest& a = actual[i];
        const MessageRequest& e = expected[i];
        if (a.title != e.title || a.text != e.text || a.buttons != e.buttons || a.defaultButton != e.defaultButton ||
            a.autoCloseMs != e.autoCloseMs) {
            qWarning("message %lld: \"%s\" \"%s\" (%s) %d %d", qlonglong(i), qPrintable(a.title), qPrintable(a.text),
                     qPrintable(a.buttons.join(u',')), a.defaultButton, a.autoCloseMs);
            return false;
        }
    }
    return true;
}

// The files that hold something: the account store's lock file stays empty.
QStringList filesIn(const QString& folder) {
    // Hidden files are listed too, so a stray dot file would be noticed. Sorting by name lets two
    // listings be compared directly.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(u"DL.edb.lock"_s);
    return names;
}

// Puts one account with an empty entry store into the run directory. addAccount hands out the key
// that the entry store is then created with, so the order is fixed. A failed QVERIFY marks the
// test as failed but leaves just this helper, not the calling test.
void registerBob() {
    AccountStore::ensureAccountStore();
    SecretBytes key;
    QVERIFY(AccountStore::addAccount("Bob", secret("secret1"), &key));
    QVERIFY(EntryStore::createEntryStore("Bob", key));
}

} // namespace

// Needed for Trigger to be a column of a data table. The macro specialises a Qt template and
// therefore stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Trigger)

class TestLoginRegister : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each row of a data table as well, so every row starts with a new
    // session.
    void init() { m_windows = std::make_unique<WindowSet>(); }

    // Also between two runs within one test: a fresh shell, as at the next start of the program.
    void cleanup() {
        // Closing comes first, so that windows that destroy themselves on closing can do so while
        // settle runs.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        settle();
        // The list is asked for again because the first one may name widgets that are gone by now.
        // What is left is deleted by hand.
        for (QWidget* w : QApplication::topLevelWidgets())
            delete w;
        // Replaced once the old windows are gone. rememberedAccount calls cleanup in mid-test and
        // loads its next window from this new set.
        m_windows = std::make_unique<WindowSet>();
    }

    // The first load finds no account store, creates it and shows the notice. The second load, in
    // the same folder, finds the store and has to stay silent.
    void firstStartShowsNoticeOnce() {
        TestRunDirectory dir;
        MessageRecorder recorder;
        LoginWindow* login = m_windows->loadLoginWindow();
        QVERIFY(login);
        QVERIFY(sameMessages(recorder.messages, {{u"提示 :"_s, AccountStore::firstRunNotice(), {}, 0, 0}}));
        QVERIFY(QFileInfo::exists(AccountStore::path()));
        QVERIFY(login->isVisible());
        QCOMPARE(login->size(), QSize(367, 153));
        QVERIFY(child<QLineEdit>(login, u"编辑框EX_账户"_s)->text().isEmpty());
        QVERIFY(!child<QCheckBox>(login, u"选择框EX1"_s)->isChecked());
        QCOMPARE(child<QLineEdit>(login, u"编辑框EX_密码"_s)->echoMode(), QLineEdit::Password);
        login->close();
        settle();
        // Drops the notice of the first load, so the check below speaks of the second load alone.
        recorder.messages.clear();
        QVERIFY(m_windows->loadLoginWindow());
        QVERIFY(recorder.messages.isEmpty());
    }

    // A folder that takes no new file gets no first-run notice, which would pass for a working start: the
    // notice names the folder that cannot be written, at every start until it can.
    void unwritableFolderIsNamed() {
        TestRunDirectory dir;
        MessageRecorder recorder;
        // Declared after dir and so destroyed before it, while the folder still exists.
        UnwritableFolder locked(dir.path());
        if (!locked.active())
            QSKIP("cannot make a folder unwritable here");
        // The second round shows that a failed start leaves nothing behind that would make the
        // next one look like a working start.
        for (int start = 0; start < 2; ++start) {
            recorder.messages.clear();
            LoginWindow* login = m_windows->loadLoginWindow();
            QVERIFY(sameMessages(recorder.messages, {{u"提示 :"_s, AccountStore::cannotCreateNotice(), {}, 0, 0}}));
            QVERIFY(recorder.messages.first().text.contains(QDir::toNativeSeparators(dir.path())));
            QVERIFY(recorder.messages.first().text.contains(u"不能写入"_s));
            login->close();
            settle();
        }
        QVERIFY(filesIn(dir.path()).isEmpty());
    }

    // Typing a new password: a note beside the window names why an easy one is easy, asks nothing and covers
    // no control; the designed rules speak first, so a password they refuse gets no note.
    void strengthNote_data() {
        // noted is false for two different reasons: the password is hard to guess, or a rule
        // already refuses it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("noted");
        QTest::newRow("common") << u"amy"_s << u"abc123"_s << true;
        // Long enough at eleven letters; it is the match with the account name that makes this one
        // easy, which is why the test fills the name box before the password.
        QTest::newRow("the account name again") << u"kestrelmoon"_s << u"kestrelmoon"_s << true;
        QTest::newRow("hard to guess") << u"amy"_s << u"vT9#qLm2!xZr8pWd"_s << false;
        QTest::newRow("too short: the rule speaks") << u"amy"_s << u"abc"_s << false;
        QTest::newRow("Chinese first: the rule speaks") << u"amy"_s << u"密码123456"_s << false;
    }
    void strengthNote() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, noted);
        TestRunDirectory dir;
        MessageRecorder recorder;
        m_windows->loadLoginWindow()->openRegistration();
        RegisterWindow* reg = m_windows->registerWindow();
        QVERIFY(reg);
        // The first start in an empty folder has recorded its notice by now. Without this, the
        // check that typing asks nothing would fail on it.
        recorder.messages.clear();
        child<QLineEdit>(reg, u"编辑框EX1_新账户"_s)->setText(name);
        auto* box = child<QLineEdit>(reg, u"编辑框EX_密码"_s);
        // As typed: the box's text changes by the user's hand.
        box->setText(password);
        // setText does not emit textEdited, which QLineEdit keeps for changes by the user, so the
        // signal is sent by hand.
        emit box->textEdited(password);
        // The note is a window of its own and is therefore sought among the top-level widgets, not
        // inside reg. One that exists but is hidden counts as no note.
        const QLabel* note = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == u"气球提示框1"_s && w->isVisible())
                note = qobject_cast<QLabel*>(w);
        QCOMPARE(note != nullptr, noted);
        QVERIFY(recorder.messages.isEmpty());
        if (noted) {
            QVERIFY2(note->text().startsWith(u"这个密码容易被猜到："_s), qPrintable(note->text()));
            // Both rectangles are in screen coordinates, as both widgets are top-level.
            // frameGeometry takes in the title bar, so the note may not cover that either.
            QVERIFY(!note->geometry().intersects(reg->frameGeometry()));
        }
    }

    // Rows with two faults at once pin the order of the checks. An empty name with a Chinese-first
    // password gets the password's message, and a short password with a different confirmation
    // gets the one about length.
    void registration_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("confirmation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Trigger>("trigger");
        const QString ok = u"注册成功"_s;
        const QString chinese = u"请输入英文数字密码"_s;
        const QString tooLong = PasswordRules::message(PasswordRules::Verdict::NameTooLong);
        const QString forbidden = PasswordRules::message(PasswordRules::Verdict::NameForbiddenChars);
        const QByteArray pw = "abc123";
        QTest::newRow("empty name, Chinese-first password")
            << QByteArray() << cp(u"中abc123") << cp(u"中abc123") << chinese << Trigger::Button;
        // The blanks after the Chinese character do not soften the refusal: the first character
        // decides.
        QTest::newRow("Chinese followed by blanks")
            << QByteArray("amy") << cp(u"中 　 ") << cp(u"中 　 ") << chinese << Trigger::EnterInFirstBox;
        // Blanks count like other characters and are not trimmed, so six of them reach the minimum
        // length.
        QTest::newRow("six blanks") << QByteArray("amy") << QByteArray("      ") << QByteArray("      ") << ok
                                    << Trigger::Button;
        // Length is counted in codepage bytes: 3 letters and 2 Chinese characters of 2 bytes each
        // make 7, above the minimum of 6 although only five characters were typed.
        QTest::newRow("three letters, two Chinese")
            << QByteArray("amy") << cp(u"abc中文") << cp(u"abc中文") << ok << Trigger::EnterInThirdBox;
        QTest::newRow("five bytes, other confirmation") << QByteArray("amy") << QByteArray("abcde") << QByteArray("xyz")
                                                        << u"密码长度不能小于6位数"_s << Trigger::Button;
        QTest::newRow("empty name") << QByteArray() << pw << pw << u"账号不能为空"_s << Trigger::Button;
        QTest::newRow("empty password") << QByteArray("amy") << QByteArray() << QByteArray() << u"密码不能为空"_s
                                        << Trigger::EnterInSecondBox;
        QTest::newRow("confirmation differs")
            << QByteArray("amy") << pw << QByteArray("abc124") << u"两次输入的密码不相同"_s << Trigger::Button;
        QTest::newRow("existing name") << QByteArray("Bob") << pw << pw << u"该账号已经被注册"_s << Trigger::Button;
        // Account names are compared with case, so bob can be registered beside Bob, provided the
        // folder also tells their store files apart.
        QTest::newRow("name differing in case") << QByteArray("bob") << pw << pw << ok << Trigger::Button;
        QTest::newRow("name with leading blank") << QByteArray(" Bob") << pw << pw << ok << Trigger::Button;
        // The limit for a name is 20 bytes, this row being the longest name accepted and the next
        // the shortest refused.
        QTest::newRow("twenty bytes") << QByteArray(20, 'n') << pw << pw << ok << Trigger::Button;
        QTest::newRow("21 bytes") << QByteArray(21, 'n') << pw << pw << tooLong << Trigger::Button;
        // Eleven characters are 22 bytes and too long; the ten of the next row are exactly 20 and
        // pass.
        QTest::newRow("eleven Chinese") << cp(u"一二三四五六七八九十一") << pw << pw << tooLong << Trigger::Button;
        QTest::newRow("ten Chinese") << cp(u"一二三四五六七八九十") << pw << pw << ok << Trigger::Button;
        // The account name becomes part of the entry store's file name, so separators, drive
        // colons, wildcards and control characters are refused.
        QTest::newRow("path up") << QByteArray("../x") << pw << pw << forbidden << Trigger::Button;
        QTest::newRow("backslash") << QByteArray("..\\x") << pw << pw << forbidden << Trigger::Button;
        QTest::newRow("drive colon") << QByteArray("C:x") << pw << pw << forbidden << Trigger::Button;
        QTest::newRow("wildcards") << QByteArray("a*?") << pw << pw << forbidden << Trigger::Button;
        QTest::newRow("quote and angles") << QByteArray("a\"<>|") << pw << pw << forbidden << Trigger::Button;
        QTest::newRow("tab") << QByteArray("a\tb") << pw << pw << forbidden << Trigger::Button;
        // carol has no account, but registration() places a caroldata.edb in the folder. The name
        // is refused and that file is left in place.
        QTest::newRow("store file left behind")
            << QByteArray("carol") << pw << pw << u"文件夹中已有这个账号名的数据文件，请换一个账号名"_s
            << Trigger::Button;
        // 256 bytes is the longest password accepted; the next row, with one byte more, is
        // refused.
        QTest::newRow("password at the cap")
            << QByteArray("amy") << QByteArray(256, 'p') << QByteArray(256, 'p') << ok << Trigger::Button;
        QTest::newRow("password over the cap")
            << QByteArray("amy") << QByteArray(257, 'p') << QByteArray(257, 'p')
            << PasswordRules::message(PasswordRules::Verdict::PasswordTooLong) << Trigger::Button;
    }
    void registration() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, confirmation);
        QFETCH(QString, message);
        QFETCH(Trigger, trigger);
        TestRunDirectory dir;
        registerBob();
        // Present for each row, though just the carol row runs into it. It also belongs to the
        // listing taken below, so it does not upset the count of new files.
        QFile leftBehind(dir.filePath(u"caroldata.edb"_s));
        QVERIFY(leftBehind.open(QIODevice::WriteOnly));
        leftBehind.close();
        // Where the folder ignores case, Bob's store would stand in for bob's: refused there.
        if (name == "bob" && QFileInfo::exists(dir.filePath(u"bobdata.edb"_s)))
            message = u"文件夹中已有这个账号名的数据文件，请换一个账号名"_s;
        MessageRecorder recorder;
        LoginWindow* login = m_windows->loadLoginWindow();
        // A marker: after a successful registration the login window gets the new account name,
        // but its password box has to keep this text.
        child<QLineEdit>(login, u"编辑框EX_密码"_s)->setText(u"typed before"_s);
        QTest::mouseClick(child<QPushButton>(login, u"按钮EX1_注册"_s), Qt::LeftButton);
        // A QPointer becomes null when its window is destroyed, which is how the test tells a
        // window that closed for good from one that stayed.
        QPointer<RegisterWindow> reg = m_windows->registerWindow();
        QVERIFY(reg);
        QVERIFY(!login->isVisible());
        QCOMPARE(reg->size(), QSize(357, 166));
        const QStringList boxes{u"编辑框EX1_新账户"_s, u"编辑框EX_密码"_s, u"编辑框EX3_确认密码"_s};
        QCOMPARE(child<QLineEdit>(reg, boxes[1])->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(reg, boxes[2])->echoMode(), QLineEdit::Password);
        const QList<QByteArray> typed{name, password, confirmation};
        for (int i = 0; i < 3; ++i)
            child<QLineEdit>(reg, boxes[i])->setText(Codepage::toUnicode(typed[i]));
        // Taken after the windows are loaded, so that whatever loading writes is not put down to
        // the registration.
        const QStringList before = filesIn(dir.path());
        const QByteArray storeBefore = fileBytes(AccountStore::path());
        recorder.messages.clear();

        press(reg, trigger, u"按钮EX1_确认注册"_s, boxes);
        QVERIFY(sameMessages(recorder.messages, {prompt(message)}));
        settle();

        if (message != u"注册成功"_s) {
            // A refusal changes nothing: the window stays with its boxes as typed, the folder and
            // the bytes of the account store are as before, and no account is current.
            QVERIFY(reg);
            for (int i = 0; i < 3; ++i)
                QCOMPARE(child<QLineEdit>(reg, boxes[i])->text(), Codepage::toUnicode(typed[i]));
            QCOMPARE(filesIn(dir.path()), before);
            QCOMPARE(fileBytes(AccountStore::path()), storeBefore);
            QVERIFY(m_windows->session().currentAccount.isEmpty());
            return;
        }
        QVERIFY(!reg);
        QVERIFY(login->isVisible());
        QCOMPARE(Codepage::fromUnicode(child<QLineEdit>(login, u"编辑框EX_账户"_s)->text()), name);
        QCOMPARE(child<QLineEdit>(login, u"编辑框EX_密码"_s)->text(), u"typed before"_s);
        // Registering already makes the new account the current one, before any login.
        QCOMPARE(m_windows->session().currentAccount, name);
        QVERIFY(AccountStore::accountExists(name));
        QVERIFY(QFileInfo::exists(EntryStoreFile::path(name)));
        // The one new file is the entry store. The account itself goes into the account store,
        // which was there before.
        QCOMPARE(filesIn(dir.path()).size(), before.size() + 1);
        SecretBytes key;
        QVERIFY(AccountStore::verifyPassword(name, secret(password), &key));
        // Starts with one entry on purpose: the list is empty afterwards only if loadEntries
        // really replaced its content, not if it left the list alone.
        EntryList entries{Entry{}};
        QCOMPARE(EntryStore::loadEntries(name, key, entries), StoreError::None);
        QVERIFY(entries.isEmpty());
    }

    void registrationThatCannotBeStored() {
        TestRunDirectory dir;
        MessageRecorder recorder;
        LoginWindow* login = m_windows->loadLoginWindow();
        QVERIFY(QFile::remove(AccountStore::path())); // gone after the start
        login->openRegistration();
        QPointer<RegisterWindow> reg = m_windows->registerWindow();
        child<QLineEdit>(reg, u"编辑框EX1_新账户"_s)->setText(u"amy"_s);
        child<QLineEdit>(reg, u"编辑框EX_密码"_s)->setText(u"abc123"_s);
        child<QLineEdit>(reg, u"编辑框EX3_确认密码"_s)->setText(u"abc123"_s);
        recorder.messages.clear();
        reg->registerAccount();
        settle();
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY(recorder.messages[0].text != u"注册成功"_s);
        // Asks for the word for failure and leaves the rest of the wording open.
        QVERIFY(recorder.messages[0].text.contains(u"失败"_s));
        QVERIFY(reg);
        // The attempt must neither bring the removed account store back nor leave an entry store
        // without an account.
        QVERIFY(filesIn(dir.path()).isEmpty());
        QVERIFY(m_windows->session().currentAccount.isEmpty());
    }

    // The hint says what the login does ("password differs in case" below is refused), at its designed place,
    // and its wrapped lines fit there.
    void registrationHintTellsTheCaseRule() {
        TestRunDirectory dir;
        MessageRecorder recorder;
        LoginWindow* login = m_windows->loadLoginWindow();
        login->openRegistration();
        QPointer<RegisterWindow> reg = m_windows->registerWindow();
        QVERIFY(reg);
        auto* hint = child<QLabel>(reg, u"标签EX4"_s);
        QCOMPARE(hint->text(), u"提示：密码最少6位数，区分大小写"_s);
        QCOMPARE(hint->geometry(), QRect(248, 56, 80, 48));
        QVERIFY(hint->wordWrap());
        // heightForWidth gives the height the wrapped text needs at the label's width of 80; it
        // has to fit into 48. On failure the needed height is printed.
        QVERIFY2(hint->heightForWidth(hint->width()) <= hint->height(),
                 qPrintable(QString::number(hint->heightForWidth(hint->width()))));
    }

    // An unknown account and a wrong password are refused with the same message, so the table
    // needs no column for the text.
    void login_data() {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("button") << QByteArray("Bob") << QByteArray("secret1") << Trigger::Button << true;
        QTest::newRow("Enter in the password box")
            << QByteArray("Bob") << QByteArray("secret1") << Trigger::EnterInSecondBox << true;
        QTest::newRow("Enter in the account box")
            << QByteArray("Bob") << QByteArray("secret1") << Trigger::EnterInFirstBox << true;
        QTest::newRow("password wrong") << QByteArray("Bob") << QByteArray("secret2") << Trigger::Button << false;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << Trigger::EnterInSecondBox << false;
        QTest::newRow("password differs in case")
            << QByteArray("Bob") << QByteArray("SECRET1") << Trigger::Button << false;
        // Bob is the one account registered, so bob is an unknown name here even though the
        // password is Bob's.
        QTest::newRow("name differs in case") << QByteArray("bob") << QByteArray("secret1") << Trigger::Button << false;
    }
    void login() {
        QFETCH(QByteArray, account);
        QFETCH(QByteArray, password);
        QFETCH(Trigger, trigger);
        QFETCH(bool, accepted);
        TestRunDirectory dir;
        registerBob();
        MessageRecorder recorder;
        QPointer<LoginWindow> login = m_windows->loadLoginWindow();
        const QStringList boxes{u"编辑框EX_账户"_s, u"编辑框EX_密码"_s};
        child<QLineEdit>(login, boxes[0])->setText(Codepage::toUnicode(account));
        child<QLineEdit>(login, boxes[1])->setText(Codepage::toUnicode(password));
        press(login, trigger, u"按钮EX1_登录"_s, boxes);

        QCOMPARE(m_windows->session().currentAccount, account); // set before the comparison, whatever its outcome
        if (!accepted) {
            QVERIFY(sameMessages(recorder.messages, {{u"告警 :"_s, u"密码或账户错误"_s, {u"确认"_s}, 0, 0}}));
            settle();
            QVERIFY(login);
            // A refused login opens no main window, keeps the typed password, writes no settings
            // file and leaves the session without a key.
            QVERIFY(!m_windows->mainWindow());
            QCOMPARE(child<QLineEdit>(login, boxes[1])->text(), Codepage::toUnicode(password));
            QVERIFY(!QFileInfo::exists(SettingsFile::path()));
            QVERIFY(m_windows->session().entryKey.isEmpty());
            return;
        }
        // Unlike the refusal, the success message carries a closing time of 3000 ms.
        QVERIFY(sameMessages(recorder.messages, {{u"提示 :"_s, u"登录成功"_s, {u"确认"_s}, 1, 3000}}));
        QVERIFY(m_windows->mainWindow());
        QVERIFY(login); // destroyed only after the handler
        settle();
        QVERIFY(!login);
        // The key is obtained again from the password and has to equal the one the login left in
        // the session, as that key opens the entry store.
        SecretBytes key;
        QVERIFY(AccountStore::verifyPassword("Bob", secret("secret1"), &key));
        QVERIFY(m_windows->session().entryKey == key);
        // The box was left unchecked, and the login writes that choice down instead of leaving the
        // setting out.
        QCOMPARE(SettingsFile::readValue(SettingsFile::rememberAccountKey()), SettingsFile::no());
    }

    // A machine that refuses the key derivation its memory (a user's `ulimit -v`) or a lane's thread (`ulimit -u`)
    // is told so, with the memory it needs; the right password is not called wrong, and with the memory and
    // threads back the same login goes through.
    void loginRefusedByTheMachine_data() {
        // The column is an int, hence the casts of the RLIMIT constants. The 64 MiB in the first
        // text is the memory cost that the test sets itself, 64 << 20 bytes.
        QTest::addColumn<int>("resource");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no memory")
            << int(RLIMIT_AS)
            << u"无法登录：系统没有给出核对密码所需的内存（64 MiB）。请关闭其他程序，或放宽内存限制后再试。"
               u"密码未被判为错误。"_s;
        QTest::newRow("no thread")
            << int(RLIMIT_NPROC)
            << u"无法登录：系统不允许启动核对密码所需的线程。请关闭其他程序，或放宽进程数限制后再试。"
               u"密码未被判为错误。"_s;
    }
    void loginRefusedByTheMachine() {
        QFETCH(int, resource);
        QFETCH(QString, shown);
        if (resource == RLIMIT_NPROC && geteuid() == 0)
            QSKIP("the process limit does not hold for root");
        TestRunDirectory dir;
        // Two lanes, so that a thread is started; 16 MiB to spare for everything else.
        const ScopedOverride<KdfCost> cost{&KdfCost::setDefault, KdfCost{1, 64ULL << 20, 2}};
        // Bob is registered with the cost override already in force, and before the limit, so that
        // only the login meets the refusal.
        registerBob();
        MessageRecorder recorder;
        QPointer<LoginWindow> login = m_windows->loadLoginWindow();
        child<QLineEdit>(login, u"编辑框EX_账户"_s)->setText(u"Bob"_s);
        child<QLineEdit>(login, u"编辑框EX_密码"_s)->setText(u"secret1"_s);
        // The memory limit is what the process has mapped now plus 16 MiB, too little for a
        // derivation of 64 MiB. The process limit of 1 is already used up by the running test, so
        // a further thread is refused.
        const rlim_t limit = resource == RLIMIT_AS ? rlim_t(addressSpaceNow() + (16ULL << 20)) : 1;
        // The click happens in a child process under the limit, so its effects do not reach this
        // process. What the child saw comes back as bytes: a line for each message, then whether a
        // main window opened.
        const QByteArray seen = underLimit(resource, limit, [&] {
            QTest::mouseClick(child<QPushButton>(login, u"按钮EX1_登录"_s), Qt::LeftButton);
            QByteArray texts;
            for (const MessageRequest& m : recorder.messages)
                texts += m.title.toUtf8() + ' ' + m.text.toUtf8() + '\n';
            return texts + (m_windows->mainWindow() ? "main window" : "no main window");
        });
        QCOMPARE(QString::fromUtf8(seen), u"告警 : "_s + shown + u"\nno main window"_s);
        // The recorder here is still empty and the login window still filled in, so the same click
        // can be repeated without the limit.
        QVERIFY(recorder.messages.isEmpty());
        QTest::mouseClick(child<QPushButton>(login, u"按钮EX1_登录"_s), Qt::LeftButton);
        QVERIFY(sameMessages(recorder.messages, {{u"提示 :"_s, u"登录成功"_s, {u"确认"_s}, 1, 3000}}));
        QVERIFY(m_windows->mainWindow());
    }

    // The settings file after a login with the box checked, then one with it unchecked, byte for byte; and
    // what the next start shows.
    void rememberedAccount() {
        TestRunDirectory dir;
        registerBob();
        MessageRecorder recorder;
        // Written as escapes because the file holds codepage bytes, while the plain literals of
        // this source are UTF-8. The blank lines between the sections are part of the comparison.
        const QByteArray remembered = QByteArray("[\xca\xc7\xb7\xf1\xb1\xa3\xb4\xe6]\n"
                                                 "\xca\xc7\xb7\xf1\xb1\xa3\xb4\xe6=\xca\xc7\n"
                                                 "\n\n"
                                                 "[\xd5\xcb\xba\xc5]\n"
                                                 "\xd5\xcb\xba\xc5=Bob\n");
        QByteArray forgotten = remembered;
        // Just the value of the first key changes. The account name stays in the file, so the next
        // start has to go by the choice and not by whether a name is there.
        forgotten.replace("=\xca\xc7\n", "=\xb7\xf1\n");
        // The order matters, as each pass sees what the one before it saved. With checked true
        // there is no settings file yet: box unchecked, name empty. With checked false the first
        // pass has been remembered: box checked, name Bob.
        for (const bool checked : {true, false}) {
            LoginWindow* login = m_windows->loadLoginWindow();
            QCOMPARE(child<QCheckBox>(login, u"选择框EX1"_s)->isChecked(), !checked);
            QCOMPARE(child<QLineEdit>(login, u"编辑框EX_账户"_s)->text(), checked ? QString() : u"Bob"_s);
            QVERIFY(child<QLineEdit>(login, u"编辑框EX_密码"_s)->text().isEmpty());
            child<QLineEdit>(login, u"编辑框EX_账户"_s)->setText(u"Bob"_s);
            child<QLineEdit>(login, u"编辑框EX_密码"_s)->setText(u"secret1"_s);
            child<QCheckBox>(login, u"选择框EX1"_s)->setChecked(checked);
            login->login();
            QVERIFY(m_windows->mainWindow());
            QCOMPARE(fileBytes(SettingsFile::path()), checked ? remembered : forgotten);
            // Stands for the end of the program. The folder and its files stay, since dir lives
            // until the end of the test.
            cleanup();
        }
        // The third start follows the login with the box unchecked, so the saved name must not
        // appear.
        LoginWindow* login = m_windows->loadLoginWindow();
        QVERIFY(!child<QCheckBox>(login, u"选择框EX1"_s)->isChecked());
        QVERIFY(child<QLineEdit>(login, u"编辑框EX_账户"_s)->text().isEmpty());
    }

    void startReadsRememberChoice_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("shown");
        QTest::newRow("yes") << cp(u"是") << true;
        // Only the exact word for yes counts; other values, such as this digit or an empty one,
        // are taken as no.
        QTest::newRow("the digit 1") << QByteArray("1") << false;
        QTest::newRow("no") << cp(u"否") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void startReadsRememberChoice() {
        QFETCH(QByteArray, value);
        QFETCH(bool, shown);
        TestRunDirectory dir;
        // With the store in place the load below shows no first-run notice, which this test has no
        // recorder to catch.
        AccountStore::ensureAccountStore();
        // The name is saved in each row, so an empty account box can come only from the remember
        // choice.
        QVERIFY(SettingsFile::writeValue(SettingsFile::accountKey(), cp(u"张三")));
        QVERIFY(SettingsFile::writeValue(SettingsFile::rememberAccountKey(), value));
        LoginWindow* login = m_windows->loadLoginWindow();
        QCOMPARE(child<QCheckBox>(login, u"选择框EX1"_s)->isChecked(), shown);
        QCOMPARE(child<QLineEdit>(login, u"编辑框EX_账户"_s)->text(), shown ? u"张三"_s : QString());
    }

    // After a registration and a login through the windows, no file holds the typed password in any form
    // a reader could pick out, and the entry store does not open without the entry key.
    void noFileHoldsThePassword() {
        TestRunDirectory dir;
        MessageRecorder recorder;
        // Letters, digits and Chinese together, so that the codepage and UTF-8 forms differ and
        // both have to be searched for.
        const QString typed = u"Zq8-unique-口令-Pw"_s;
        const QByteArray gbk = Codepage::fromUnicode(typed);
        LoginWindow* login = m_windows->loadLoginWindow();
        login->openRegistration();
        RegisterWindow* reg = m_windows->registerWindow();
        child<QLineEdit>(reg, u"编辑框EX1_新账户"_s)->setText(u"amy"_s);
        child<QLineEdit>(reg, u"编辑框EX_密码"_s)->setText(typed);
        child<QLineEdit>(reg, u"编辑框EX3_确认密码"_s)->setText(typed);
        reg->registerAccount();
        settle();
        child<QLineEdit>(login, u"编辑框EX_密码"_s)->setText(typed);
        // With the box checked the settings file takes in the account name as well, and must still
        // hold nothing of the password.
        child<QCheckBox>(login, u"选择框EX1"_s)->setChecked(true);
        login->login();
        QVERIFY(m_windows->mainWindow());
        settle();

        const QStringList files = filesIn(dir.path());
        QCOMPARE(files.size(), 3); // account store, entry store, settings
        for (const QString& name : files) {
            const QByteArray bytes = fileBytes(dir.filePath(name));
            // The last form is the first eight bytes, "Zq8-uniq", which would also reveal a
            // password stored in part.
            for (const QByteArray& form : {gbk, typed.toUtf8(), gbk.toHex(), gbk.toBase64(), gbk.left(8)})
                QVERIFY2(!bytes.contains(form), qPrintable(name));
        }
        // Nor does the account store show it to anyone who knows the program's own store password.
        RecordStore store;
        QVERIFY(
            store.openStore(AccountStore::path(), SecretBytes(QByteArrayView(BuildSettings::accountStorePassword))));
        // The fields are joined so that one search covers the whole record. The store is opened
        // with its own password here, so this looks at the decoded fields and not at the file's
        // raw bytes.
        const QByteArray record = store.record(1).join('|');
        (void)store.closeStore();
        QVERIFY(!record.contains(gbk));
        QVERIFY(!record.contains(gbk.toHex()));

        const QString entryPath = EntryStoreFile::path("amy");
        // Neither the account name with the program's fixed suffix nor the name with the typed
        // password may open the entry store.
        QVERIFY(!store.openStore(
            entryPath, SecretBytes(QByteArrayView("amy" + QByteArray(BuildSettings::entryStorePasswordSuffix)))));
        QVERIFY(!store.openStore(entryPath, SecretBytes(QByteArrayView(QByteArray("amy") + gbk))));
        // The counterpart to the two refusals: the same file opens with the password made from the
        // session's entry key, so it was the passwords that were refused and not the file.
        QVERIFY(store.openStore(entryPath, EntryStoreFile::password("amy", m_windows->session().entryKey)));
        (void)store.closeStore();
    }

private:
    // Replaced by init and cleanup, so a plain window pointer taken from it must not be used after
    // the next cleanup.
    std::unique_ptr<WindowSet> m_windows;
    NoWindowEffects m_noEffects;
};

// The tests show real widgets and so need the QApplication that this macro creates.
QTEST_MAIN(TestLoginRegister)
#include "TestLoginRegister.moc"
