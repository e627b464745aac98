#include "TestSupport.h"

#include "accounts/AccountStore.h"
#include "accounts/LockWindow.h"
#include "accounts/LoginWindow.h"
#include "app/Locker.h"
#include "app/WindowSet.h"
#include "desktop/IdleWatcher.h"
#include "desktop/ScreenLockListener.h"
#include "desktop/SettingsWindow.h"
#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/TableHistory.h"
#include "kit/BusyWork.h"
#include "kit/Clipboard.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "notebook/SearchPanel.h"
#include "passwords/GeneratorWindow.h"
#include "passwords/HealthReportWindow.h"
#include "passwords/NotesWindow.h"
#include "text/Codepage.h"

#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray Account = cp(u"锁定用户");
const QString LoginPassword = u"登录Pw-17"_s;
constexpr int StoredRows = 24; // more than the grid shows, so that it scrolls

Entry storedEntry(int i) {
    return entryFrom({cp(u"类别%1"_s.arg(i)), "user" + QByteArray::number(i), cp(u"密码%1-x"_s.arg(i)),
                      "1380000" + QByteArray::number(1000 + i), QByteArray(), QByteArray(), cp(u"张三"),
                      "www.example.com"});
}

void type(QWidget* window, const QString& box, const QString& text) {
    child<QLineEdit>(window, box)->setText(text);
}

// An account with stored entries, logged in through the real login window, its entries read.
class LoggedIn {
public:
    LoggedIn() {
        SecretBytes key;
        AccountStore::ensureAccountStore();
        QVERIFY(AccountStore::addAccount(Account, SecretBytes(cp(LoginPassword)), &key));
        EntryList stored;
        for (int i = 1; i <= StoredRows; ++i)
            stored.append(storedEntry(i));
        QCOMPARE(EntryStore::saveEntries(Account, key, stored), StoreError::None);

        LoginWindow* login = windows.loadLoginWindow();
        type(login, u"编辑框EX_账户"_s, Codepage::toUnicode(Account));
        type(login, u"编辑框EX_密码"_s, LoginPassword);
        child<QPushButton>(login, u"按钮EX1_登录"_s)->click();
        settle();
        main = windows.mainWindow();
        QVERIFY(main);
        child<QPushButton>(main, u"按钮EX1读取"_s)->click();
        QCOMPARE(main->table()->rowCount(), StoredRows);
        locker = windows.locker();
        QVERIFY(locker);
    }
    ~LoggedIn() {
        windows.destroyAll();
        settle();
    }
    Session& session() { return windows.session(); }
    QCheckBox* hideBox() const { return child<QCheckBox>(main, u"选择框EX1显示密码"_s); }
    void clickTitleButton(int number) const {
        QTest::mouseClick(main->findChild<QToolButton*>(u"窗口EX1按钮%1"_s.arg(number)), Qt::LeftButton);
    }
    LockWindow* lockWindow() const { return locker->lockWindow(); }
    void unlockWith(const QString& password) const {
        LockWindow* w = lockWindow();
        QVERIFY(w);
        type(w, u"编辑框EX_密码"_s, password);
        child<QPushButton>(w, u"按钮EX1_解锁"_s)->click();
        settle();
    }

    NoWindowEffects noEffects;
    TestRunDirectory dir;
    MessageRecorder messages;
    WindowSet windows;
    QPointer<MainWindow> main;
    QPointer<Locker> locker;
};

} // namespace

class TestLock : public QObject {
    Q_OBJECT
private slots:
    void lockKeepsTheTableAndWipesItsSecrets();
    void everyTriggerLocks_data();
    void everyTriggerLocks();
    void closingTheLockWindow_data();
    void closingTheLockWindow();
    void settingsReachTheRunningLock();
    void lockWhileNotesAreOpen();
    void lockWaitsForASave();
};

