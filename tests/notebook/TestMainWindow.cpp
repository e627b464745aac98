/*
 * Drives the notebook's main window as a user would, by buttons, grid, keys and row menu, and
 * checks the table, the messages shown and the bytes of the store on disk. Before each test, init
 * makes a fresh folder, a message recorder, a WindowSet whose session is the run state, and a
 * logged-in account with an empty store. openWindow then builds a window on that session, so a key
 * swapped in the session or a file altered on disk is what the window meets. Message boxes are
 * answered in code, by the recorder or by a presenter that a test lays over it.
 */
#include "TestSupport.h"

#include "accounts/AccountStore.h"
#include "app/WindowSet.h"
#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/TableHistory.h"
#include "kit/BalloonTip.h"
#include "kit/Clipboard.h"
#include "kit/PopupMenu.h"
#include "kit/ShellOpen.h"
#include "kit/WindowEffect.h"
#include "kit/WindowFrame.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "notebook/SearchPanel.h"
#include "notebook/StoreVersions.h"
#include "session/EntryStoreFile.h"
#include "session/SettingsFile.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/RecordStore.h"

#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// These are object names, by which the tests find the controls; the captions on screen differ from
// them and are checked in layout.
const QString DeleteButton = u"按钮EX1删除该行"_s;
const QString SaveButton = u"按钮EX1保存"_s;
const QString ExportButton = u"按钮EX1导出账号密码"_s;
const QString NewButton = u"按钮EX1新建"_s;
const QString ReadButton = u"按钮EX1读取"_s;
const QString ClearButton = u"按钮EX1清除所有"_s;
// The name speaks of showing passwords, but the box's caption is "隐藏密码": ticked means hidden.
const QString HideBox = u"选择框EX1显示密码"_s;

// Converts the texts to the code page, field by field from the first. Fields without a text stay
// empty, and texts beyond the last field are ignored.
Entry entryOf(const QStringList& texts) {
    Entry e;
    for (std::size_t f = 0; f < e.size() && f < std::size_t(texts.size()); ++f)
        e[Fields::at(std::size_t(f))] = cp(texts[qsizetype(f)]);
    return e;
}

// Two rows with characters outside the basic plane, empty fields, and one address without and one
// with a scheme. Neither category starts with a digit, so a save of them is not refused.
EntryList storedEntries() {
    return {
        entryOf({u"邮箱"_s, u"alice"_s, u"pw-一"_s, u"13800000000"_s, u"a@example.com"_s, u""_s, u"张三"_s,
                 u"www.example.com"_s}),
        entryOf({u"游戏"_s, u"bob😀"_s, u"秘密😀x"_s, u""_s, u""_s, u"110101199001011234"_s, u"李四"_s,
                 u"https://example.org"_s}),
    };
}

// A logged-in account with a store, and the window of that login.
class Login {
public:
    // The order matters: adding the account hands out the entry key, and the store is created with
    // that key. The session is filled last, by again(), as a login would.
    explicit Login(Session& session, const QByteArray& name = "alice") : m_session(session), m_name(name) {
        const SecretBytes password(QByteArrayView("login-pw"));
        SecretBytes key;
        AccountStore::ensureAccountStore();
        QVERIFY(AccountStore::addAccount(name, password, &key));
        QVERIFY(EntryStore::createEntryStore(name, key));
        again();
    }
    // A new login of the same account, as after a restart of the program.
    void again() {
        // The key is fetched anew through the password instead of being remembered, so a key that
        // a test put into the session is replaced by the account's own.
        SecretBytes key;
        QVERIFY(AccountStore::verifyPassword(m_name, SecretBytes(QByteArrayView("login-pw")), &key));
        m_session.currentAccount = m_name;
        m_session.entryKey = key;
    }
    QString storePath() const { return EntryStoreFile::path(m_name); }

private:
    // A reference, so the session has to outlive this object; cleanup lets the login go before the
    // WindowSet that owns the session.
    Session& m_session;
    QByteArray m_name;
};

// Qt ignores click() on a disabled button. Delete, save, export and new are disabled while
// passwords are hidden, so a test has to untick the box first or its click does nothing.
void click(MainWindow& w, const QString& button) {
    child<QPushButton>(w, button)->click();
}

// A window starts with the box ticked, so tests that need the buttons tied to it call this with
// false right after opening.
void setHidden(MainWindow& w, bool hidden) {
    child<QCheckBox>(w, HideBox)->setChecked(hidden);
}

// Gives what the cells show, which for hidden passwords is the mask; storedText is the way to the
// real text. Rows and columns count from 1.
QList<QByteArray> column(const EntryTable& table, int c) {
    QList<QByteArray> texts;
    for (int r = 1; r <= table.rowCount(); ++r)
        texts.append(table.cellText(r, c));
    return texts;
}

// A missing file reads as empty, which the tests of a deleted store rely on: empty before and
// after means that it was not made again.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records every message; one whose text holds the given part is answered with the given caption, every other
// one with its first button.
class ChoosingPresenter {
public:
    ChoosingPresenter(const QString& textPart, const QString& caption)
        : m_presenter(&setMessagePresenter, [this, textPart, caption](const MessageRequest& request) {
              messages.append(request);
              // An answer is a button's number counted from 1. With merge, write over, read and
              // cancel as buttons, "取消保存" has index 3 and gives 4; a caption the message does not
              // have gives 0.
              if (request.text.contains(textPart))
                  return int(request.buttons.indexOf(caption)) + 1;
              return 1;
          }) {}
    // Declared before the override, so it is destroyed after it and the callback cannot append to
    // a list that is gone.
    QList<MessageRequest> messages;

private:
    ScopedOverride<MessagePresenter> m_presenter;
};

// Captions of the four choices a save offers when the file has changed since it was read.
const QString Merge = u"合并"_s;
const QString SaveOver = u"仍然保存"_s;
const QString ReadDisk = u"读入文件中的内容"_s;
const QString CancelSave = u"取消保存"_s;

// What happens to the store after the window has read it: replaced by the same bytes, saved with
// other rows, put back to the empty store of the beginning, or deleted. Made is the case where no
// file was there at the read and one appeared afterwards.
enum class DiskChange { IdenticalCopy, OtherSave, OlderCopy, Deleted, Made };

// The table's changes that the undo keys take back.
enum class TableChange { PressDelete, RowMenu, ClearAll, Read, Import, VersionRead, NewRow, Generated, Typed, Sort };

// How a row other than the right-clicked one came to be selected.
enum class SelectedBy { Click, Search, HealthReport };

// Records every message and answers each by the caption chosen for a part of its text; a message no part
// names gets its first button.
class AnsweringPresenter {
public:
    explicit AnsweringPresenter(QList<QPair<QString, QString>> answers)
        : m_presenter(&setMessagePresenter, [this, answers](const MessageRequest& request) {
              messages.append(request);
              // Called after the message is recorded and before it is answered, so a test sees the
              // window as it stands while the box would be open.
              if (onMessage)
                  onMessage(request);
              // The first pair whose part occurs in the text decides, so a more specific part has
              // to come before a more general one.
              for (const auto& [part, caption] : answers)
                  if (request.text.contains(part))
                      return int(request.buttons.indexOf(caption)) + 1;
              return 1;
          }) {}
    QList<MessageRequest> messages;
    // Set by a test after construction; the presenter checks for an empty function before calling
    // it.
    std::function<void(const MessageRequest&)> onMessage;

private:
    ScopedOverride<MessagePresenter> m_presenter;
};

// The close question is the message's whole text and is compared as such, while the save question
// is only the beginning of its text and is looked up with contains.
const QString CloseQuestion = u"表格中有未保存的修改。是否在退出前保存？"_s;
const QString SaveQuestion = u"保存后会删除覆盖以前所有的内容"_s;
const QString DigitRefusal = u"账户类别开头不能有数字，否则排序时会出错。请更改一下名称"_s;

void pressKeys(QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(w, key, modifiers);
}

// Rows and columns come in counted from 1 and the model counts from 0. The point is in the
// viewport's coordinates, so mouse events built from it go to the viewport, not to the grid.
QPoint cellCentre(EntryGrid& grid, int row, int column) {
    return grid.visualRect(grid.model()->index(row - 1, column - 1)).center();
}

} // namespace

// Lets the enums travel through the test data's columns. The declarations have to stand outside
// the unnamed namespace and after the enums.
Q_DECLARE_METATYPE(DiskChange)
Q_DECLARE_METATYPE(TableChange)
Q_DECLARE_METATYPE(SelectedBy)

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void columnsFitBesideTheScrollBar_data();
    void columnsFitBesideTheScrollBar();
    void startState();
    void checkBoxStates();
    void readAppendsAfterExistingRows_data();
    void readAppendsAfterExistingRows();
    void readNamesOverlongCells_data();
    void readNamesOverlongCells();
    void secondReadOnlyAfterConfirmedClear();
    void unreadableStore_data();
    void unreadableStore();
    void saveRefusesDigitCategories_data();
    void saveRefusesDigitCategories();
    void failedSaveIsReported();
    void storeChangedBehindTheWindow_data();
    void storeChangedBehindTheWindow();
    void saveLosingToPasswordChange_data();
    void saveLosingToPasswordChange();
    void emptyTableOverStoredRows_data();
    void emptyTableOverStoredRows();
    void saveLoginReadGivesSameBytes();
    void typingOverMaskedPassword();
    void readScrollsToTheLastRow_data();
    void readScrollsToTheLastRow();
    void dragGestureInverts();
    void rightClickThenDelete_data();
    void rightClickThenDelete();
    void rowMenuWhilePasswordsHidden_data();
    void rowMenuWhilePasswordsHidden();
    void autoTypeKeyTakesTheCurrentRow();
    void linkColumn_data();
    void linkColumn();
    void doubleClickCopies_data();
    void doubleClickCopies();
    void titleBarButtonOpensSettings();
    void undoKeysTakeBackTheTablesChanges_data();
    void undoKeysTakeBackTheTablesChanges();
    void historyOutlivesASave();
    void undoMemoryBoundIsToldOnce_data();
    void undoMemoryBoundIsToldOnce();
    void closeAsksWhenRowsAreUnsaved_data();
    void closeAsksWhenRowsAreUnsaved();
    void digitCategoryRefusalShowsItsRow_data();
    void digitCategoryRefusalShowsItsRow();

