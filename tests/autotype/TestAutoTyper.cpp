/*
 * Runs AutoTyper against a fake desktop that records the keys it gets, so no real window is typed
 * into. init() builds the main window, a table of three entries and a message recorder; each test
 * then calls makeTyper(), which connects them through the Shell callbacks. A test sets the fake's
 * state, starts typing from a row or by the shortcut, and checks the recorded events, the main
 * window's visibility and the messages. The lock state and the table are read through callbacks,
 * so a test can change them after the typer is made.
 */
#include "TestSupport.h"

#include "autotype/AutoTypeChooser.h"
#include "autotype/AutoTyper.h"
#include "entries/EntryTable.h"
#include "kit/BalloonTip.h"
#include "text/Codepage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The desktop as auto-type sees it, with what reached it: every text typed, key pressed and pause.
class FakeKeyboard : public DesktopKeyboard {
public:
    // Holds what was delivered, in order, as "text …", "Tab", "Enter" or "pause n".
    QStringList events;
    WindowId active = 0;
    // The window the user came from; 0 means there is none to go back to.
    WindowId previous = 0;
    QHash<WindowId, QString> titles;
    bool heldElsewhere = false;
    bool focusFollows = true; // whether a window asked for the focus gets it
    bool refuseShortcut = false;
    QString shortcut;
    std::function<void()> whileTyping; // looks at the program's windows at the first key

    WindowId activeWindow() override { return active; }
    QString windowTitle(WindowId window) override { return titles.value(window); }
    // Reports success even when the focus is withheld, so the typer can learn of the failure only
    // by asking for the active window.
    bool activate(WindowId window) override {
        if (focusFollows)
            active = window;
        return true;
    }
    WindowId previousWindow() override { return previous; }
    bool keyboardHeldElsewhere() override { return heldElsewhere; }
    bool waitForKeysReleased(int) override { return true; }
    // look() runs before the text is recorded, so a callback that moves the focus at the first key
    // still leaves that first text in events.
    bool typeText(QByteArrayView utf8) override {
        look();
        events << u"text "_s + QString::fromUtf8(utf8);
        return true;
    }
    bool pressKey(Key key) override {
        look();
        events << (key == Key::Tab ? u"Tab"_s : u"Enter"_s);
        return true;
    }
    // Pauses under 100 ms are left out, so the expected lists need not name short waits between
    // keys. A {DELAY 300} shows as "pause 300", but a {DELAY 50} would not show.
    void pause(int ms) override {
        if (ms >= 100)
            events << u"pause %1"_s.arg(ms);
    }
    QString error() const override { return u"refused"_s; }
    // The keys are kept even when the shortcut is refused.
    bool setShortcut(const QString& keys) override {
        shortcut = keys;
        return !refuseShortcut;
    }
    // Plays the user's press; nothing checks that a shortcut was set before.
    void press() { shortcutPressed(); }

private:
    // The callback is taken out of the member before it runs, so it runs once, at the first key,
    // and later keys find it empty.
    void look() {
        if (whileTyping)
            std::exchange(whileTyping, nullptr)();
    }
};

constexpr DesktopKeyboard::WindowId kForm = 0x400001;
constexpr DesktopKeyboard::WindowId kOther = 0x400002;
const QString kSecret = u"otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ"_s;

} // namespace

class TestAutoTyper : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void typeRow_data();
    void typeRow();
    void typeRowRefused_data();
    void typeRowRefused();
    void typingStopsWhenTheFocusLeaves();
    void shortcutPicksByTitle_data();
    void shortcutPicksByTitle();
    void shortcutWhileLocked();
    void shortcutRefused();
    void clipboardWithoutKeyboard();

private:
    AutoTyper& makeTyper(bool withKeyboard = true);

    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<QWidget> m_main;
    std::unique_ptr<EntryTable> m_table;
    std::unique_ptr<AutoTyper> m_typer;
    // Borrowed: m_typer owns the keyboard. It is null in a test that makes a typer without one.
    FakeKeyboard* m_keyboard = nullptr;
    bool m_locked = false;
    int m_lockShown = 0;
};