// Unsaved rows, a cell half typed, passwords hidden, a selection and a scrolled grid all come back from a
// lock exactly, and "保存" then stores them.
void TestLock::lockKeepsTheTableAndWipesItsSecrets() {
    LoggedIn run;
    MainWindow* main = run.main;
    EntryTable* table = main->table();
    EntryGrid* grid = main->grid();

    // New rows typed while the passwords show, then hidden again; a row deleted before, its texts held by
    // the undo step.
    run.hideBox()->setChecked(false);
    const Entry deleted = table->entry(2);
    table->setRowSelected(2, true, true);
    child<QPushButton>(main, u"按钮EX1删除该行"_s)->click();
    QCOMPARE(table->rowCount(), StoredRows - 1);
    child<QPushButton>(main, u"按钮EX1新建"_s)->click();
    const int typedRow = table->rowCount();
    const QStringList typed{u"新类别"_s, u"new-user"_s, u"新密码-typed"_s, u"13900000000"_s};
    for (int c = 0; c < typed.size(); ++c)
        QVERIFY(table->setData(table->index(typedRow - 1, c + 1), typed[c], Qt::EditRole));
    child<QPushButton>(main, u"按钮EX1新建"_s)->click();
    const int halfRow = table->rowCount();
    run.hideBox()->setChecked(true);
    // A cell still being typed in, never committed by the user.
    const QModelIndex halfCell = table->index(halfRow - 1, 2);
    grid->setCurrentIndex(halfCell);
    grid->edit(halfCell);
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(halfCell));
    QVERIFY(editor);
    editor->setText(u"半截输入"_s);
    table->setRowSelected(3, true, false);
    table->setRowSelected(typedRow, true, false);
    grid->verticalScrollBar()->setValue(5);
    QVERIFY(!child<QPushButton>(main, u"按钮EX1读取"_s)->isEnabled());
    copyToClipboard(u"copied-secret"_s, true);
    QPointer<SettingsWindow> settings = run.windows.loadSettingsWindow();
    type(settings, u"编辑框EX1原始密码"_s, LoginPassword);
    QVERIFY(main->hasUnsavedChanges());

    const EntryList rowsBefore = [&] {
        EntryList rows = table->entries();
        rows[halfRow - 1][Field::Account] = cp(u"半截输入");
        return rows;
    }();
    // The rows hold the real passwords behind the masks.
    QCOMPARE(table->cellText(1, EntryTable::PasswordColumn), MaskText);
    QCOMPARE(rowsBefore[typedRow - 1][Field::Password], cp(typed[2]));
    const std::vector<bool> selectedBefore = table->selectedFlags();
    const bool panelShown = main->searchPanel()->isVisible();

    run.clickTitleButton(4);
    QVERIFY(run.locker->isLocked());
    QPointer<LockWindow> lockWindow = run.lockWindow();
    QVERIFY(lockWindow && lockWindow->isVisible());
    QCOMPARE(lockWindow->size(), QSize(367, 153));
    auto* accountBox = child<QLineEdit>(lockWindow, u"编辑框EX_账户"_s);
    QCOMPARE(accountBox->text(), Codepage::toUnicode(Account));
    QVERIFY(accountBox->isReadOnly());
    QCOMPARE(child<QLineEdit>(lockWindow, u"编辑框EX_密码"_s)->echoMode(), QLineEdit::Password);
    QVERIFY(!main->isVisible() && !settings->isVisible() && !main->searchPanel()->isVisible());
    // Nothing readable is left: no key, no cell, no copied secret, no typed password.
    QVERIFY(run.session().entryKey.isEmpty());
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    QVERIFY(child<QLineEdit>(settings, u"编辑框EX1原始密码"_s)->text().isEmpty());

    // A wrong password: the login's warning, still locked. Also with the password's own letters in
    // another case.
    for (const QString& wrong : {u"wrong"_s, LoginPassword.toUpper(), QString()}) {
        run.messages.messages.clear();
        run.unlockWith(wrong);
        QVERIFY(run.locker->isLocked());
        QCOMPARE(run.messages.messages.size(), 1);
        QCOMPARE(run.messages.messages.last().title, u"告警 :"_s);
        QCOMPARE(run.messages.messages.last().text, u"密码或账户错误"_s);
        QCOMPARE(run.messages.messages.last().buttons, QStringList{u"确认"_s});
        QCOMPARE(table->rowCount(), 0);
    }

    run.messages.messages.clear();
    run.unlockWith(LoginPassword);
    QVERIFY(!run.locker->isLocked());
    QVERIFY(!lockWindow);
    QVERIFY(run.messages.messages.isEmpty());
    QVERIFY(main->isVisible() && settings->isVisible());
    QCOMPARE(main->searchPanel()->isVisible(), panelShown);
    QVERIFY(!run.session().entryKey.isEmpty());
    QCOMPARE(table->entries(), rowsBefore);
    QCOMPARE(table->selectedFlags(), selectedBefore);
    QVERIFY(run.hideBox()->isChecked());
    QCOMPARE(table->cellText(1, EntryTable::PasswordColumn), MaskText);
    QCOMPARE(grid->verticalScrollBar()->value(), 5);
    QCOMPARE(grid->currentIndex(), halfCell);
    QVERIFY(!child<QPushButton>(main, u"按钮EX1读取"_s)->isEnabled());
    QVERIFY(!child<QPushButton>(main, u"按钮EX1保存"_s)->isEnabled());
    QVERIFY(main->hasUnsavedChanges());

    // Shown again, the passwords are the real ones, and a save stores every row.
    run.hideBox()->setChecked(false);
    QCOMPARE(Codepage::toUnicode(table->cellText(typedRow, EntryTable::PasswordColumn)), typed[2]);
    child<QPushButton>(main, u"按钮EX1保存"_s)->click();
    QCOMPARE(run.messages.messages.last().text, u"保存成功"_s);
    QVERIFY(!main->hasUnsavedChanges());
    EntryList saved;
    QCOMPARE(EntryStore::loadEntries(Account, run.session().entryKey, saved), StoreError::None);
    QCOMPARE(saved, rowsBefore);
    QCOMPARE(saved[typedRow - 1][Field::Password], cp(typed[2]));
    QCOMPARE(saved[halfRow - 1][Field::Account], cp(u"半截输入"));

    // The undo steps came back with the table: back to the first step, the read, the half-typed cell, the
    // new rows and their typed cells go, and the deleted row returns to its place.
    TableHistory* history = main->history();
    while (history->index() > 1)
        history->undo();
    EntryList stored;
    for (int i = 1; i <= StoredRows; ++i)
        stored.append(storedEntry(i));
    QCOMPARE(table->entry(2), deleted);
    QCOMPARE(withoutRowIds(table->entries()), withoutRowIds(stored));
}