private:
    std::unique_ptr<MainWindow> openWindow();

    // Held by pointer so that init and cleanup can replace them for each test; QtTest uses one
    // object of this class for the whole run.
    std::unique_ptr<TestRunDirectory> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<WindowSet> m_windows; // the run state the window is handed
    std::unique_ptr<Login> m_login;
    // The addresses the window asked to open, in order; init empties it.
    QList<QUrl> m_opened;
    NoWindowEffects m_noEffects;
    bool m_browserOpens = true; // whether the opener finds a browser
    // Stands in for the system's browser, so no test opens a real one. Declared after the list and
    // the flag that its callback uses, so both exist before it and outlast it.
    ScopedOverride<UrlOpener> m_opener{&setUrlOpener, [this](const QUrl& url) {
                                           m_opened.append(url);
                                           return m_browserOpens;
                                       }};
};

// Runs before each test and each data row. The folder comes first because accounts, settings and
// stores are written in it, the recorder before anything that could show a message, and the
// WindowSet before the login that fills its session.
void TestMainWindow::init() {
    m_dir = std::make_unique<TestRunDirectory>();
    m_messages = std::make_unique<MessageRecorder>();
    m_windows = std::make_unique<WindowSet>();
    m_login = std::make_unique<Login>(m_windows->session());
    m_opened.clear();
    m_browserOpens = true;
}

// The login refers to the session inside the WindowSet, so it goes first; the folder goes last,
// when nothing here uses its files any more.
void TestMainWindow::cleanup() {
    m_login.reset();
    m_messages.reset();
    m_windows.reset();
    m_dir.reset();
}

// The caller owns the window and holds it in a local variable, so it is gone before cleanup takes
// away the session it refers to. Calling it again after a new login gives the window of a
// restarted program.
std::unique_ptr<MainWindow> TestMainWindow::openWindow() {
    auto w = std::make_unique<MainWindow>(m_windows->session(), m_windows->usageFigures());
    w->show();
    // A window that does not show only warns; the test goes on and fails at the check that needed
    // it visible.
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("main window not exposed");
    return w;
}

// Positions and sizes are pixels inside the window. The grid has no caption, so its row leaves
// that column empty.
void TestMainWindow::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("grid") << u"超级列表框EX1"_s << QString() << QRect(32, 32, 1040, 416);
    QTest::newRow("export") << ExportButton << u"导出账号密码"_s << QRect(32, 473, 96, 32);
    QTest::newRow("import") << u"按钮EX1导入账号密码"_s << u"导入账号密码"_s << QRect(152, 473, 96, 32);
    QTest::newRow("hide box") << HideBox << u"隐藏密码"_s << QRect(297, 475, 79, 24);
    QTest::newRow("clear") << ClearButton << u"清除所有"_s << QRect(419, 474, 80, 32);
    QTest::newRow("new") << NewButton << u"新建表"_s << QRect(524, 474, 80, 32);
    QTest::newRow("read") << ReadButton << u"读取"_s << QRect(633, 474, 80, 32);
    QTest::newRow("save") << SaveButton << u"保存"_s << QRect(742, 474, 80, 32);
    QTest::newRow("delete") << DeleteButton << u"删除选中行"_s << QRect(852, 474, 80, 32);
    QTest::newRow("sort") << u"按钮EX1重新排序"_s << u"重新排序"_s << QRect(962, 474, 80, 32);
    QTest::newRow("hint") << u"标签EX1"_s << u"提示：如果隐藏密码被勾选，下不可执行导出、新建表，删除命令、保存命令。"_s
                          << QRect(507, 506, 448, 24);
}

void TestMainWindow::layout() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);

    auto w = openWindow();
    // Looked up by object name. A renamed control fails on the next line, before its geometry is
    // read.
    QWidget* control = w->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    // Only buttons, the check box among them, and labels have a caption to compare; for the grid
    // just the geometry counts.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(button->text(), caption);
    if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), caption);
}

// With more rows than the grid shows, the designed columns still fit beside its vertical bar (no horizontal bar,
// the link column whole), and the search strip docked at the right edge leaves that bar to the grid.
void TestMainWindow::columnsFitBesideTheScrollBar_data() {
    QTest::addColumn<QString>("panel");
    QTest::newRow("after loading") << u"loaded"_s;
    QTest::newRow("after a move") << u"moved"_s;
    QTest::newRow("collapsed") << u"collapsed"_s;
    QTest::newRow("opened and collapsed") << u"reopened"_s;
}

void TestMainWindow::columnsFitBesideTheScrollBar() {
    QFETCH(QString, panel);
    auto w = openWindow();
    EntryList rows;
    // Forty rows are more than fit into a grid 416 pixels high, so the vertical scroll bar has to
    // appear.
    for (int i = 0; i < 40; ++i)
        rows << storedEntries()[i % 2];
    w->table()->appendEntries(rows);
    w->activateWindow();
    SearchPanel* strip = w->searchPanel();
    QTRY_VERIFY(strip->isVisible());
    const QRect main = w->frameGeometry();
    // QRect::right() and bottom() lie one pixel inside the edge, hence the + 1. For a window at
    // 50,50 of 1089 by 538 the edges are 1139 and 588, and the strip is expected at 1119,348, 20
    // wide and 140 high.
    QRect expected(main.right() + 1 - 20, main.bottom() + 1 - 240, 20, 140);
    if (panel == u"moved"_s) {
        w->move(120, 80);
        // Follows the window: 120 + 1089 - 20 gives 1189 across, and 80 + 538 - 240 gives 378
        // down.
        expected.moveTo(120 + 1089 - 20, 80 + 538 - 240);
    } else if (panel == u"collapsed"_s || panel == u"reopened"_s) {
        if (panel == u"reopened"_s) {
            // The pointer over the strip opens it to 380 pixels. This case shows that collapsing
            // again leads to the same place as collapsing from the start.
            emit strip->frame()->pointerEntered();
            QCOMPARE(strip->width(), 380);
            QVERIFY(strip->mask().isEmpty()); // open, the panel covers the grid's corner as designed
        }
        emit w->frame()->pointerEntered(); // the pointer back over the main window
        // Collapsed, the strip starts one pixel further left than after loading, 21 instead of 20
        // from the window's edge.
        expected.moveLeft(main.right() + 1 - 21);
    }
    QTRY_COMPARE(strip->geometry(), expected); // the designed place, whatever part of it shows

    EntryGrid* grid = w->grid();
    QTRY_VERIFY(grid->verticalScrollBar()->isVisible());
    QVERIFY(!grid->horizontalScrollBar()->isVisible());
    const QHeaderView* header = grid->horizontalHeader();
    // Sums the designed widths and checks on the way that the header has not stretched or squeezed
    // a column.
    int designed = 0;
    for (int c = 0; c < EntryTable::Columns; ++c) {
        QCOMPARE(header->sectionSize(c), EntryTable::columns()[std::size_t(c)].width);
        designed += EntryTable::columns()[std::size_t(c)].width;
    }
    // The viewport is what remains beside the vertical bar, so the sum fitting into it means that
    // no column is covered or needs scrolling.
    QVERIFY2(designed <= grid->viewport()->width(), qPrintable(QString::number(grid->viewport()->width())));
    // The right end of the last column equals the sum only if the header is not scrolled sideways,
    // so this shows the link column in full.
    QCOMPARE(header->sectionViewportPosition(EntryTable::Columns - 1) + header->sectionSize(EntryTable::Columns - 1),
             designed);
    QVERIFY(grid->verticalScrollBar()->width() >= GridView::MinScrollBarWidth);

    QScrollBar* bar = grid->verticalScrollBar();
    // Bar and strip belong to different windows, so both are brought to screen coordinates before
    // they are compared.
    const QRect barOnScreen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    // An empty mask means that the whole widget shows; otherwise only the masked part does. The
    // strip may lie over the bar with its rectangle as long as the part that shows does not.
    const QRegion shown = (strip->mask().isEmpty() ? QRegion(strip->rect()) : strip->mask()).translated(strip->pos());
    QVERIFY(!shown.isEmpty());
    QVERIFY2(!shown.intersects(barOnScreen),
             qPrintable(u"strip %1 over the bar %2"_s.arg(shown.boundingRect().x()).arg(barOnScreen.right())));
    // The strip still reaches the main window's right edge, for the pointer to open it.
    QCOMPARE(shown.boundingRect().right(), expected.right());
}

// A window opens with passwords hidden and an empty table, whatever the store holds, since rows
// come only with the read button.
void TestMainWindow::startState() {
    auto w = openWindow();
    QCOMPARE(w->size(), QSize(1089, 538));
    QCOMPARE(w->pos(), QPoint(50, 50));
    QVERIFY(child<QCheckBox>(*w, HideBox)->isChecked());
    // These four depend on the passwords being shown, and the ones in the next loop do not.
    for (const QString& name : {DeleteButton, SaveButton, ExportButton, NewButton})
        QVERIFY2(!child<QPushButton>(*w, name)->isEnabled(), qPrintable(name));
    for (const QString& name : {ReadButton, ClearButton, u"按钮EX1导入账号密码"_s, u"按钮EX1重新排序"_s})
        QVERIFY2(child<QPushButton>(*w, name)->isEnabled(), qPrintable(name));
    // items() is the full list; which of them a right-click offers depends on the row and on the
    // hidden state and is read from visibleItems().
    QCOMPARE(w->popupMenu()->items(),
             (QStringList{u"删除"_s, u"生成密码"_s, u"备注…"_s, u"复制动态码"_s, u"自动输入"_s}));
    QCOMPARE(w->balloonTip()->defaultText(), u"已经复制"_s);
    QVERIFY(w->searchPanel());
    QCOMPARE(child<QLabel>(*w, u"标签EX7"_s)->text(), u"累计使用软件次数："_s);
    QCOMPARE(child<QLabel>(*w, u"标签EX8"_s)->text(), u"今日使用人数："_s);
    // Nothing has been counted in the fresh WindowSet, so both figures start at 0.
    QCOMPARE(child<QLabel>(*w, u"标签EX使用次数总"_s)->text(), u"0"_s);
    QCOMPARE(child<QLabel>(*w, u"标签EX今日使用次数"_s)->text(), u"0"_s);
    QCOMPARE(w->table()->rowCount(), 0);
    const QHeaderView* header = w->grid()->horizontalHeader();
    QCOMPARE(header->sectionSize(0), 50);
    QCOMPARE(header->sectionSize(9), 70);
}