void TestAutoTyper::init() {
    m_messages = std::make_unique<MessageRecorder>();
    m_main = std::make_unique<QWidget>();
    m_main->resize(300, 200);
    m_main->show();
    // If this fails, Qt Test skips the test function, so no test runs against a window that never
    // appeared.
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    m_table = std::make_unique<EntryTable>();
    // Row 1 mixes Chinese, blanks and symbols and has a web address to match a title by. Rows 2
    // and 3 share a category, so a title naming it finds both.
    m_table->appendEntries(
        {entryFrom({cp(u"邮箱"), cp(u"张三abc-用户"), cp(u"p w!@# 密码"), "", "", "", "", "https://mail.example.com"}),
         entryFrom({"GitLab", "gl-one", "Gl4b-one"}), entryFrom({"GitLab", "gl-two", "Gl4b-two"})});
    // One test object serves all rows and slots, so plain members must be set back here.
    m_locked = false;
    m_lockShown = 0;
}

void TestAutoTyper::cleanup() {
    // The typer goes first, since its callbacks reach the table and the window. It takes the
    // keyboard with it, so the borrowed pointer is cleared next.
    m_typer.reset();
    m_keyboard = nullptr;
    m_table.reset();
    m_main.reset();
    m_messages.reset();
}

// Builds the typer for one test. Call it before touching m_keyboard, which is null until then.
// Without a keyboard the typer gets a null pointer and has to offer the clipboard instead.
AutoTyper& TestAutoTyper::makeTyper(bool withKeyboard) {
    std::unique_ptr<FakeKeyboard> keyboard;
    if (withKeyboard) {
        keyboard = std::make_unique<FakeKeyboard>();
        // The pointer is taken before the keyboard is moved into the typer below.
        m_keyboard = keyboard.get();
        // The form's title contains the host of row 1's address, so by default the shortcut finds
        // that row alone.
        m_keyboard->titles = {{kForm, u"Sign in - mail.example.com"_s}, {kOther, u"Terminal"_s}};
        m_keyboard->previous = kForm;
        // The main window is in front and the form behind it, as when a row is typed from the
        // program. Tests of the shortcut put the form in front instead.
        m_keyboard->active = m_main->winId();
    }
    AutoTyper::Shell shell;
    shell.table = [this] { return m_table.get(); };
    shell.locked = [this] { return m_locked; };
    shell.showLock = [this] { ++m_lockShown; };
    shell.windows = [this] { return QList<QWidget*>{m_main.get()}; };
    // Gives a fixed code for any notes containing "otpauth", so expected events do not depend on
    // the clock. Other notes fail with a message that the typer must pass on.
    shell.codeOf = [](QByteArrayView notes, SecretBytes& code, QString& error) {
        if (!notes.contains("otpauth")) {
            error = u"没有密钥。"_s;
            return false;
        }
        code = SecretBytes(QByteArrayView("123456"));
        return true;
    };
    m_typer = std::make_unique<AutoTyper>(std::move(keyboard), std::move(shell));
    // A short wait keeps the row whose target never gets the focus from holding up the run.
    m_typer->setFocusWait(200);
    m_typer->setAfterUnlockWait(0);
    return *m_typer;
}

// From the row: the window steps aside while the keys go to the window the user came from, then shows again.
void TestAutoTyper::typeRow_data() {
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("the default sequence")
        << QString() << QStringList{u"text 张三abc-用户"_s, u"Tab"_s, u"text p w!@# 密码"_s, u"Enter"_s};
    // The label's line ends before the secret, so the secret is not typed; it only makes codeOf
    // succeed, and {TOTP} becomes "123456".
    QTest::newRow("the row's own, with the code")
        << u"自动输入: {USERNAME}{TAB}{DELAY 300}{TOTP}{ENTER}\n"_s + kSecret
        << QStringList{u"text 张三abc-用户"_s, u"Tab"_s, u"pause 300"_s, u"text 123456"_s, u"Enter"_s};
    QTest::newRow("text in the sequence")
        << u"自动输入：{USERNAME}@corp{ENTER}"_s << QStringList{u"text 张三abc-用户"_s, u"text @corp"_s, u"Enter"_s};
}

void TestAutoTyper::typeRow() {
    QFETCH(QString, notes);
    QFETCH(QStringList, events);
    m_table->setNotes(1, cp(notes));
    AutoTyper& typer = makeTyper();
    QSignalSpy finished(&typer, &AutoTyper::finished);
    bool hiddenWhileTyping = false;
    // Visibility is sampled at the first key, because by the time typeRow() returns the window is
    // shown again.
    m_keyboard->whileTyping = [&] { hiddenWhileTyping = !m_main->isVisible(); };
    QGuiApplication::clipboard()->setText(u"before"_s);

    typer.typeRow(1);
    // Checked right after the call: typeRow() must have finished all typing when it returns.
    QCOMPARE(m_keyboard->events, events);
    QVERIFY(hiddenWhileTyping);
    QVERIFY(m_main->isVisible());
    QCOMPARE(m_keyboard->active, kForm);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(m_messages->messages.isEmpty());
    // Typing through the keyboard must leave the clipboard alone.
    QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);
}