void TestLock::everyTriggerLocks_data() {
    QTest::addColumn<int>("trigger");
    QTest::addColumn<bool>("onScreenLock");
    QTest::addColumn<bool>("locks");
    QTest::newRow("title-bar button 4") << 0 << true << true;
    QTest::newRow("Ctrl+L") << 1 << true << true;
    QTest::newRow("no input for the limit") << 2 << true << true;
    QTest::newRow("the screen locks") << 3 << true << true;
    QTest::newRow("the screen locks, but that is switched off") << 3 << false << false;
}

void TestLock::everyTriggerLocks() {
    QFETCH(int, trigger);
    QFETCH(bool, onScreenLock);
    QFETCH(bool, locks);
    LoggedIn run;
    run.locker->applySettings(10, onScreenLock);
    // The tools that work on the table hold its passwords: a lock closes them.
    QPointer<QWidget> generator = run.windows.loadGeneratorWindow(1);
    QPointer<QWidget> healthReport = run.windows.loadHealthReportWindow();
    QVERIFY(generator && healthReport);
    QSignalSpy changed(run.locker.data(), &Locker::lockedChanged);
    switch (trigger) {
    case 0:
        run.clickTitleButton(4);
        break;
    case 1:
        run.main->activateWindow();
        QTest::keyClick(run.main, Qt::Key_L, Qt::ControlModifier);
        break;
    case 2:
        run.locker->idleWatcher()->setLimit(100ms);
        QVERIFY(changed.wait(5000));
        break;
    default:
        emit run.locker->screenLockListener()->screenLocked();
        break;
    }
    QCOMPARE(run.locker->isLocked(), locks);
    QCOMPARE(run.main->isVisible(), !locks);
    QCOMPARE(generator.isNull(), locks);
    QCOMPARE(healthReport.isNull(), locks);
    if (!locks)
        return;
    QCOMPARE(changed.size(), 1);
    // A second trigger while locked changes nothing.
    emit run.locker->screenLockListener()->screenLocked();
    run.locker->lock();
    QCOMPARE(changed.size(), 1);
    // No idle lock while locked, however long; after the unlock the limit counts from the unlock.
    run.locker->idleWatcher()->setLimit(100ms);
    QVERIFY(!changed.wait(300));
    QElapsedTimer sinceUnlock;
    int rowsAtUnlock = -1; // looked at the moment of the unlock: on a slow machine the idle lock may come first
    connect(run.locker, &Locker::lockedChanged, this, [&](bool locked) {
        if (!locked) {
            sinceUnlock.start();
            rowsAtUnlock = run.main->table()->rowCount();
        }
    });
    run.unlockWith(LoginPassword);
    QTRY_VERIFY(changed.size() >= 2);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
    QCOMPARE(rowsAtUnlock, StoredRows);
    QTRY_COMPARE(changed.size(), 3);
    QVERIFY(sinceUnlock.elapsed() >= 100);
    QVERIFY(run.locker->isLocked());
}

void TestLock::closingTheLockWindow_data() {
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("ends");
    QTest::newRow("nothing unsaved: ends at once") << false << 2 << false << true;
    QTest::newRow("unsaved rows, close confirmed") << true << 1 << true << true;
    QTest::newRow("unsaved rows, close declined") << true << 2 << true << false;
}