// The box governs two things at once, the four buttons and the masking in the table, and both have
// to follow it in either direction.
void TestMainWindow::checkBoxStates() {
    auto w = openWindow();
    setHidden(*w, false);
    for (const QString& name : {DeleteButton, SaveButton, ExportButton, NewButton})
        QVERIFY2(child<QPushButton>(*w, name)->isEnabled(), qPrintable(name));

    QVERIFY(!w->table()->passwordsHidden());
    setHidden(*w, true);
    QVERIFY(w->table()->passwordsHidden());
    for (const QString& name : {DeleteButton, SaveButton, ExportButton, NewButton})
        QVERIFY2(!child<QPushButton>(*w, name)->isEnabled(), qPrintable(name));
}

void TestMainWindow::readAppendsAfterExistingRows_data() {
    QTest::addColumn<bool>("hidden");
    QTest::newRow("passwords shown") << false;
    QTest::newRow("passwords hidden") << true;
}

// Rows typed before a read stay on top, and the stored ones go below them with the numbers running
// on. Run with passwords shown and hidden, since a read must not put the mask in place of a real
// password.
void TestMainWindow::readAppendsAfterExistingRows() {
    QFETCH(bool, hidden);
    QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey,
                                    storedEntries()) == StoreError::None);
    auto w = openWindow();
    EntryTable& table = *w->table();
    // The new button works only while passwords are shown, so the rows are made first and the
    // wanted state is set afterwards.
    setHidden(*w, false);
    for (int i = 1; i <= 3; ++i) {
        click(*w, NewButton);
        table.setCellText(i, 2, "typed" + QByteArray::number(i));
        table.setCellText(i, 4, "own" + QByteArray::number(i));
    }
    setHidden(*w, hidden);

    click(*w, ReadButton);

    QCOMPARE(table.rowCount(), 5);
    QCOMPARE(column(table, 1), (QList<QByteArray>{"1", "2", "3", "4", "5"}));
    QCOMPARE(column(table, 2), (QList<QByteArray>{"typed1", "typed2", "typed3", cp(u"邮箱"), cp(u"游戏")}));
    QCOMPARE(table.cellText(5, 10), linkText());
    // The read button is switched off after a read that worked, which keeps a second click from
    // adding the same rows again.
    QVERIFY(!child<QPushButton>(*w, ReadButton)->isEnabled());
    QVERIFY(m_messages->messages.isEmpty());
    const QList<QByteArray> passwords{"own1", "own2", "own3", cp(u"pw-一"), cp(u"秘密😀x")};
    // Hidden, the cells show the mask while storedText still gives the real passwords, those typed
    // as well as those read. Shown again, the cells must give the same texts, which the last line
    // checks for both cases.
    if (hidden) {
        QCOMPARE(column(table, 4), QList<QByteArray>(5, MaskText));
        for (int r = 1; r <= 5; ++r)
            QCOMPARE(table.storedText(r, 4), passwords[r - 1]);
        setHidden(*w, false);
    }
    QCOMPARE(column(table, 4), passwords);
}

void TestMainWindow::readNamesOverlongCells_data() {
    // The answer is the number of the button pressed, counted from 1.
    QTest::addColumn<int>("answer");
    QTest::newRow("go on") << 1;
    QTest::newRow("cancel") << 2;
}

// A store written with wider fields than this program keeps (a later version's): the read names the cells
// that would be cut before anything joins the table.
void TestMainWindow::readNamesOverlongCells() {
    QFETCH(int, answer);
    QList<FieldDefinition> wide = EntryStore::fieldDefinitions();
    // Only the widths change; names, order and number of fields remain those of today's layout, so
    // the store still reads as one of its own.
    for (FieldDefinition& field : wide)
        field.width = 1024;
    // 600 bytes of password, against a width of 256.
    const Entry stored = entryFrom({cp(u"邮箱"), "alice", QByteArray(600, 'p'), "", "", "", "", ""});
    {
        RecordStore store;
        // The login has already made an empty store at this path; this one takes its place. It
        // opens with the empty password until the real one is set.
        QVERIFY(store.createStore(m_login->storePath(), wide));
        QVERIFY(store.openStore(m_login->storePath(), SecretBytes()));
        QVERIFY(store.setStorePassword(
            EntryStoreFile::password(m_windows->session().currentAccount, m_windows->session().entryKey),
            KdfCost::minimal()));
        QVERIFY(store.appendRecord(QList<QByteArray>(stored.begin(), stored.end())));
        QVERIFY(store.closeStore());
    }
    // Set before the click, because the message is answered while click() is still running.
    m_messages->answer = answer;
    auto w = openWindow();
    setHidden(*w, false);

    click(*w, ReadButton);

    QCOMPARE(m_messages->messages.size(), 1);
    QVERIFY2(m_messages->messages.first().text.startsWith(u"第1行“密码”的内容超过可保存的长度"_s),
             qPrintable(m_messages->messages.first().text));
    const EntryTable& table = *w->table();
    // Going on brings the row in with the password cut to 256 bytes and counts as a read.
    // Cancelling brings in nothing, so the button stays usable for another try.
    if (answer == 1) {
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.cellText(1, EntryTable::PasswordColumn), QByteArray(256, 'p'));
        QVERIFY(!child<QPushButton>(*w, ReadButton)->isEnabled());
    } else {
        QCOMPARE(table.rowCount(), 0);
        QVERIFY(child<QPushButton>(*w, ReadButton)->isEnabled());
    }
}

// Follows the read button through a read, a declined clear and a confirmed one: only the confirmed
// clear, which empties the table, makes a second read possible.
void TestMainWindow::secondReadOnlyAfterConfirmedClear() {
    QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey,
                                    storedEntries()) == StoreError::None);
    auto w = openWindow();
    QPushButton* read = child<QPushButton>(*w, ReadButton);
    read->click();
    QCOMPARE(w->table()->rowCount(), 2);

    // Answer 2 is "取消", so the rows and the disabled read button must stay as they are.
    m_messages->answer = 2;
    click(*w, ClearButton);
    QCOMPARE(m_messages->messages.size(), 1);
    const MessageRequest asked = m_messages->messages.first();
    // The whole question stands in the title and the text is empty, so presenters that choose by a
    // part of the text do not match this message.
    QCOMPARE(asked.title, u"提示:确定删除所有？如果删掉了，又后悔了，\r\n请重新读取，不要点击保存"_s);
    QCOMPARE(asked.text, QString());
    QCOMPARE(asked.buttons, (QStringList{u"确认"_s, u"取消"_s}));
    QCOMPARE(w->table()->rowCount(), 2);
    QVERIFY(!read->isEnabled());

    m_messages->answer = 1;
    click(*w, ClearButton);
    QCOMPARE(w->table()->rowCount(), 0);
    QVERIFY(read->isEnabled());

    read->click();
    QCOMPARE(w->table()->rowCount(), 2);
}

void TestMainWindow::unreadableStore_data() {
    QTest::addColumn<bool>("otherKey"); // else: the file is damaged
    QTest::newRow("damaged") << false;
    QTest::newRow("sealed with another key") << true;
}

// Both causes must look the same to the user: one message, no rows and an untouched file.
void TestMainWindow::unreadableStore() {
    QFETCH(bool, otherKey);
    QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey,
                                    storedEntries()) == StoreError::None);
    const QString path = m_login->storePath();
    if (otherKey) {
        // The key is swapped in the session before the window opens, so the window reads with one
        // that the store was not sealed with.
        SecretBytes stranger(std::size_t(32));
        stranger.data()[0] = 1;
        m_windows->session().entryKey = stranger;
    } else {
        QByteArray bytes = fileBytes(path);
        // Flips a single bit in the middle of the file and keeps its length, so only a check of
        // the contents can notice it.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x40);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Taken after the damage, since the point is that the read does not write.
    const QByteArray before = fileBytes(path);
    auto w = openWindow();

    click(*w, ReadButton);

    QCOMPARE(m_messages->messages.size(), 1);
    const MessageRequest shown = m_messages->messages.first();
    QCOMPARE(shown.title, u"提示 :"_s);
    QCOMPARE(shown.buttons, QStringList{u"确认"_s});
    QVERIFY2(shown.text.contains(u"无法打开"_s), qPrintable(shown.text));
    QCOMPARE(w->table()->rowCount(), 0);
    QCOMPARE(fileBytes(path), before);
    // Nothing came in, so reading again cannot double rows.
    QVERIFY(child<QPushButton>(*w, ReadButton)->isEnabled());
}

// Only the digits 0 to 9 in first place are refused. A digit further on, an empty category and the
// full-width "５" pass.
void TestMainWindow::saveRefusesDigitCategories_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("refused");
    QTest::newRow("0") << u"0邮箱"_s << true;
    QTest::newRow("9") << u"9games"_s << true;
    QTest::newRow("single 5") << u"5"_s << true;
    QTest::newRow("digit further on") << u"a5"_s << false;
    QTest::newRow("empty") << u""_s << false;
    QTest::newRow("full-width digit") << u"５号"_s << false;
}

void TestMainWindow::saveRefusesDigitCategories() {
    QFETCH(QString, category);
    QFETCH(bool, refused);
    const QString path = m_login->storePath();
    const QByteArray before = fileBytes(path);
    auto w = openWindow();
    setHidden(*w, false);
    click(*w, NewButton);
    // Two rows, with the category under test in the second, so a check that looked only at the
    // first row would miss it.
    click(*w, NewButton);
    w->table()->setCellText(1, 2, "mail");
    w->table()->setCellText(2, 2, cp(category));
    // A category that passes leads to the save question, and declining it keeps the file as it
    // was. One message and unchanged bytes are therefore expected in both cases.
    m_messages->answer = 2; // decline the confirmation when it comes

    click(*w, SaveButton);

    QCOMPARE(m_messages->messages.size(), 1);
    const MessageRequest shown = m_messages->messages.first();
    if (refused) {
        QCOMPARE(shown.title, u"提示 :"_s);
        QCOMPARE(shown.text, u"账户类别开头不能有数字，否则排序时会出错。请更改一下名称"_s);
        QCOMPARE(shown.buttons, QStringList{u"确认"_s});
    } else {
        QCOMPARE(shown.title, u"提示"_s);
        QCOMPARE(shown.text, u"保存后会删除覆盖以前所有的内容，保存目前表内内容，是否保存？"_s);
        QCOMPARE(shown.buttons, (QStringList{u"确认保存"_s, u"取消保存"_s}));
    }
    QCOMPARE(fileBytes(path), before);
}