// Each refusal says why and types nothing; the window comes back.
void TestAutoTyper::typeRowRefused_data() {
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("fault"); // held, gone, unfocused, none
    QTest::addColumn<QString>("message");
    // {USERNAME} is valid and comes first, yet it must not be typed either.
    QTest::newRow("unknown placeholder") << u"自动输入: {USERNAME}{PASS}"_s << QString() << u"{PASS}"_s;
    QTest::newRow("a code without a secret") << u"自动输入: {TOTP}"_s << QString() << u"没有密钥。"_s;
    QTest::newRow("keyboard held by another program") << QString() << u"held"_s << u"独占着键盘"_s;
    QTest::newRow("the target never takes the focus") << QString() << u"unfocused"_s << u"没有得到焦点"_s;
    QTest::newRow("no window to come back to") << QString() << u"none"_s << u"没有找到要输入的窗口"_s;
}

void TestAutoTyper::typeRowRefused() {
    QFETCH(QString, notes);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    m_table->setNotes(1, cp(notes));
    AutoTyper& typer = makeTyper();
    // Each fault sets one switch of the fake. An empty fault leaves the keyboard working, so the
    // refusal must come from the notes.
    m_keyboard->heldElsewhere = fault == u"held"_s;
    m_keyboard->focusFollows = fault != u"unfocused"_s;
    if (fault == u"none"_s)
        m_keyboard->previous = 0;
    QSignalSpy finished(&typer, &AutoTyper::finished);
    typer.typeRow(1);
    QCOMPARE(m_keyboard->events, QStringList{});
    QCOMPARE(m_messages->messages.size(), 1);
    QVERIFY2(m_messages->messages.first().text.contains(message), qPrintable(m_messages->messages.first().text));
    QVERIFY(m_main->isVisible());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
}

// Another window taking the focus halfway (a dialog that pops up) gets nothing more: the password stays untyped.
void TestAutoTyper::typingStopsWhenTheFocusLeaves() {
    AutoTyper& typer = makeTyper();
    // The focus moves while the account is being typed. That text is still recorded, and the next
    // step, the Tab, must already be held back.
    m_keyboard->whileTyping = [this] { m_keyboard->active = kOther; };
    typer.typeRow(1);
    QCOMPARE(m_keyboard->events, QStringList{u"text 张三abc-用户"_s});
    QCOMPARE(m_messages->messages.size(), 1);
    QVERIFY(m_messages->messages.first().text.contains(u"失去了焦点"_s));
    QVERIFY(m_main->isVisible());
}

void TestAutoTyper::shortcutPicksByTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("offered");  // the chooser's lines; empty: none
    QTest::addColumn<QString>("typedAccount"); // empty: nothing typed
    QTest::newRow("one by the host") << u"Sign in - mail.example.com"_s << QStringList{} << u"张三abc-用户"_s;
    // The title contains the category of rows 2 and 3, so the user has to choose; the second line
    // is row 3.
    QTest::newRow("several by the category")
        << u"GitLab login"_s << QStringList{u"GitLab / gl-one"_s, u"GitLab / gl-two"_s} << u"gl-two"_s;
    // No entry matches this title, so a balloon note names it and nothing is typed.
    QTest::newRow("none") << u"Terminal"_s << QStringList{} << QString();
}