void TestLock::closingTheLockWindow() {
    QFETCH(bool, unsaved);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, ends);
    LoggedIn run;
    if (unsaved) {
        run.hideBox()->setChecked(false);
        child<QPushButton>(run.main, u"按钮EX1新建"_s)->click();
    }
    QPointer<SettingsWindow> settings = run.windows.loadSettingsWindow();
    run.clickTitleButton(4);
    QPointer<LockWindow> lockWindow = run.lockWindow();
    QVERIFY(lockWindow);
    run.messages.messages.clear();
    run.messages.answer = answer;
    QSignalSpy quit(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
    QTest::mouseClick(lockWindow->findChild<QToolButton*>(u"窗口EX1关闭"_s), Qt::LeftButton);
    settle();
    QCOMPARE(run.messages.messages.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(run.messages.messages.first().title, u"提示"_s);
        QCOMPARE(run.messages.messages.first().buttons, (QStringList{u"确认关闭"_s, u"取消"_s}));
    }
    if (!ends) {
        QVERIFY(lockWindow && lockWindow->isVisible());
        QVERIFY(run.locker->isLocked());
        run.unlockWith(LoginPassword);
        QCOMPARE(run.main->table()->rowCount(), StoredRows + 1);
        return;
    }
    QTRY_VERIFY(!run.main);
    QTRY_VERIFY(!lockWindow);
    QTRY_VERIFY(!settings);
    QVERIFY(!run.windows.loginWindow() && !run.windows.mainWindow());
}

void TestLock::settingsReachTheRunningLock() {
    LoggedIn run;
    QCOMPARE(run.locker->idleWatcher()->limit(), std::chrono::milliseconds(10min));
    SettingsWindow* settings = run.windows.loadSettingsWindow();
    child<QSpinBox>(settings, u"编辑框EX1锁定分钟数"_s)->setValue(0);
    QCOMPARE(run.locker->idleWatcher()->limit().count(), 0);
    QTest::mouseClick(child<QCheckBox>(settings, u"选择框EX1锁屏时锁定"_s), Qt::LeftButton);
    emit run.locker->screenLockListener()->screenLocked();
    QVERIFY(!run.locker->isLocked());
}

// A lock closes an open notes window; what was typed in it goes into the row and is sealed with the table, so
// the unlock gives it back in the row (not in a window), with every row's identity as it was.
void TestLock::lockWhileNotesAreOpen() {
    LoggedIn run;
    MainWindow* main = run.main;
    EntryTable* table = main->table();
    run.hideBox()->setChecked(false);
    table->setNotes(3, cp(u"旧备注"));
    QPointer<NotesWindow> notes = run.windows.loadNotesWindow(3);
    QVERIFY(notes && notes->isVisible());
    QPointer<QPlainTextEdit> box = notes->box();
    box->setPlainText(u"半截备注\nTOTP: GEZDGNBVGY3TQOJQ"_s);
    EntryList before = table->entries();
    before[2][Field::Notes] = cp(u"半截备注\nTOTP: GEZDGNBVGY3TQOJQ");

    run.clickTitleButton(4);
    QVERIFY(run.locker->isLocked());
    QVERIFY(!notes);
    QVERIFY(!box);
    QVERIFY(!run.windows.notesWindow());
    QCOMPARE(table->rowCount(), 0);

    run.unlockWith(LoginPassword);
    QVERIFY(!run.locker->isLocked());
    QVERIFY(!run.windows.notesWindow());
    QCOMPARE(table->entries(), before);
    QVERIFY(main->hasUnsavedChanges());
    child<QPushButton>(main, u"按钮EX1保存"_s)->click();
    QCOMPARE(run.messages.messages.last().text, u"保存成功"_s);
    EntryList saved;
    QCOMPARE(EntryStore::loadEntries(Account, run.session().entryKey, saved), StoreError::None);
    QCOMPARE(saved, before);
}

// A lock asked for while the save works on the table (here while it digests the store before its questions)
// waits for the save: sealing and emptying the table then would save an empty table, or tear the rows being
// written. The lock follows at once, and the unlock brings every row back.
void TestLock::lockWaitsForASave() {
    LoggedIn run;
    run.hideBox()->setChecked(false);
    EntryList added;
    for (int i = 1; i <= 20000; ++i)
        added.append(storedEntry(StoredRows + i));
    run.main->table()->appendEntries(added);
    const int rows = run.main->table()->rowCount();
    bool sawWork = false;
    bool lockedDuringWork = true;
    QTimer::singleShot(0, this, [&] {
        sawWork = busyWorkRunning();
        run.locker->lock();
        lockedDuringWork = run.locker->isLocked();
    });
    child<QPushButton>(run.main, u"按钮EX1保存"_s)->click();
    QVERIFY(sawWork);
    QVERIFY(!lockedDuringWork);
    EntryList stored;
    QVERIFY(EntryStore::loadEntries(Account, run.session().entryKey, stored));
    QCOMPARE(int(stored.size()), rows);
    QTRY_VERIFY(run.locker->isLocked());
    run.unlockWith(LoginPassword);
    QCOMPARE(run.main->table()->rowCount(), rows);
}

QTEST_MAIN(TestLock)
#include "TestLock.moc"
