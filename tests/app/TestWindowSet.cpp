#include "TestSupport.h"
#include "UnwritableFolder.h"

#include "BuildSettings.h"
#include "accounts/AccountStore.h"
#include "accounts/LoginWindow.h"
#include "accounts/RegisterWindow.h"
#include "app/WindowSet.h"
#include "desktop/SettingsWindow.h"
#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "kit/PopupMenu.h"
#include "kit/WindowEffect.h"
#include "kit/WindowFrame.h"
#include "notebook/ConflictWindow.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "notebook/SearchPanel.h"
#include "passwords/GeneratorWindow.h"
#include "passwords/HealthReportWindow.h"
#include "passwords/NotesWindow.h"
#include "session/EntryStoreFile.h"
#include "session/SettingsFile.h"
#include "text/Codepage.h"
#include "vault/RecordStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

template <typename Window> int windowsOfKind() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<Window*>(w) ? 1 : 0;
    return n;
}

void closeByFrame(QWidget* window) {
    QTest::mouseClick(window->findChild<QToolButton*>(u"窗口EX1关闭"_s), Qt::LeftButton);
}

// Runs action the way the event loop runs a click's handler, and returns once the handler has.
void asHandler(const std::function<void()>& action) {
    QEventLoop loop;
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            action();
            loop.quit();
        },
        Qt::QueuedConnection);
    loop.exec();
}

// What a real message box does while it is open: it runs an event loop of its own, which delivers what was
// posted before it and what that posts in turn.
void runOwnLoop() {
    QEventLoop loop;
    QMetaObject::invokeMethod(
        &loop, [&] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); },
        Qt::QueuedConnection);
    loop.exec();
}

QString shown(const QWidget* window) {
    return !window ? u"gone"_s : window->isVisible() ? u"shown"_s : u"hidden"_s;
}

using Loader = std::function<QWidget*()>;
using Counter = std::function<int()>;

} // namespace