void TestAutoTyper::shortcutPicksByTitle() {
    QFETCH(QString, title);
    QFETCH(QStringList, offered);
    QFETCH(QString, typedAccount);
    AutoTyper& typer = makeTyper();
    m_keyboard->titles[kForm] = title;
    m_keyboard->active = kForm;
    QSignalSpy finished(&typer, &AutoTyper::finished);
    m_keyboard->press();
    if (!offered.isEmpty()) {
        QPointer<AutoTypeChooser> chooser = typer.chooser();
        QVERIFY(chooser && chooser->isVisible());
        QCOMPARE(chooser->size(), QSize(340, 260));
        QStringList lines;
        for (int i = 0; i < chooser->list()->count(); ++i)
            lines << chooser->list()->item(i)->text();
        QCOMPARE(lines, offered);
        QVERIFY(m_keyboard->events.isEmpty());
        // The program's chooser has the focus now; the typing gives it back to the form.
        m_keyboard->active = chooser->winId();
        // List rows count from 0, so 1 is the second line, "gl-two".
        chooser->list()->setCurrentRow(1);
        QTest::keyClick(chooser->list(), Qt::Key_Return);
        QTRY_VERIFY(!chooser);
    }
    if (typedAccount.isEmpty()) {
        QVERIFY(m_keyboard->events.isEmpty());
        // Finding no entry is told by the balloon, not by a message box: the recorder must stay
        // empty below.
        QVERIFY(typer.balloon().shownNote());
        QVERIFY(typer.balloon().shownNote()->text().contains(title));
    } else {
        QVERIFY(!m_keyboard->events.isEmpty());
        QCOMPARE(m_keyboard->events.first(), u"text "_s + typedAccount);
        QCOMPARE(m_keyboard->active, kForm);
        // The chooser names rows by category and account, never a password: it has none to show.
    }
    // Each press ends in exactly one finished signal, even when no entry was found.
    QCOMPARE(finished.size(), 1);
    QVERIFY(m_messages->messages.isEmpty());
}

// Locked, the shortcut brings the lock window forward and types after the unlock, into the window it was
// pressed in; the program's windows in front meanwhile step aside and come back.
void TestAutoTyper::shortcutWhileLocked() {
    AutoTyper& typer = makeTyper();
    m_keyboard->active = kForm;
    m_locked = true;
    m_keyboard->press();
    QCOMPARE(m_lockShown, 1);
    QVERIFY(m_keyboard->events.isEmpty());

    m_locked = false;
    m_keyboard->active = m_main->winId(); // the unlock brought the main window forward
    bool hiddenWhileTyping = false;
    m_keyboard->whileTyping = [&] { hiddenWhileTyping = !m_main->isVisible(); };
    typer.lockEnded();
    // The typing may start from the event loop after lockEnded() returns, so the events are waited
    // for.
    QTRY_COMPARE(m_keyboard->events,
                 (QStringList{u"text 张三abc-用户"_s, u"Tab"_s, u"text p w!@# 密码"_s, u"Enter"_s}));
    QVERIFY(hiddenWhileTyping);
    QVERIFY(m_main->isVisible());
    // Only once: a later unlock types nothing.
    m_keyboard->events.clear();
    // The request made while locked is used up by the first unlock.
    typer.lockEnded();
    // Runs the event loop for a moment, so that typing queued by mistake would show.
    QTest::qWait(50);
    QVERIFY(m_keyboard->events.isEmpty());
}

void TestAutoTyper::shortcutRefused() {
    AutoTyper& typer = makeTyper();
    QString error;
    QVERIFY(typer.applyShortcut(u"Ctrl+Alt+A"_s, error));
    QCOMPARE(m_keyboard->shortcut, u"Ctrl+Alt+A"_s);
    m_keyboard->refuseShortcut = true;
    QVERIFY(!typer.applyShortcut(u"Ctrl+Alt+K"_s, error));
    // The message must name the refused keys and carry the keyboard's own reason.
    QVERIFY2(error.contains(u"Ctrl+Alt+K"_s) && error.contains(u"refused"_s), qPrintable(error));
}

// Where no program may type into another, the reason is said once and the password offered on the clipboard.
void TestAutoTyper::clipboardWithoutKeyboard() {
    AutoTyper& typer = makeTyper(false);
    QGuiApplication::clipboard()->setText(u"before"_s);
    // Answers count from 1, so 2 is the second button.
    m_messages->answer = 2; // 取消
    typer.typeRow(1);
    QCOMPARE(m_messages->messages.size(), 1);
    QCOMPARE(m_messages->messages.first().buttons, (QStringList{u"复制密码"_s, u"取消"_s}));
    QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);
    // Declined, it is not said again: the next request copies.
    typer.typeRow(2);
    // Still one message: the second request copies row 2's password without asking, although the
    // recorder would again answer with the second button.
    QCOMPARE(m_messages->messages.size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"Gl4b-one"_s);
    QVERIFY(m_main->isVisible());
}

QTEST_MAIN(TestAutoTyper)
#include "TestAutoTyper.moc"