// The save question is confirmed, then the save fails because the existing store does not open
// with the session's key. The user gets a second message, and the row stays in the table to be
// saved later.
void TestMainWindow::failedSaveIsReported() {
    QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey,
                                    storedEntries()) == StoreError::None);
    const QString path = m_login->storePath();
    const QByteArray before = fileBytes(path);
    SecretBytes stranger(std::size_t(32));
    m_windows->session().entryKey = stranger;
    auto w = openWindow();
    setHidden(*w, false);
    // One row, so that the separate question about an empty table over stored rows has no reason
    // to come up.
    click(*w, NewButton);

    click(*w, SaveButton);

    QCOMPARE(m_messages->messages.size(), 2);
    const MessageRequest result = m_messages->messages.last();
    QCOMPARE(result.title, u"提示 :"_s);
    QVERIFY2(result.text.contains(u"保存失败"_s), qPrintable(result.text));
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(w->table()->rowCount(), 1);
}

// Sits in a writer's place and, at its commit, lets something happen first (as another program would).
class BeforeCommit : public AtomicFile::Sink {
public:
    BeforeCommit(std::unique_ptr<AtomicFile::Sink> real, std::function<void()> meanwhile)
        : m_real(std::move(real)), m_meanwhile(std::move(meanwhile)) {}
    // The data goes straight through to the real writer; only the commit is held up.
    StoreStatus write(QByteArrayView chunk) override { return m_real->write(chunk); }
    StoreStatus commit() override {
        // Runs when everything has been written and before the file is put in place, the latest
        // moment at which another program's change can still cross the save.
        m_meanwhile();
        return m_real->commit();
    }

private:
    std::unique_ptr<AtomicFile::Sink> m_real;
    std::function<void()> m_meanwhile;
};

void TestMainWindow::saveLosingToPasswordChange_data() {
    QTest::addColumn<QString>("choice");
    QTest::newRow("read what the file holds") << ReadDisk;
    QTest::newRow("cancelled") << CancelSave;
}

// The password changed in another program while the save was about to commit: the save writes nothing, says so,
// not "保存成功", keeps the table, and offers to read what the file holds now, under the new key.
void TestMainWindow::saveLosingToPasswordChange() {
    QFETCH(QString, choice);
    // A reference, so the key that the callback below puts into the session is also the one the
    // window finds there.
    Session& run = m_windows->session();
    const QString path = m_login->storePath();
    QCOMPARE(EntryStore::saveEntries(run.currentAccount, run.entryKey, storedEntries()), StoreError::None);
    auto w = openWindow();
    setHidden(*w, false);
    click(*w, ReadButton);
    click(*w, NewButton);
    w->table()->setCellText(w->table()->rowCount(), 2, "mine");
    // Two rows read and one typed, kept to show that the lost save takes nothing from the table.
    const EntryList table = w->table()->entries();

    bool changed = false;
    // The override sees each file that is written. Other targets, and writers asked for after the
    // change has happened, get their real sink back unaltered.
    AtomicFile::ScopedSinkOverride meanwhile(
        [&](const QString& target, std::unique_ptr<AtomicFile::Sink> real) -> std::unique_ptr<AtomicFile::Sink> {
            if (target != path || changed)
                return real;
            return std::make_unique<BeforeCommit>(std::move(real), [&] {
                // Marks the change as done, so it happens once only; the test later checks the
                // mark to be sure that the save reached its commit.
                changed = true;
                // Another program: this one has the store open for the save.
                QCOMPARE(QProcess::execute(QStringLiteral(CRASH_CHILD),
                                           {u"password"_s, m_dir->path(), QString::fromLatin1(run.currentAccount),
                                            u"login-pw"_s, u"login-pw-2"_s}),
                         0);
                // As the settings window hands the new key to the run.
                QVERIFY(AccountStore::verifyPassword(run.currentAccount, SecretBytes(QByteArrayView("login-pw-2")),
                                                     &run.entryKey));
            });
        });
    // Only the message about the changed password gets the chosen caption; the save question
    // before it is answered with its first button.
    ChoosingPresenter answers(u"登录密码在别处被修改"_s, choice);
    click(*w, SaveButton);

    QVERIFY(changed);
    // The save question and the failure, with no third message that claims success.
    QCOMPARE(answers.messages.size(), 2);
    const MessageRequest& told = answers.messages.last();
    QVERIFY2(told.text.startsWith(u"保存失败"_s), qPrintable(told.text));
    QCOMPARE(told.buttons, (QStringList{ReadDisk, CancelSave}));
    EntryList stored;
    // Loads with the session's new key and finds the old rows, so the password change went through
    // and the save did not write over it.
    QCOMPARE(EntryStore::loadEntries(run.currentAccount, run.entryKey, stored), StoreError::None);
    QCOMPARE(stored, storedEntries());
    // Reading puts the two stored rows below the three in the table, five in all; cancelling
    // leaves the three. Identities are left out, since rows that came from the file without one
    // get one in the table.
    QCOMPARE(withoutRowIds(w->table()->entries()), withoutRowIds(choice == ReadDisk ? table + storedEntries() : table));
}

// The store changed on disk between the window's read and its save: the save says so and offers to merge (the
// default), to write over it, to read what is there below the rows, or to stop; a file replaced by an identical
// copy asks nothing.
void TestMainWindow::storeChangedBehindTheWindow_data() {
    QTest::addColumn<DiskChange>("change");
    QTest::addColumn<QString>("choice");
    QTest::newRow("identical copy: no question") << DiskChange::IdenticalCopy << QString();
    QTest::newRow("another save, written over") << DiskChange::OtherSave << SaveOver;
    QTest::newRow("another save, read below the rows") << DiskChange::OtherSave << ReadDisk;
    QTest::newRow("another save, cancelled") << DiskChange::OtherSave << CancelSave;
    QTest::newRow("older copy put back, read below the rows") << DiskChange::OlderCopy << ReadDisk;
    QTest::newRow("deleted, written over") << DiskChange::Deleted << SaveOver;
    QTest::newRow("made while missing, read below the rows") << DiskChange::Made << ReadDisk;
    QTest::newRow("another save, merged") << DiskChange::OtherSave << Merge;
    QTest::newRow("made while missing, merged") << DiskChange::Made << Merge;
    QTest::newRow("deleted, nothing to merge") << DiskChange::Deleted << Merge;
}