class TestWindowSet : public QObject {
    Q_OBJECT
private slots:
    void init() { m_run = std::make_unique<ShellRig>(); }
    void cleanup() {
        m_run.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void loadsOnce_data();
    void loadsOnce();
    void registrationHidesAndBringsBackLogin_data();
    void registrationHidesAndBringsBackLogin();
    void mainWindowTakesItsCompanions();
    void tableToolsWorkOnMainWindow_data();
    void tableToolsWorkOnMainWindow();
    void notesWindowOnARow_data();
    void notesWindowOnARow();
    void notesWindowWhilePasswordsHidden();
    void conflictWindowFollowsTheMerge();
    void runEndsWithTheLastWindow();
    void loginWindowOutlivesItsHandler();
    void registerWindowOutlivesItsHandler();

private:
    std::unique_ptr<ShellRig> m_run;
    NoWindowEffects m_noEffects;
};

void TestWindowSet::loadsOnce_data() {
    QTest::addColumn<Loader>("load");
    QTest::addColumn<Counter>("count");
    QTest::addColumn<QSize>("size");

    QTest::newRow("LoginWindow") << Loader([this] { return m_run->windows.loadLoginWindow(); })
                                 << Counter(&windowsOfKind<LoginWindow>) << QSize(367, 153);
    QTest::newRow("RegisterWindow") << Loader([this] { return m_run->windows.loadRegisterWindow(); })
                                    << Counter(&windowsOfKind<RegisterWindow>) << QSize(357, 166);
    QTest::newRow("MainWindow") << Loader([this] { return m_run->windows.loadMainWindow(); })
                                << Counter(&windowsOfKind<MainWindow>) << QSize(1089, 538);
    QTest::newRow("SettingsWindow") << Loader([this] { return m_run->windows.loadSettingsWindow(); })
                                    << Counter(&windowsOfKind<SettingsWindow>) << QSize(380, 278);
}

void TestWindowSet::loadsOnce() {
    QFETCH(Loader, load);
    QFETCH(Counter, count);
    QFETCH(QSize, size);

    QPointer<QWidget> first = load();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(first->isWindow() && !first->parentWidget() && !first->isModal());
    QVERIFY(first->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!first->windowTitle().isEmpty());
    QCOMPARE(first->size(), size);
    const qsizetype messagesAfterCreation = m_run->messages.messages.size();

    // Something typed into the window survives a second load: it is the same window, not a new one.
    auto* box = first->findChild<QLineEdit*>();
    if (box)
        box->setText(u"typed"_s);
    first->showMinimized();
    QCOMPARE(load(), first.data());
    QVERIFY(!first->isMinimized());
    QCOMPARE(load(), first.data());
    QCOMPARE(count(), 1);
    if (box)
        QCOMPARE(box->text(), u"typed"_s);
    QCOMPARE(m_run->messages.messages.size(), messagesAfterCreation);

    // Once gone, the next load makes a new one.
    closeByFrame(first);
    QTRY_VERIFY(!first);
    QTRY_COMPARE(count(), 0);
    QWidget* again = load();
    QVERIFY(again);
    QCOMPARE(count(), 1);
}

void TestWindowSet::registrationHidesAndBringsBackLogin_data() {
    QTest::addColumn<bool>("byFrame"); // closed by the user, or destroyed some other way
    QTest::newRow("closed") << true;
    QTest::newRow("destroyed") << false;
}

void TestWindowSet::registrationHidesAndBringsBackLogin() {
    QFETCH(bool, byFrame);

    LoginWindow* login = m_run->windows.loadLoginWindow();
    QVERIFY(login && login->isVisible());
    QCOMPARE(m_run->messages.messages.size(), 1); // the first-run notice
    QCOMPARE(m_run->messages.messages.first().title, u"提示 :"_s);
    auto* account = login->findChild<QLineEdit*>(u"编辑框EX_账户"_s);
    account->setText(u"alice"_s);

    QPointer<RegisterWindow> registration = m_run->windows.loadRegisterWindow();
    QVERIFY(registration && registration->isVisible());
    QVERIFY(!login->isVisible());
    QCOMPARE(m_run->windows.loginWindow(), login);

    if (byFrame)
        closeByFrame(registration);
    else
        registration->deleteLater();
    QTRY_VERIFY(!registration);
    QVERIFY(!m_run->windows.registerWindow());
    QCOMPARE(m_run->windows.loginWindow(), login);
    QVERIFY(login->isVisible());
    QVERIFY(!(login->windowFlags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(account->text(), u"alice"_s);
}

void TestWindowSet::mainWindowTakesItsCompanions() {
    MainWindow* main = m_run->windows.loadMainWindow();
    QVERIFY(main);
    QPointer<SearchPanel> panel = main->searchPanel();
    emit main->frame()->titleButtonClicked(1);
    QPointer<SettingsWindow> settings = m_run->windows.settingsWindow();
    QVERIFY(panel && settings);
    emit main->frame()->titleButtonClicked(1); // brings the open one forward
    QCOMPARE(m_run->windows.settingsWindow(), settings.data());
    QCOMPARE(windowsOfKind<SettingsWindow>(), 1);

    closeByFrame(main);
    QTRY_VERIFY(!m_run->windows.mainWindow());
    QTRY_VERIFY(!panel);
    QTRY_VERIFY(!settings);
    QVERIFY(!m_run->windows.settingsWindow());
}

void TestWindowSet::tableToolsWorkOnMainWindow_data() {
    QTest::addColumn<bool>("hidden");
    // Shown passwords: from the row's menu; hidden ones: the menu is not offered, the title bar serves.
    QTest::newRow("from the menu, passwords shown") << false;
    QTest::newRow("from the title bar, passwords hidden") << true;
}

void TestWindowSet::tableToolsWorkOnMainWindow() {
    QFETCH(bool, hidden);
    MainWindow* main = m_run->windows.loadMainWindow();
    auto* hideBox = main->findChild<QCheckBox*>(u"选择框EX1显示密码"_s);
    hideBox->setChecked(false);
    EntryTable* table = main->table();
    table->appendEntries(
        {entryFrom({"a", "alice", "old-1"}), entryFrom({"b", "bob", "old-2"}), entryFrom({"c", "carol", "old-2"})});
    hideBox->setChecked(hidden);

    if (hidden) {
        table->setRowSelected(2, true, true);
        emit main->frame()->titleButtonClicked(2);
    } else {
        emit main->grid()->rowRightClicked(2);
        main->popupMenu()->choose(2);
    }
    QPointer<GeneratorWindow> generator = m_run->windows.generatorWindow();
    QVERIFY(generator && generator->isVisible());
    QCOMPARE(generator->targetRow(), 2);
    const QByteArray made = generator->password().view().toByteArray();
    generator->findChild<QPushButton*>(u"按钮EX1使用"_s)->click();
    QTRY_VERIFY(!generator);
    QCOMPARE(table->cellText(2, EntryTable::PasswordColumn), hidden ? MaskText : made);
    hideBox->setChecked(false);
    QCOMPARE(table->cellText(2, EntryTable::PasswordColumn), made);
    QCOMPARE(table->cellText(3, EntryTable::PasswordColumn), QByteArray("old-2"));
    hideBox->setChecked(hidden);

    // The report of the table, and a double-click that selects the row of a line alone.
    emit main->frame()->titleButtonClicked(3);
    QPointer<HealthReportWindow> report = m_run->windows.healthReportWindow();
    QVERIFY(report);
    QSignalSpy finished(report.data(), &HealthReportWindow::checkFinished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(report->rowOfLine(0), 1);
    table->setRowSelected(3, true, false);
    report->chooseLine(0);
    QCOMPARE(selectedRows(*table), QList<int>{1});

    closeByFrame(main);
    QTRY_VERIFY(!m_run->windows.mainWindow());
    QTRY_VERIFY(!report);
}

// The row menu's "备注…" opens the row's notes; "确定" puts the box's text in the row, "取消" and an overlong
// text change nothing. "复制动态码" shows only on a row whose notes hold a secret, and copies its current code.
void TestWindowSet::notesWindowOnARow_data() {
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QString>("typed");  // what the box then holds
    QTest::addColumn<QString>("button"); // 按钮EX1确定 or 按钮EX1取消
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("code"); // the code label's start; empty: no label
    const QByteArray secret = "otpauth://totp/GitLab:bob?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8";
    QTest::newRow("new notes taken") << QByteArray() << u"第一行\n第二行"_s << u"按钮EX1确定"_s << true << QString();
    QTest::newRow("edit cancelled") << cp(u"旧备注") << u"改过"_s << u"按钮EX1取消"_s << false << QString();
    QTest::newRow("a secret shows its code")
        << secret << QString::fromLatin1(secret) << u"按钮EX1确定"_s << true << u"动态码："_s;
    QTest::newRow("a malformed secret says why") << QByteArray("TOTP: 0000") << u"TOTP: 0000"_s << u"按钮EX1确定"_s
                                                 << true << u"备注中的动态码密钥不是有效的 Base32 文字"_s;
    QTest::newRow("over 8 KiB refused, the window stays")
        << QByteArray() << u"长"_s.repeated(4097) << u"按钮EX1确定"_s << false << QString();
}

void TestWindowSet::notesWindowOnARow() {
    QFETCH(QByteArray, notes);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(bool, taken);
    QFETCH(QString, code);
    MainWindow* main = m_run->windows.loadMainWindow();
    main->findChild<QCheckBox*>(u"选择框EX1显示密码"_s)->setChecked(false);
    EntryTable* table = main->table();
    table->appendEntries({entryFrom({"a", "alice"}), entryFrom({cp(u"银行"), "bob"})});
    table->setNotes(2, notes);
    const QByteArray id = table->rowId(2).toByteArray();

    emit main->grid()->rowRightClicked(2);
    const bool offersCode = notes.contains("TOTP") || notes.contains("otpauth");
    QCOMPARE(main->popupMenu()->visibleItems(),
             offersCode ? (QStringList{u"删除"_s, u"生成密码"_s, u"备注…"_s, u"复制动态码"_s, u"自动输入"_s})
                        : (QStringList{u"删除"_s, u"生成密码"_s, u"备注…"_s, u"自动输入"_s}));
    main->popupMenu()->menu()->hide();
    if (offersCode) {
        // The menu's code: the current one copied, or a message and the clipboard as it was.
        QGuiApplication::clipboard()->setText(u"before"_s);
        m_run->messages.messages.clear();
        main->popupMenu()->choose(4);
        if (code.startsWith(u"动态码"_s)) {
            QVERIFY(m_run->messages.messages.isEmpty());
            const QString copied = QGuiApplication::clipboard()->text();
            QCOMPARE(copied.size(), 8);
            QVERIFY(copied.toULongLong() < 100000000);
        } else {
            QCOMPARE(m_run->messages.messages.size(), 1);
            QVERIFY(m_run->messages.messages.first().text.startsWith(code));
            QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);
        }
    }
    main->popupMenu()->choose(3);
    QPointer<NotesWindow> window = m_run->windows.notesWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->targetRow(), 2);
    QCOMPARE(window->size(), QSize(460, 388));
    QCOMPARE(window->box()->toPlainText(), Codepage::toUnicode(notes));
    QVERIFY(window->findChild<QLabel*>(u"标签EX1行"_s)->text().contains(u"银行 / bob"_s));
    window->box()->setPlainText(typed);
    if (code.isEmpty())
        QVERIFY(window->codeLabel()->text().isEmpty());
    else
        QVERIFY2(window->codeLabel()->text().startsWith(code), qPrintable(window->codeLabel()->text()));
    m_run->messages.messages.clear();
    window->findChild<QPushButton*>(button)->click();
    if (taken || button == u"按钮EX1取消"_s) {
        QTRY_VERIFY(!window);
    } else {
        QCOMPARE(m_run->messages.messages.size(), 1);
        QCOMPARE(m_run->messages.messages.first().text,
                 u"备注最多可保存 8192 字节，现在有 8194 字节。请删减一些内容后再确定。"_s);
        QVERIFY(window && window->isVisible());
    }
    QCOMPARE(table->notes(2), taken ? cp(typed) : notes);
    QCOMPARE(table->rowId(2), id);
    const QString tip = table->data(table->index(1, 0), Qt::ToolTipRole).toString();
    QCOMPARE(tip, Codepage::toUnicode(table->notes(2)).section(u'\n', 0, 0));
    QVERIFY(table->notes(1).isEmpty());

    closeByFrame(main);
    QTRY_VERIFY(!m_run->windows.mainWindow());
    QTRY_VERIFY(!window);
}

// With passwords hidden the row menu still opens the notes, whose window shows the code and never the
// password.
void TestWindowSet::notesWindowWhilePasswordsHidden() {
    MainWindow* main = m_run->windows.loadMainWindow();
    QVERIFY(main->passwordsHidden());
    EntryTable* table = main->table();
    table->appendEntries({entryFrom({"git", "alice", "Pw-Secret9"})});
    table->setNotes(1, "otpauth://totp/git:alice?secret=GEZDGNBVGY3TQOJQ");
    emit main->grid()->rowRightClicked(1);
    QCOMPARE(main->popupMenu()->visibleItems(), (QStringList{u"备注…"_s, u"复制动态码"_s, u"自动输入"_s}));
    main->popupMenu()->menu()->hide();
    main->popupMenu()->choose(3);
    QPointer<NotesWindow> window = m_run->windows.notesWindow();
    QVERIFY(window && window->isVisible());
    QVERIFY2(window->codeLabel()->text().startsWith(u"动态码"_s), qPrintable(window->codeLabel()->text()));
    QVERIFY(!window->box()->toPlainText().contains(u"Pw-Secret9"_s));
    for (const QLabel* label : window->findChildren<QLabel*>())
        QVERIFY2(!label->text().contains(u"Pw-Secret9"_s), qPrintable(label->objectName()));
    QCOMPARE(table->cellText(1, EntryTable::PasswordColumn), MaskText);
    closeByFrame(main);
    QTRY_VERIFY(!window);
}

// The main window's merge conflicts open the conflict window, which masks passwords with the main window's
// box; a later merge's conflicts replace an open one's, and the window goes with the main window.
void TestWindowSet::conflictWindowFollowsTheMerge() {
    MainWindow* main = m_run->windows.loadMainWindow();
    auto* hideBox = main->findChild<QCheckBox*>(u"选择框EX1显示密码"_s);
    hideBox->setChecked(false);
    const StoreMerge::Row mine{QByteArray(StoreMerge::IdentityBytes, 'a'), {"a", "alice", "mine-pw"}};
    const StoreMerge::Row theirs{QByteArray(StoreMerge::IdentityBytes, 'a'), {"a", "alice", "their-pw"}};
    emit main->mergeConflictsFound({{mine, theirs}});
    QPointer<ConflictWindow> conflicts = m_run->windows.conflictWindow();
    QVERIFY(conflicts && conflicts->isVisible());
    const auto password = [&conflicts] {
        return conflicts->findChild<QTableWidget*>(u"表格EX冲突"_s)->item(2, 0)->text();
    };
    QCOMPARE(password(), u"mine-pw"_s);
    hideBox->setChecked(true);
    QCOMPARE(password(), QString::fromLatin1(MaskText));

    emit main->mergeConflictsFound({{mine, std::nullopt}, {std::nullopt, theirs}});
    QTRY_VERIFY(!conflicts);
    conflicts = m_run->windows.conflictWindow();
    QVERIFY(conflicts);
    QCOMPARE(conflicts->choices().size(), 2);
    QCOMPARE(windowsOfKind<ConflictWindow>(), 1);

    closeByFrame(main);
    QTRY_VERIFY(!m_run->windows.mainWindow());
    QTRY_VERIFY(!conflicts);
}

void TestWindowSet::runEndsWithTheLastWindow() {
    // The same loop as the program's: it must go on while LoginWindow is only hidden behind RegisterWindow,
    // and end once the last window is gone.
    LoginWindow* login = m_run->windows.loadLoginWindow();
    QPointer<RegisterWindow> registration = m_run->windows.loadRegisterWindow();
    QVERIFY(login && registration);
    QStringList seen;
    // Each step follows the event before it, never a clock: LoginWindow is looked at once RegisterWindow is gone.
    connect(registration.data(), &QObject::destroyed, login, [&] {
        QTimer::singleShot(0, login, [&] {
            seen << (registration ? u"registration open"_s : u"registration gone"_s);
            seen << (login->isVisible() ? u"login shown"_s : u"login hidden"_s);
            closeByFrame(login);
        });
    });
    QTimer::singleShot(0, registration, [&] { closeByFrame(registration); });
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
    safety.start(10000);
    const int result = QCoreApplication::exec();
    QCOMPARE(result, 0);
    QCOMPARE(seen, (QStringList{u"registration gone"_s, u"login shown"_s}));
    QVERIFY(!m_run->windows.loginWindow());
}

// Two records of DL.edb hold the typed account and password: only the first is tried, so the login happens
// once, its message shown while the login handler runs; LoginWindow goes only once the handler has returned.
void TestWindowSet::loginWindowOutlivesItsHandler() {
    AccountStore::ensureAccountStore();
    QVERIFY(AccountStore::addAccount("Bob", SecretBytes(QByteArrayView("secret1"))));
    {
        RecordStore store;
        QVERIFY(
            store.openStore(AccountStore::path(), SecretBytes(QByteArrayView(BuildSettings::accountStorePassword))));
        QVERIFY(store.appendRecord(store.record(1)));
        QVERIFY(store.closeStore(AccountStore::path()));
    }
    QPointer<LoginWindow> login = m_run->windows.loadLoginWindow();
    child<QLineEdit>(login, u"编辑框EX_账户"_s)->setText(u"Bob"_s);
    child<QLineEdit>(login, u"编辑框EX_密码"_s)->setText(u"secret1"_s);
    child<QCheckBox>(login, u"选择框EX1"_s)->setChecked(true);
    QStringList log;
    const ScopedOverride presenter(&setMessagePresenter, [&](const MessageRequest& request) {
        runOwnLoop();
        log << request.text + u": login "_s + shown(login) + u", main "_s + shown(m_run->windows.mainWindow());
        return 1;
    });

    asHandler([&] { login->login(); });
    QCOMPARE(log, QStringList{u"登录成功: login shown, main shown"_s});
    QCOMPARE(windowsOfKind<MainWindow>(), 1);
    // The handler read the check box after the login.
    QCOMPARE(SettingsFile::readValue(SettingsFile::accountKey()), QByteArray("Bob"));
    settle();
    QVERIFY(!login);
    QVERIFY(m_run->windows.mainWindow());
}

// The account is stored but its entry store cannot be made: the failure is told while RegisterWindow is still
// there, and LoginWindow comes back only once the handler has returned.
void TestWindowSet::registerWindowOutlivesItsHandler() {
    QPointer<LoginWindow> login = m_run->windows.loadLoginWindow();
    QPointer<RegisterWindow> registration = m_run->windows.loadRegisterWindow();
    child<QLineEdit>(registration, u"编辑框EX1_新账户"_s)->setText(u"amy"_s);
    child<QLineEdit>(registration, u"编辑框EX_密码"_s)->setText(u"abc123"_s);
    child<QLineEdit>(registration, u"编辑框EX3_确认密码"_s)->setText(u"abc123"_s);
    std::unique_ptr<UnwritableFolder> locked;
    QStringList log;
    const ScopedOverride presenter(&setMessagePresenter, [&](const MessageRequest& request) {
        runOwnLoop();
        log << request.text + u": registration "_s + shown(registration) + u", login "_s + shown(login);
        // Once the account is in, the folder takes no new file, so its entry store cannot be made.
        if (request.text == u"注册成功"_s)
            locked = std::make_unique<UnwritableFolder>(m_run->dir.path());
        return 1;
    });

    asHandler([&] { registration->registerAccount(); });
    QVERIFY(locked);
    if (!locked->active())
        QSKIP("cannot make a folder unwritable here");
    locked.reset();
    QCOMPARE(
        log,
        (QStringList{
            u"注册成功: registration shown, login hidden"_s,
            u"账号已注册，但无法创建它的数据文件，请检查程序所在的文件夹是否可写: registration shown, login hidden"_s}));
    QVERIFY(AccountStore::accountExists("amy"));
    QVERIFY(!QFileInfo::exists(EntryStoreFile::path("amy")));
    QCOMPARE(m_run->windows.session().currentAccount, QByteArray("amy"));
    settle();
    QVERIFY(!registration);
    QCOMPARE(shown(login), u"shown"_s);
    QCOMPARE(child<QLineEdit>(login, u"编辑框EX_账户"_s)->text(), u"amy"_s);
}

QTEST_MAIN(TestWindowSet)
#include "TestWindowSet.moc"