void TestMainWindow::storeChangedBehindTheWindow() {
    QFETCH(DiskChange, change);
    QFETCH(QString, choice);
    Session& run = m_windows->session();
    const QString path = m_login->storePath();
    // The empty store from the login, taken before rows are saved, to be put back as the older
    // copy.
    const QByteArray older = fileBytes(path);
    QCOMPARE(EntryStore::saveEntries(run.currentAccount, run.entryKey, storedEntries()), StoreError::None);
    // Removed before the window reads, so the window remembers that there was no file.
    if (change == DiskChange::Made)
        QVERIFY(QFile::remove(path));
    auto w = openWindow();
    setHidden(*w, false);
    click(*w, ReadButton);
    click(*w, NewButton);
    // The new row is the last one: row 3 after the two stored rows, or row 1 when there was no
    // store to read.
    const int mine = w->table()->rowCount();
    w->table()->setCellText(mine, 2, "mine");
    const EntryList table = w->table()->entries();

    const EntryList theirs{entryOf({u"他的"_s, u"other-machine"_s})};
    // What reading the changed file would add to the table. It stays empty for the older copy,
    // which has no rows, and for the deleted file.
    EntryList onDisk;
    switch (change) {
    case DiskChange::IdenticalCopy: {
        const QByteArray bytes = fileBytes(path);
        // Removing and writing anew gives another file with the same bytes. No question is
        // expected, so the save must go by what the file holds and not by which file it is.
        QVERIFY(QFile::remove(path));
        writeAll(path, bytes);
        break;
    }
    case DiskChange::OtherSave:
    case DiskChange::Made:
        QCOMPARE(EntryStore::saveEntries(run.currentAccount, run.entryKey, theirs), StoreError::None);
        onDisk = theirs;
        break;
    case DiskChange::OlderCopy:
        writeAll(path, older);
        break;
    case DiskChange::Deleted:
        QVERIFY(QFile::remove(path));
        break;
    }
    // Empty when the store was deleted. Compared again after the choices that must not write.
    const QByteArray changed = fileBytes(path);
    // "改动过" occurs in the question about the changed file; the messages before and after it are
    // answered with their first button.
    ChoosingPresenter answers(u"改动过"_s, choice);

    click(*w, SaveButton);

    const MessageRequest& first = answers.messages.first();
    QCOMPARE(first.text, u"保存后会删除覆盖以前所有的内容，保存目前表内内容，是否保存？"_s);
    EntryList stored;
    QCOMPARE(EntryStore::loadEntries(run.currentAccount, run.entryKey, stored), StoreError::None);
    // Without a change to ask about there are only the save question and the success, and the
    // table is what the store holds.
    if (choice.isEmpty()) {
        QCOMPARE(answers.messages.size(), 2);
        QCOMPARE(answers.messages.last().text, u"保存成功"_s);
        QCOMPARE(stored, table);
        return;
    }
    const MessageRequest& asked = answers.messages[1];
    QCOMPARE(asked.title, u"提示"_s);
    QVERIFY2(asked.text.contains(u"改动过"_s), qPrintable(asked.text));
    QCOMPARE(asked.buttons, (QStringList{Merge, SaveOver, ReadDisk, CancelSave}));
    QCOMPARE(asked.defaultButton, 1);
    // With no file there is nothing to merge with, so a third message says that it is gone, no
    // file is made and the table keeps its rows.
    if (choice == Merge && change == DiskChange::Deleted) {
        QCOMPARE(answers.messages.size(), 3);
        QVERIFY2(answers.messages.last().text.contains(u"不在了"_s), qPrintable(answers.messages.last().text));
        QCOMPARE(fileBytes(path), changed);
        QCOMPARE(w->table()->entries(), table);
        return;
    }
    if (choice == Merge) {
        // The rows carry no identity, so the merge goes by the rows' cells and says so first: the rows read
        // before are gone from the file and untouched here, so they go; the new row and the file's stay.
        QCOMPARE(answers.messages.size(), 4);
        QVERIFY2(answers.messages[2].text.contains(u"按整行内容合并"_s), qPrintable(answers.messages[2].text));
        // The new row of the file is told with the save's success.
        QVERIFY2(answers.messages.last().text.startsWith(u"保存成功\r\n合并了数据文件中的改动：新增 1 行，"_s),
                 qPrintable(answers.messages.last().text));
        // The table's own new row comes first and the file's row after it. The same result is
        // expected when the file was made while missing, as the table then holds only the new row.
        const EntryList merged = withoutRowIds({table.last(), theirs.first()});
        QCOMPARE(withoutRowIds(stored), merged);
        QCOMPARE(withoutRowIds(w->table()->entries()), merged);
        // The last row came from the file without an identity, and the merge's save has given it
        // one.
        QCOMPARE(stored.last()[Field::RowId].size(), RowIdBytes);
        QVERIFY(!w->hasUnsavedChanges());
        // The merge is one undo step of the table: Ctrl+Z brings back the rows of before, Ctrl+Y the merged
        // ones; the store keeps the merged rows throughout.
        const EntryList mergedRows = w->table()->entries();
        const QByteArray mergedFile = fileBytes(path);
        // Keys reach the grid only in the active window and with the focus on it, so both are
        // arranged before the shortcuts are sent.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->grid()->setFocus();
        pressKeys(w->grid(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w->table()->entries(), table);
        // Undo takes the table away from what is stored, so it counts as unsaved; the redo below
        // brings it back to the saved state, without writing the file either time.
        QVERIFY(w->hasUnsavedChanges());
        pressKeys(w->grid(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(w->table()->entries(), mergedRows);
        QCOMPARE(fileBytes(path), mergedFile);
        QVERIFY(!w->hasUnsavedChanges());
        return;
    }
    if (choice == SaveOver) {
        QCOMPARE(answers.messages.size(), 3);
        QCOMPARE(answers.messages.last().text, u"保存成功"_s);
        QCOMPARE(stored, table);
        // What was written over is not lost: it is the newest version.
        EntryList kept;
        // A deleted store leaves nothing to keep. Otherwise the newest version comes first in the
        // list and holds the rows that were written over.
        if (change != DiskChange::Deleted) {
            QCOMPARE(StoreVersions::loadVersion(StoreVersions::versionsOf(run.currentAccount).first(),
                                                run.currentAccount, run.entryKey, kept),
                     StoreError::None);
            QCOMPARE(kept, onDisk);
        }
        return;
    }
    QCOMPARE(answers.messages.size(), 2);
    // Both reading and cancelling end this save without a write, so the file is still as the other
    // program left it.
    QCOMPARE(fileBytes(path), changed);
    if (choice == CancelSave) {
        QCOMPARE(w->table()->entries(), table);
        return;
    }
    // Read below the rows, as the read button reads; a save then writes the merged table without asking.
    QCOMPARE(withoutRowIds(w->table()->entries()), withoutRowIds(table + onDisk));
    // The numbers run on through the added rows: 3 and 1 give 4 after another save, 3 and none
    // give 3 for the older copy, 1 and 1 give 2 when the store was made while missing.
    QCOMPARE(column(*w->table(), 1).last(), QByteArray::number(table.size() + onDisk.size()));
    // The references to single messages taken above point into this list and must not be used from
    // here on.
    answers.messages.clear();
    click(*w, SaveButton);
    // No question about a changed file this time: the read has taken the file's present state as
    // the one to compare with.
    QCOMPARE(answers.messages.size(), 2);
    QCOMPARE(answers.messages.last().text, u"保存成功"_s);
    QCOMPARE(EntryStore::loadEntries(run.currentAccount, run.entryKey, stored), StoreError::None);
    QCOMPARE(withoutRowIds(stored), withoutRowIds(table + onDisk));
}

// Saving an empty table over a store that holds rows asks once more, naming how many; an empty store is
// emptied without that question.
void TestMainWindow::emptyTableOverStoredRows_data() {
    QTest::addColumn<int>("storedRows");
    QTest::addColumn<QString>("choice");
    QTest::newRow("two stored rows, emptied") << 2 << u"确认保存"_s;
    QTest::newRow("two stored rows, kept") << 2 << CancelSave;
    QTest::newRow("nothing stored") << 0 << CancelSave;
}

// Stores none or two rows, then saves from a window that has read nothing, so the table is empty
// while the store may not be.
void TestMainWindow::emptyTableOverStoredRows() {
    QFETCH(int, storedRows);
    QFETCH(QString, choice);
    Session& run = m_windows->session();
    QCOMPARE(EntryStore::saveEntries(run.currentAccount, run.entryKey, storedEntries().mid(0, storedRows)),
             StoreError::None);
    auto w = openWindow();
    setHidden(*w, false);
    // "条记录" picks out the question that names the number of stored rows; the ordinary save
    // question before it is confirmed.
    ChoosingPresenter answers(u"条记录"_s, choice);

    click(*w, SaveButton);

    EntryList stored;
    QCOMPARE(EntryStore::loadEntries(run.currentAccount, run.entryKey, stored), StoreError::None);
    // The cancelling answer in this data row is not used, because with nothing stored the second
    // question does not come and the save goes through.
    if (storedRows == 0) {
        QCOMPARE(answers.messages.size(), 2);
        QCOMPARE(answers.messages.last().text, u"保存成功"_s);
        return;
    }
    const MessageRequest& asked = answers.messages[1];
    QCOMPARE(asked.title, u"提示"_s);
    QVERIFY2(asked.text.contains(u"现有 2 条记录"_s), qPrintable(asked.text));
    QCOMPARE(asked.buttons, (QStringList{u"确认保存"_s, CancelSave}));
    if (choice == CancelSave) {
        QCOMPARE(answers.messages.size(), 2);
        QCOMPARE(stored, storedEntries());
        return;
    }
    // Save question, question about the stored rows, success.
    QCOMPARE(answers.messages.size(), 3);
    QVERIFY(stored.isEmpty());
    // The store is empty now, so the next empty save has nothing to ask about.
    answers.messages.clear();
    click(*w, SaveButton);
    QCOMPARE(answers.messages.size(), 2);
}

// Types the rows, saves, closes, logs in again and reads in a new window, so only what reached the
// disk can come back.
void TestMainWindow::saveLoginReadGivesSameBytes() {
    const EntryList typed = storedEntries();
    {
        auto w = openWindow();
        setHidden(*w, false);
        for (const Entry& e : typed) {
            click(*w, NewButton);
            const int row = w->table()->rowCount();
            // Typed through the grid's own editing path, as a user's text arrives.
            for (int c = 2; c <= 9; ++c)
                QVERIFY(w->table()->setData(w->table()->index(row - 1, c - 1),
                                            Codepage::toUnicode(e[GridColumns::fieldAt(c)]), Qt::EditRole));
        }
        click(*w, SaveButton);
        QCOMPARE(m_messages->messages.size(), 2);
        QCOMPARE(m_messages->messages.last().text, u"保存成功"_s);

        // A row added after the save is gone with the window, when the user says so.
        click(*w, NewButton);
        // Two rows were typed, so the new one is the third.
        w->table()->setCellText(3, 2, "unsaved");
        // Takes effect at the close question, where the second button leaves without saving.
        m_messages->answer = 2; // "不保存退出"
        QVERIFY(w->close());
        QCOMPARE(m_messages->messages.last().text, CloseQuestion);
    }
    // Gets the key anew from the password, so the read does not depend on the key the first window
    // worked with.
    m_login->again();
    auto w = openWindow();
    click(*w, ReadButton);
    setHidden(*w, false);
    // The typed rows have no identities while the saved ones do, so these are left out.
    QCOMPARE(withoutRowIds(w->table()->entries()), withoutRowIds(typed));
}

// A hidden password takes no typing: keys on it open no editor, and the real password shows again unchanged.
void TestMainWindow::typingOverMaskedPassword() {
    QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey,
                                    storedEntries()) == StoreError::None);
    auto w = openWindow();
    click(*w, ReadButton);
    EntryGrid& grid = *w->grid();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    grid.setFocus();
    // Row 1, column 4 in the table's own counting: the password.
    grid.setCurrentIndex(grid.model()->index(0, 3));
    // Keys go to whichever widget has the focus, as a keyboard's would. Had an editor opened, it
    // would have taken the focus and the rest of the word.
    for (const char c : QByteArrayView("typed"))
        QTest::keyClick(QApplication::focusWidget(), c);
    // The focus still on the grid means that no editor opened, and Return must not start one or
    // change the cell either.
    QCOMPARE(QApplication::focusWidget(), &grid);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(w->table()->cellText(1, 4), MaskText);

    setHidden(*w, false);
    QCOMPARE(w->table()->cellText(1, 4), cp(u"pw-一"));
    // Shown, the same keys do reach the cell.
    grid.setCurrentIndex(grid.model()->index(0, 3));
    for (const char c : QByteArrayView("typed"))
        QTest::keyClick(QApplication::focusWidget(), c);
    // This time an editor has opened and holds the focus, so Return goes to it and commits the
    // text.
    QVERIFY(QApplication::focusWidget() != &grid);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(w->table()->cellText(1, 4), QByteArray("typed")); // the editor commits from the event loop
}

// A read of more rows than the grid shows leaves the last one in view at once, in both display modes.
void TestMainWindow::readScrollsToTheLastRow_data() {
    QTest::addColumn<bool>("hidden");
    QTest::newRow("passwords shown") << false;
    QTest::newRow("passwords hidden") << true;
}

void TestMainWindow::readScrollsToTheLastRow() {
    QFETCH(bool, hidden);
    EntryList many;
    // Sixty short rows, well beyond what the grid shows at once.
    for (int i = 1; i <= 60; ++i)
        many.append(Entry{"c" + QByteArray::number(i), "a", "p", "", "", "", "", ""});
    QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey, many) ==
            StoreError::None);
    auto w = openWindow();
    setHidden(*w, hidden);
    EntryGrid& grid = *w->grid();

    click(*w, ReadButton);

    QCOMPARE(w->table()->rowCount(), 60);
    // Row 60 has index 59. The whole cell has to lie inside the viewport, so a last row cut off at
    // the edge would fail; there is no waiting, as the scroll belongs to the click.
    const QRect last = grid.visualRect(w->table()->index(59, 1));
    QVERIFY(grid.viewport()->rect().contains(last));
}

// A drag turns the selection of each row it passes over to the opposite, so the same drag twice
// ends where it began.
void TestMainWindow::dragGestureInverts() {
    auto w = openWindow();
    setHidden(*w, false);
    for (int i = 0; i < 6; ++i)
        click(*w, NewButton);
    EntryGrid& grid = *w->grid();
    QWidget* viewport = grid.viewport();
    // Presses on row 3, moves over 4 to 5 and lets go there, checking that the window counts as
    // dragging only between press and release.
    auto drag = [&] {
        QTest::mousePress(viewport, Qt::LeftButton, {}, cellCentre(grid, 3, 3));
        QVERIFY(w->isDragSelecting());
        QTest::mouseMove(viewport, cellCentre(grid, 4, 3));
        QTest::mouseMove(viewport, cellCentre(grid, 5, 3));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, cellCentre(grid, 5, 3));
        QVERIFY(!w->isDragSelecting());
        // Moving on without the button selects nothing more.
        QTest::mouseMove(viewport, cellCentre(grid, 6, 3));
    };
    drag();
    // The three rows dragged over are selected and row 6, passed after the release, is not. The
    // second drag unselects the same three.
    QCOMPARE(selectedRows(*w->table()), (QList<int>{3, 4, 5}));
    drag();
    QCOMPARE(selectedRows(*w->table()), QList<int>{});

    // A press on a selected row unselects it; a press off the rows starts no drag.
    w->table()->setRowSelected(2, true, false);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(grid, 2, 3));
    QCOMPARE(selectedRows(*w->table()), QList<int>{});
    // Row 0 is how the grid reports a press outside the rows.
    emit grid.rowPressed(0);
    QVERIFY(!w->isDragSelecting());
}

void TestMainWindow::rightClickThenDelete_data() {
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<SelectedBy>("selectedBy");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<QByteArray>>("left");
    // Rows the user selected stay selected, and "删除" takes them all.
    QTest::newRow("passwords shown, row 5 clicked")
        << false << SelectedBy::Click << QList<int>{2, 5} << QList<QByteArray>{"row1", "row3", "row4", "row6"};
    // While passwords are hidden the menu opens without "删除", and the rows stay.
    QTest::newRow("passwords hidden, row 5 clicked")
        << true << SelectedBy::Click << QList<int>{2, 5}
        << QList<QByteArray>{"row1", "row2", "row3", "row4", "row5", "row6"};
    // A row the program selected is no choice of the user's: the menu is the clicked row's.
    QTest::newRow("row 5 found by the search")
        << false << SelectedBy::Search << QList<int>{2} << QList<QByteArray>{"row1", "row3", "row4", "row5", "row6"};
    QTest::newRow("row 5 shown by the health report") << false << SelectedBy::HealthReport << QList<int>{2}
                                                      << QList<QByteArray>{"row1", "row3", "row4", "row5", "row6"};
}

// Selects row 5 in one of three ways, right-clicks row 2 and triggers the menu's first item. What
// is deleted depends on how row 5 came to be selected, although the selection looks the same each
// time.
void TestMainWindow::rightClickThenDelete() {
    QFETCH(bool, hidden);
    QFETCH(SelectedBy, selectedBy);
    QFETCH(QList<int>, selected);
    QFETCH(QList<QByteArray>, left);
    auto w = openWindow();
    setHidden(*w, false);
    EntryTable& table = *w->table();
    for (int i = 1; i <= 6; ++i) {
        click(*w, NewButton);
        table.setCellText(i, 3, "row" + QByteArray::number(i));
    }
    setHidden(*w, hidden);
    EntryGrid& grid = *w->grid();
    if (selectedBy == SelectedBy::Click) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 5, 3));
    } else if (selectedBy == SelectedBy::Search) {
        SearchPanel* panel = w->searchPanel();
        child<QLineEdit>(panel, u"编辑框EX1搜索框"_s)->setText(u"row5"_s);
        child<QPushButton>(panel, u"按钮EX1搜索"_s)->click();
    } else {
        // The way by which a row from the health report is brought up: the window selects it
        // without a click in the grid.
        w->showRow(5);
    }
    // The same starting point for each data row, so a later difference comes from who made the
    // selection.
    QCOMPARE(selectedRows(table), QList<int>{5});

    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cellCentre(grid, 2, 3));

    QCOMPARE(selectedRows(table), selected);
    QMenu* menu = w->popupMenu()->menu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QCOMPARE(w->popupMenu()->visibleItems().contains(u"删除"_s), !hidden);
    // The first action is "删除". It is triggered in the hidden case too, where it is not offered
    // and must leave the six rows alone.
    menu->actions().first()->trigger();
    menu->hide();
    QCOMPARE(column(table, 3), left);
    // After a deletion the row numbers are expected to run from 1 without gaps, whatever rows
    // went.
    QList<QByteArray> numbers;
    for (int i = 1; i <= left.size(); ++i)
        numbers.append(QByteArray::number(i));
    QCOMPARE(column(table, 1), numbers);
}

void TestMainWindow::rowMenuWhilePasswordsHidden_data() {
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QStringList>("offered");
    // A note that counts as holding a one-time code, because the recogniser put in by the test
    // looks for "otpauth".
    const QByteArray code = "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ";
    QTest::newRow("shown, no code") << false << QByteArray()
                                    << QStringList{u"删除"_s, u"生成密码"_s, u"备注…"_s, u"自动输入"_s};
    QTest::newRow("shown, a code") << false << code
                                   << QStringList{u"删除"_s, u"生成密码"_s, u"备注…"_s, u"复制动态码"_s, u"自动输入"_s};
    // Hidden: only what shows no password and changes none.
    QTest::newRow("hidden, no code") << true << QByteArray() << QStringList{u"备注…"_s, u"自动输入"_s};
    QTest::newRow("hidden, a code") << true << code << QStringList{u"备注…"_s, u"复制动态码"_s, u"自动输入"_s};
}

void TestMainWindow::rowMenuWhilePasswordsHidden() {
    QFETCH(bool, hidden);
    QFETCH(QByteArray, notes);
    QFETCH(QStringList, offered);
    auto w = openWindow();
    // Stands in for the real one-time codes: the first function tells whether a note holds a code,
    // the second hands one out. The fixed "123456" can be recognised on the clipboard later.
    w->setOneTimeCodes({[](QByteArrayView text) { return text.contains("otpauth"); },
                        [](QByteArrayView, SecretBytes& code, QString&) {
                            code = SecretBytes(QByteArrayView("123456"));
                            return true;
                        }});
    // Without this the window does not offer automatic typing, and "自动输入" is expected in each of
    // the lists.
    w->setAutoTypeOffered(true);
    EntryTable& table = *w->table();
    table.appendEntries({entryFrom({"mail", "alice", "pw-one"}), entryFrom({"bank", "bob", "pw-two"})});
    table.setNotes(2, notes);
    setHidden(*w, hidden);
    // The window only asks for notes, typing and the generator through signals that carry the row,
    // so the spies see the requests without other windows having to open.
    QSignalSpy notesAsked(w.get(), &MainWindow::notesRequested);
    QSignalSpy typingAsked(w.get(), &MainWindow::autoTypeRequested);
    QSignalSpy generatorAsked(w.get(), &MainWindow::generatorRequested);

    QTest::mouseClick(w->grid()->viewport(), Qt::RightButton, {}, cellCentre(*w->grid(), 2, 3));
    QMenu* menu = w->popupMenu()->menu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QCOMPARE(w->popupMenu()->visibleItems(), offered);
    menu->hide();

    // Items not offered do nothing when chosen; the offered ones each ask for their row ("删除" last).
    for (int item = 5; item >= 1; --item)
        w->popupMenu()->choose(item);
    // Items are numbered by the full list of five, not by what is offered: 1 deletes, 2 generates,
    // 3 asks for notes, 4 copies the code, 5 types. Hidden, 1 and 2 do nothing, so both rows
    // remain and no generator is asked for.
    QCOMPARE(table.rowCount(), hidden ? 2 : 1);
    QCOMPARE(generatorAsked.size(), hidden ? 0 : 1);
    QCOMPARE(notesAsked.size(), 1);
    QCOMPARE(notesAsked.first().first().toInt(), 2);
    QCOMPARE(typingAsked.size(), 1);
    QCOMPARE(typingAsked.first().first().toInt(), 2);
    if (!notes.isEmpty())
        QCOMPARE(QGuiApplication::clipboard()->text(), u"123456"_s);
    // Nothing of a password came to light: the cells still show the mask.
    if (hidden)
        for (int row = 1; row <= table.rowCount(); ++row)
            QCOMPARE(table.cellText(row, EntryTable::PasswordColumn), MaskText);
}

// Ctrl+Shift+V asks for typing with the grid's current row, selected or not, and only once the
// window has been told that typing is possible.
void TestMainWindow::autoTypeKeyTakesTheCurrentRow() {
    auto w = openWindow();
    EntryTable& table = *w->table();
    table.appendEntries({entryFrom({"mail", "alice", "pw-one"}), entryFrom({"bank", "bob", "pw-two"}),
                         entryFrom({"shop", "carol", "pw-three"})});
    QSignalSpy typingAsked(w.get(), &MainWindow::autoTypeRequested);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // Index 2 is row 3, the number that the signal is expected to carry.
    w->grid()->setCurrentIndex(table.index(2, 3));
    // Where the shell cannot type, the key asks nothing.
    QTest::keyClick(w->grid(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(typingAsked.size(), 0);
    w->setAutoTypeOffered(true);
    QTest::keyClick(w->grid(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(typingAsked.size(), 1);
    QCOMPARE(typingAsked.first().first().toInt(), 3);
}

void TestMainWindow::linkColumn_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: nothing
    QTest::addColumn<bool>("browser");   // whether something opens the address

    QTest::newRow("bare address") << 10 << u"www.example.com"_s << u"http://www.example.com"_s << true;
    QTest::newRow("https") << 10 << u"https://example.org/x"_s << u"https://example.org/x"_s << true;
    QTest::newRow("no browser to open it") << 10 << u"www.example.com"_s << u"http://www.example.com"_s << false;
    QTest::newRow("empty address still hints") << 10 << u""_s << QString() << true;
    // The path of a program still brings the hint, but nothing is handed to the opener.
    QTest::newRow("program opens nothing") << 10 << u"C:\\Windows\\system32\\cmd.exe"_s << QString() << true;
    // Column 9 holds the address as text; only a click on the link in column 10 opens it.
    QTest::newRow("address column itself") << 9 << u"www.example.com"_s << QString() << true;
}

void TestMainWindow::linkColumn() {
    QFETCH(int, column);
    QFETCH(QString, address);
    QFETCH(QString, opened);
    QFETCH(bool, browser);
    // The opener reads this flag when it is called, so it has to be set before the click.
    m_browserOpens = browser;
    auto w = openWindow();
    setHidden(*w, false);
    click(*w, NewButton);
    w->table()->setCellText(1, 9, cp(address));

    // Sends the grid's signal directly, which makes the test independent of where the column lies
    // on screen.
    emit w->grid()->cellClicked(1, column);

    if (column != 10) {
        QVERIFY(m_messages->messages.isEmpty());
        QVERIFY(m_opened.isEmpty());
        return;
    }
    // The hint comes with each click on the link, even for an empty address; a second message
    // follows only when nothing opened the address.
    QCOMPARE(m_messages->messages.size(), browser ? 1 : 2);
    const MessageRequest hint = m_messages->messages.first();
    QCOMPARE(hint.title, u"提示 :"_s);
    QCOMPARE(hint.text, u"如果打不开网址，请检查网址是否错误"_s);
    QCOMPARE(hint.buttons, QStringList{u"确定"_s});
    QCOMPARE(hint.defaultButton, 1);
    // The hint closes by itself after a second, unlike the failure below, whose 0 means that it
    // waits for the user.
    QCOMPARE(hint.autoCloseMs, 1000);
    if (opened.isEmpty())
        QVERIFY(m_opened.isEmpty());
    else
        QCOMPARE(m_opened, QList<QUrl>{QUrl(opened)});
    if (!browser) {
        // Nothing opened it: said so, naming the address, and the box stays until the user has read it.
        const MessageRequest failed = m_messages->messages.last();
        QCOMPARE(failed.title, u"提示 :"_s);
        QVERIFY2(failed.text.startsWith(u"打不开网址：http://www.example.com\n"_s), qPrintable(failed.text));
        QCOMPARE(failed.buttons, QStringList{u"确认"_s});
        QCOMPARE(failed.autoCloseMs, 0);
    }
}

void TestMainWindow::doubleClickCopies_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("copied"); // empty: nothing copied, no balloon
    QTest::addColumn<bool>("secret");

    QTest::newRow("account") << 3 << u"张三abc"_s << false << u"张三abc"_s << false;
    QTest::newRow("shown password") << 4 << u"pw😀"_s << false << u"pw😀"_s << true;
    // Copying from a masked cell gives the mask and not the password, so the clipboard text is not
    // marked as secret.
    QTest::newRow("masked password") << 4 << u"pw😀"_s << true << u"***********"_s << false;
    // A text with a space in it is not copied.
    QTest::newRow("text with a space") << 3 << u"a b"_s << false << QString() << false;
    QTest::newRow("empty cell") << 5 << u""_s << false << QString() << false;
}

void TestMainWindow::doubleClickCopies() {
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, hidden);
    QFETCH(QString, copied);
    QFETCH(bool, secret);
    auto w = openWindow();
    setHidden(*w, false);
    click(*w, NewButton);
    // Set while passwords are shown and hidden afterwards, so the masked case has a real password
    // behind the mask.
    w->table()->setCellText(1, column, cp(text));
    setHidden(*w, hidden);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text beforehand makes "nothing copied" visible as the clipboard staying as it was.
    clipboard->setText(u"before"_s);
    EntryGrid& grid = *w->grid();
    const QPoint at = cellCentre(grid, 1, column);
    // The balloon is placed by the real pointer, whose position the last check reads, so the
    // pointer is put over the cell first.
    QCursor::setPos(grid.viewport()->mapToGlobal(at));

    // What the pointer sends for a double-click: a click, then the second press as a double-click, released.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, at);

    QLabel* note = w->balloonTip()->shownNote();
    if (copied.isEmpty()) {
        QCOMPARE(clipboard->text(), u"before"_s);
        QVERIFY(!note);
        return;
    }
    QCOMPARE(clipboard->text(), copied);
    // This format asks clipboard managers that honour it not to keep the text in their history. It
    // must be there for a shown password and absent for ordinary texts.
    QCOMPARE(clipboard->mimeData()->hasFormat(u"x-kde-passwordManagerHint"_s), secret);
    QVERIFY(note);
    QCOMPARE(note->text(), u"已复制到剪贴板"_s);
    QCOMPARE(note->pos(), QCursor::pos() + QPoint(5, 0));
}

// Only title button 1 leads to the settings; another number asks for nothing.
void TestMainWindow::titleBarButtonOpensSettings() {
    auto w = openWindow();
    QSignalSpy asked(w.get(), &MainWindow::settingsRequested);
    emit w->frame()->titleButtonClicked(2);
    QCOMPARE(asked.size(), 0);
    emit w->frame()->titleButtonClicked(1);
    QCOMPARE(asked.size(), 1);
}

void TestMainWindow::undoKeysTakeBackTheTablesChanges_data() {
    QTest::addColumn<TableChange>("change");
    // Whether passwords are hidden while the change is made. The changes that can be made in that
    // state must come back with the real passwords, not with the mask.
    QTest::addColumn<bool>("hidden");
    QTest::newRow("删除选中行") << TableChange::PressDelete << false;
    QTest::newRow("the row menu's 删除") << TableChange::RowMenu << false;
    QTest::newRow("清除所有") << TableChange::ClearAll << false;
    QTest::newRow("清除所有, passwords hidden") << TableChange::ClearAll << true;
    QTest::newRow("读取 below the rows") << TableChange::Read << false;
    QTest::newRow("导入账号密码") << TableChange::Import << true;
    QTest::newRow("a version read below the rows") << TableChange::VersionRead << false;
    QTest::newRow("新建表") << TableChange::NewRow << false;
    QTest::newRow("a generated password") << TableChange::Generated << false;
    QTest::newRow("a generated password, passwords hidden") << TableChange::Generated << true;
    QTest::newRow("a typed cell") << TableChange::Typed << false;
    QTest::newRow("重新排序") << TableChange::Sort << true;
}

// Ctrl+Z takes the change back, Ctrl+Y and Ctrl+Shift+Z make it again, the real passwords with their rows,
// and the store on disk is never touched.
void TestMainWindow::undoKeysTakeBackTheTablesChanges() {
    // One test for ten kinds of change: record the rows before and after, then go back, forward,
    // back and forward again by the keys, comparing whole rows with their identities each time.
    QFETCH(TableChange, change);
    QFETCH(bool, hidden);
    // No category starts with a digit, since sorting would be refused, and the rows are not in
    // sorted order, so the sort has something to change.
    const EntryList stored{entryFrom({"bank", "u1", "pw-1"}), entryFrom({cp(u"游戏"), "u2", cp(u"密码二")}),
                           entryFrom({"Apple", "u3", "pw-3"}), entryFrom({cp(u"邮箱"), "u4", "pw-4"})};
    QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey, stored) ==
            StoreError::None);
    const QByteArray storeBytes = fileBytes(m_login->storePath());
    const QString importPath = m_dir->filePath(u"import.txt"_s);
    // One line of the text format with "--" between the texts: category, account and password, the
    // rest empty.
    writeAll(importPath, "imported--iu--ipw--" + QByteArray(10, '-'));
    // Answers the file dialog that the import opens with this path.
    DialogAnswer dialog(importPath);
    auto w = openWindow();
    EntryTable& table = *w->table();
    EntryGrid& grid = *w->grid();
    QPushButton* readButton = child<QPushButton>(*w, ReadButton);
    // For the read itself the table starts empty, because the read button works only once and has
    // to be left for the change under test.
    if (change != TableChange::Read)
        click(*w, ReadButton);
    setHidden(*w, false);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    grid.setFocus();
    const EntryList before = table.entries();
    // Whether reading is possible belongs to the state that undo restores, so it is noted along
    // with the rows.
    const bool readUsableBefore = readButton->isEnabled();

    switch (change) {
    case TableChange::PressDelete:
        table.setRowSelected(2, true, false);
        table.setRowSelected(4, true, false);
        click(*w, DeleteButton);
        break;
    case TableChange::RowMenu:
        emit grid.rowRightClicked(3);
        // Item 1 of the row menu is "删除", acting here on the right-clicked row 3.
        w->popupMenu()->choose(1);
        w->popupMenu()->menu()->hide();
        break;
    case TableChange::ClearAll:
        setHidden(*w, hidden);
        click(*w, ClearButton);
        break;
    case TableChange::Read:
        click(*w, ReadButton);
        break;
    case TableChange::Import:
        setHidden(*w, hidden);
        click(*w, u"按钮EX1导入账号密码"_s);
        break;
    case TableChange::VersionRead:
        // The way a kept version's rows are added below the present ones; the row is made up here,
        // so no version file is needed.
        QVERIFY(w->readRows({entryFrom({"kept", "v", "vpw"})}));
        break;
    case TableChange::NewRow:
        click(*w, NewButton);
        break;
    case TableChange::Generated:
        setHidden(*w, hidden);
        w->usePassword(2, "Gen-erated-7");
        break;
    case TableChange::Typed:
        QVERIFY(table.setData(table.index(1, 2), u"typed-user"_s, Qt::EditRole));
        break;
    case TableChange::Sort:
        setHidden(*w, hidden);
        click(*w, u"按钮EX1重新排序"_s);
        break;
    }
    const EntryList after = table.entries();
    // Guards the rest: a change that did nothing would make the undo comparisons below pass
    // without proving anything.
    QVERIFY(after != before);
    const bool readUsableAfter = readButton->isEnabled();

    // The change may have moved the focus to a button or left it in the grid. The keys go to
    // whatever has it, since the shortcuts have to work from there.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    pressKeys(focus, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(table.entries(), before);
    // Taking back a clear brings the rows and with them the disabled read button; taking back a
    // read enables it again. Otherwise a second read could double the rows.
    QCOMPARE(readButton->isEnabled(), readUsableBefore);
    pressKeys(focus, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(table.entries(), after);
    QCOMPARE(readButton->isEnabled(), readUsableAfter);
    pressKeys(focus, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(table.entries(), before);
    // Ctrl+Shift+Z has to do the same as Ctrl+Y, so one step is undone once more and made again
    // with the other keys.
    pressKeys(focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(table.entries(), after);
    QCOMPARE(fileBytes(m_login->storePath()), storeBytes);
}

// A save keeps the steps: what was saved can still be taken back, and the table then differs from the store.
void TestMainWindow::historyOutlivesASave() {
    QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey,
                                    storedEntries()) == StoreError::None);
    auto w = openWindow();
    click(*w, ReadButton);
    setHidden(*w, false);
    w->table()->setRowSelected(1, true, true);
    click(*w, DeleteButton);
    // Saves one of the two rows, so the store and the state before the deletion now differ.
    click(*w, SaveButton);
    QCOMPARE(m_messages->messages.last().text, u"保存成功"_s);
    QVERIFY(!w->hasUnsavedChanges());
    QVERIFY(w->history()->canUndo());
    w->history()->undo();
    QCOMPARE(withoutRowIds(w->table()->entries()), withoutRowIds(storedEntries()));
    // Undoing past the save brings back a row that the store no longer holds, so the window must
    // count as unsaved again.
    QVERIFY(w->hasUnsavedChanges());
}

void TestMainWindow::undoMemoryBoundIsToldOnce_data() {
    QTest::addColumn<QByteArray>("bound"); // 撤销内存上限 in M配置.ini
    QTest::addColumn<bool>("kept");
    QTest::newRow("1 MiB") << QByteArray("1") << false;
    QTest::newRow("unset: a quarter of the machine's memory") << QByteArray() << true;
    // A setting that is no number, or a negative one, is treated like an unset one and does not
    // switch undo off.
    QTest::newRow("not a number: the machine's") << cp(u"一") << true;
    QTest::newRow("negative: the machine's") << QByteArray("-1") << true;
}

// The clear of rows larger than the undo's bound cannot be undone and says so, once for every later step the
// bound refuses; under the machine's bound it undoes as ever.
void TestMainWindow::undoMemoryBoundIsToldOnce() {
    QFETCH(QByteArray, bound);
    QFETCH(bool, kept);
    // Written before the window opens, so that the window starts with this bound.
    if (!bound.isEmpty())
        QVERIFY(SettingsFile::writeValue(SettingsFile::undoMemoryKey(), bound));
    // 1.5 MiB of notes.
    EntryList stored;
    // 1536 rows with 1024 bytes of notes each are 1,572,864 bytes, half as much again as the 1 MiB
    // bound.
    for (int r = 0; r < 1536; ++r) {
        Entry e = entryFrom({"bank", "u" + QByteArray::number(r), "pw"});
        e[Field::Notes] = QByteArray(1024, 'n');
        stored.append(e);
    }
    QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey, stored) ==
            StoreError::None);
    auto w = openWindow();
    // Counts the messages about the bound among those recorded so far. The list is not cleared
    // between rounds, so the number is a total.
    const auto boundMessages = [this] {
        qsizetype told = 0;
        for (const MessageRequest& message : m_messages->messages)
            told += message.text.contains(u"撤销的上限（1 MB），无法撤销"_s);
        return told;
    };
    // The second round repeats a clear that the bound refuses again. The count staying at 1 shows
    // that the user is told once and not at each refusal.
    for (int round = 0; round < 2; ++round) {
        click(*w, ReadButton);
        QTRY_COMPARE(w->table()->rowCount(), int(stored.size()));
        click(*w, ClearButton);
        QCOMPARE(w->table()->rowCount(), 0);
        QCOMPARE(boundMessages(), kept ? 0 : 1);
    }
    QCOMPARE(w->history()->canUndo(), kept);
    // With nothing to undo, the call is harmless and the table stays empty. Under the machine's
    // bound it takes back the last clear and the rows return.
    w->history()->undo();
    QCOMPARE(w->table()->rowCount(), kept ? int(stored.size()) : 0);
    if (kept)
        QCOMPARE(withoutRowIds(w->table()->entries()), withoutRowIds(stored));
}

void TestMainWindow::closeAsksWhenRowsAreUnsaved_data() {
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<QString>("choice");     // the close question's answer
    QTest::addColumn<QString>("saveAnswer"); // the save's own question's answer
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("changedOnDisk"); // saved again elsewhere after the read: the save merges
    // With nothing changed since the read, the window closes at once and the answers in this row
    // are not asked for.
    QTest::newRow("nothing unsaved: no question") << false << QString() << QString() << true << false << false;
    QTest::newRow("保存并退出") << true << u"保存并退出"_s << u"确认保存"_s << true << true << false;
    // Declining the save's own question also stops the closing; otherwise the user would lose the
    // rows by taking back a save.
    QTest::newRow("保存并退出, the save declined")
        << true << u"保存并退出"_s << u"取消保存"_s << false << false << false;
    QTest::newRow("保存并退出, the save merged") << true << u"保存并退出"_s << u"确认保存"_s << true << true << true;
    QTest::newRow("不保存退出") << true << u"不保存退出"_s << QString() << true << false << false;
    QTest::newRow("取消") << true << u"取消"_s << QString() << false << false << false;
}

void TestMainWindow::closeAsksWhenRowsAreUnsaved() {
    QFETCH(bool, unsaved);
    QFETCH(QString, choice);
    QFETCH(QString, saveAnswer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    QFETCH(bool, changedOnDisk);
    QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey,
                                    storedEntries()) == StoreError::None);
    auto w = openWindow();
    click(*w, ReadButton);
    // Edits the account in row 1, a column that can be typed in while passwords are hidden.
    if (unsaved) {
        // Passwords stay hidden: the close's save needs no unmasking, the rows hold the real ones.
        QVERIFY(w->table()->setData(w->table()->index(0, 2), u"renamed"_s, Qt::EditRole));
    }
    // Saves the same rows once more from outside the window. The file now differs from the one
    // that was read, so the save has a change to deal with, although the rows are the same.
    if (changedOnDisk)
        QVERIFY(EntryStore::saveEntries(m_windows->session().currentAccount, m_windows->session().entryKey,
                                        storedEntries()) == StoreError::None);
    // Taken after the outside save, so that a difference later on comes from the window's own
    // save.
    const QByteArray storeBytes = fileBytes(m_login->storePath());
    const EntryList rows = w->table()->entries();
    // The merge question of the changed file is not listed here and gets its first button, which
    // is the merge.
    AnsweringPresenter answers({{CloseQuestion, choice}, {SaveQuestion, saveAnswer}});

    // close() tells whether the window really closed; a cancelled question or a declined save
    // makes it false.
    QCOMPARE(w->close(), closed);

    QCOMPARE(w->isVisible(), !closed);
    if (unsaved) {
        QVERIFY(!answers.messages.isEmpty());
        const MessageRequest& question = answers.messages.first();
        QCOMPARE(question.title, u"提示"_s);
        QCOMPARE(question.text, CloseQuestion);
        QCOMPARE(question.buttons, (QStringList{u"保存并退出"_s, u"不保存退出"_s, u"取消"_s}));
    } else {
        QVERIFY(answers.messages.isEmpty());
    }
    if (choice == u"保存并退出"_s)
        QVERIFY(answers.messages.size() >= 2 && answers.messages[1].text.contains(SaveQuestion));
    // The file may differ only if the window saved, so leaving without saving and cancelling are
    // both checked here.
    QCOMPARE(fileBytes(m_login->storePath()) != storeBytes, saved);
    if (saved) {
        EntryList inStore;
        QCOMPARE(EntryStore::loadEntries(m_windows->session().currentAccount, m_windows->session().entryKey, inStore),
                 StoreError::None);
        // After a merge the identities in the store may differ from those the table had before, so
        // they are left out for that case and compared otherwise.
        QCOMPARE(changedOnDisk ? withoutRowIds(inStore) : inStore, changedOnDisk ? withoutRowIds(rows) : rows);
    }
    if (changedOnDisk)
        QVERIFY(answers.messages.last().text.startsWith(u"保存成功\r\n合并了数据文件中的改动"_s));
    // Kept open, the window keeps its rows; closed, they are gone.
    QCOMPARE(w->table()->entries(), closed ? EntryList() : rows);
}

void TestMainWindow::digitCategoryRefusalShowsItsRow_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("rows");
    // In ascending order, because the test takes the first one as the row that the refusal must
    // show.
    QTest::addColumn<QList<int>>("digitRows");
    QTest::newRow("save, row 2 of 3") << SaveButton << 3 << QList<int>{2};
    QTest::newRow("save, rows 35 and 38 of 40") << SaveButton << 40 << QList<int>{35, 38};
    QTest::newRow("sort, row 3 of 3") << u"按钮EX1重新排序"_s << 3 << QList<int>{3};
    QTest::newRow("sort, rows 36 and 12 of 40") << u"按钮EX1重新排序"_s << 40 << QList<int>{12, 36};
}

// The first row whose category starts with a digit is selected alone and in view when the refusal shows; its
// text and button stay, and nothing is saved or sorted.
void TestMainWindow::digitCategoryRefusalShowsItsRow() {
    QFETCH(QString, button);
    QFETCH(int, rows);
    QFETCH(QList<int>, digitRows);
    auto w = openWindow();
    setHidden(*w, false);
    EntryTable& table = *w->table();
    EntryGrid& grid = *w->grid();
    QStringList sites{u"163.com"_s, u"12306.cn"_s, u"192.168.1.1"_s};
    for (int r = 1; r <= rows; ++r) {
        click(*w, NewButton);
        table.setCellText(r, 2, digitRows.contains(r) ? cp(sites[r % 3]) : "site" + QByteArray::number(r));
    }
    // Another row is selected and the grid scrolled to the top beforehand, so "selected alone" and
    // "in view" must both come from the refusal. With 40 rows, row 35 is out of sight until then.
    table.setRowSelected(1, true, false);
    grid.scrollToTop();
    const EntryList before = table.entries();
    const QByteArray storeBytes = fileBytes(m_login->storePath());
    AnsweringPresenter answers({});
    QList<int> selectedAtMessage;
    bool inView = false;
    // Looks at the selection and the scroll position while the message is up, because the user
    // needs to see the row then and not only after closing the box.
    answers.onMessage = [&](const MessageRequest&) {
        selectedAtMessage = selectedRows(table);
        inView = !selectedAtMessage.isEmpty() &&
                 grid.viewport()->rect().contains(grid.visualRect(table.index(selectedAtMessage.first() - 1, 1)));
    };

    click(*w, button);

    QCOMPARE(answers.messages.size(), 1);
    QCOMPARE(answers.messages.first().title, u"提示 :"_s);
    QCOMPARE(answers.messages.first().text, DigitRefusal);
    QCOMPARE(answers.messages.first().buttons, QStringList{u"确认"_s});
    // Where two rows offend, only the first is selected, and row 1 from before is not.
    QCOMPARE(selectedAtMessage, QList<int>{digitRows.first()});
    QVERIFY(inView);
    QCOMPARE(table.entries(), before);
    QCOMPARE(fileBytes(m_login->storePath()), storeBytes);
}

// Widgets need a full QApplication, which this main creates. The moc output follows because the
// test class is declared in this source file.
QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
