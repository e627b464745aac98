/*
 * Drives the kit's windows as a user would and checks what they show and return, from message
 * boxes and title bars to the entry grid, file dialogs and the busy bar. Modal calls block, so a
 * test that has to act inside one first starts a polling timer; it fires in the nested event loop,
 * finds the active modal widget, copies what it needs into the test's locals and closes the
 * widget. The blocking call then returns and the assertions run on those locals. Tests with a
 * _data partner run once for each row. The grid tests share one rig that turns grid signals into a
 * text log, which is compared with the expected sequence.
 */
#include "TestSupport.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/EntryTableDelegate.h"
#include "kit/BalloonTip.h"
#include "kit/BusyWork.h"
#include "kit/FileDialogs.h"
#include "kit/MessageBoxEx.h"
#include "kit/PasswordPrompt.h"
#include "kit/PopupMenu.h"
#include "kit/QtTranslations.h"
#include "kit/SkinnedWindow.h"
#include "kit/WindowEffect.h"
#include "kit/WindowFrame.h"
#include "text/Codepage.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Shows the real message box and, once it is up, hands it to act; returns the box's result, or -1 when the
// box was still open five seconds after act (it is closed then, so that a fault fails instead of hanging).
int runBox(const MessageRequest& request, const std::function<void(QDialog*)>& act) {
    // The timer has to run before showMessage is called, since that call does not return until the
    // box is closed.
    QTimer poll;
    poll.setInterval(5);
    bool acted = false;
    bool forced = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The box may not exist or be visible on the first ticks; they do nothing and the next
        // tick looks again.
        if (acted || !box || !box->isVisible())
            return;
        // Set before act runs, so that no later tick can act on the box a second time.
        acted = true;
        // With the box as context object the shot is dropped if the box is destroyed first, so the
        // captured pointer is not used after that.
        QTimer::singleShot(5000, box, [&forced, box] {
            forced = true;
            box->reject();
        });
        act(box);
    });
    poll.start();
    // Blocks until act, or the five-second shot, has closed the box.
    const int result = showMessage(request);
    // A rejected box answers 0, which is a valid result of several tests, so a forced close needs
    // a value of its own.
    return forced ? -1 : result;
}

// Captions in button order, found by the object names MessageButton1, MessageButton2 and so on.
// The search ends at the first number without a button, so a box with none gives an empty list.
QStringList captionsOf(QDialog* box) {
    QStringList captions;
    for (int i = 1;; ++i) {
        auto* button = box->findChild<QPushButton*>(u"MessageButton%1"_s.arg(i));
        if (!button)
            return captions;
        captions.append(button->text());
    }
}

// Whether the window's one-pixel edge, below its title bar, is drawn in the bar's colour all round.
bool edgeDrawn(QWidget* window) {
    // The window is rendered into an image and the points are taken from that image's size: for
    // 400 x 200 they are (0, 100), (399, 100), (200, 199) and the two bottom corners (0, 199) and
    // (399, 199). The top edge is left out because the title bar covers it.
    const QImage image = window->grab().toImage();
    const QColor bar = WindowFrame::barColour();
    const int w = image.width(), h = image.height();
    for (const QPoint& at :
         {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, h - 1), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        if (image.pixelColor(at) != bar)
            return false;
    return image.pixelColor(2, h / 2) != bar; // an edge, not a filled window
}

// Event filter that swallows mouse releases, so the watched widget never sees them, and notes that
// it did. The test can thus tell a release that was lost on purpose from one that was never sent.
struct ReleaseEater : QObject {
    bool eaten = false;
    // Returning true stops the event here; false lets it go on to the widget.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        eaten = true;
        return true;
    }
};

// A grid of six rows in a window of its own, with every grid event written to a log, and a second window
// elsewhere on the screen where the pointer can be released.
struct GridRig {
    // The grid takes the addresses of table and top, which are declared before it and so are
    // already constructed here.
    GridRig() : grid(new EntryGrid(&table, &top)) {
        auto* layout = new QVBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid);
        // The two windows do not overlap: the first ends at y 370 and the second starts at 420, so
        // a release in the second lies outside the grid.
        top.setGeometry(10, 10, 1060, 360);
        other.setGeometry(10, 420, 200, 100);
        // Rows and columns of the table count from 1; column 2 of row 3, for example, gets the
        // text with a 3 at its end.
        for (int i = 1; i <= 6; ++i) {
            table.appendRow();
            table.setCellText(i, 2, cp(u"类别") + QByteArray::number(i));
        }
        // The log lines written here are the very strings that gridGestures_data expects, so a
        // changed wording has to be changed in both places.
        QObject::connect(grid, &GridView::rowPressed, [this](int r) { log << u"pressed %1"_s.arg(r); });
        QObject::connect(grid, &GridView::rowEntered, [this](int r) { log << u"entered %1"_s.arg(r); });
        QObject::connect(grid, &GridView::buttonReleased, [this] { log << u"released"_s; });
        QObject::connect(grid, &GridView::cellClicked,
                         [this](int r, int c) { log << u"clicked %1 %2"_s.arg(r).arg(c); });
        QObject::connect(grid, &GridView::cellDoubleClicked,
                         [this](int r, int c) { log << u"double %1 %2"_s.arg(r).arg(c); });
        QObject::connect(grid, &GridView::rowRightClicked, [this](int r) { log << u"right %1"_s.arg(r); });
        top.show();
        other.show();
    }
    // An item view makes its editors children of the viewport. Visibility is checked too, since a
    // closed editor may linger hidden until it is deleted.
    bool editing() const {
        const auto editors = grid->viewport()->findChildren<QLineEdit*>();
        return std::any_of(editors.begin(), editors.end(), [](QLineEdit* e) { return e->isVisible(); });
    }
    // Positions and events are reliable only once both windows are exposed; tests call this before
    // they send input or grab an image.
    bool ready() { return QTest::qWaitForWindowExposed(&top) && QTest::qWaitForWindowExposed(&other); }
    // Window coordinates of a cell's centre; row 0 is the empty space below the last row.
    QPoint cellPoint(int row, int column = 2) const {
        // Rows are 30 pixels high: row 3 gives y = 2 * 30 + 15 = 75. Row 0 with six rows gives 6 *
        // 30 + 40 = 220, below the last row's end at 180.
        const int y = row == 0 ? table.rowCount() * 30 + 40 : (row - 1) * 30 + 15;
        // The header counts columns from 0, hence the minus one.
        const int x = grid->columnViewportPosition(column - 1) + grid->columnWidth(column - 1) / 2;
        // Mapped to the top-level window because the tests send their mouse events to its QWindow,
        // not to the viewport.
        return grid->viewport()->mapTo(&top, QPoint(x, y));
    }

    QWidget top;
    QWidget other;
    EntryTable table;
    EntryGrid* grid;
    QStringList log;
};

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase before the others. A
// slot named with _data fills the table from which the slot of the same name fetches its rows.
class TestWindowKit : public QObject {
    Q_OBJECT
private slots:
    // Points the home folder at an empty temporary one before a dialog is opened, so that
    // fileDialogAnswers can prove nothing was written there. The translations are loaded here as
    // well, because the file dialog tests compare Qt's own texts in Chinese.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // A set XDG_CONFIG_HOME would take precedence over HOME, and settings would then be
        // written outside the folder being watched.
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(loadQtTranslations(*QCoreApplication::instance()));
    }
    void busyWorkKeepsTheWindowAlive();

    void messageBoxAnswers_data();
    void messageBoxAnswers();
    void questionNamesItsAnswer_data();
    void questionNamesItsAnswer();
    void messageBoxShowsTitleLines();
    void messageBoxShowsTheWholeTitle_data();
    void messageBoxShowsTheWholeTitle();
    void kitWindowsHaveAnEdge_data();
    void kitWindowsHaveAnEdge();
    void messageBoxCountsDown_data();
    void messageBoxCountsDown();

    void effectKeepsEventsFlowing_data();
    void effectKeepsEventsFlowing();
    void effectSurvivesItsWindowGoing();
    void effectWithoutDuration();

    void frameTitleButtonsAndClose();
    void framePointerEvents();
    void frameDragMovesWindow();

    void gridGestures_data();
    void gridGestures();
    void gridPaintsModelSelection();
    void gridTypesInPlace();
    void gridTypingStopsAtTheFieldWidth();
    void gridEnsureRowVisible();
    void gridShowsWholeRowNumbers_data();
    void gridShowsWholeRowNumbers();

    void fileDialogAnswers_data();
    void fileDialogShowsChineseAndWholeDates();
    void fileDialogAnswers();

    void popupMenuChooses();
    void balloonTipShowsAndGoes();

private:
    // Lives as long as the test object. A test that needs an effect to take time sets its own
    // duration with a ScopedOverride, which ends with that test.
    NoWindowEffects m_noEffects;
    QTemporaryDir m_home; // the user's home folder, which the kit leaves as it found it
};

// The action is either one mouse or window action ("click 3", "close", "bar close") or a list of
// keys separated by spaces. Buttons count from 1: a default of 0 means none, and a result of 0
// means the box was closed without a button.
void TestWindowKit::messageBoxAnswers_data() {
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<int>("result");

    const QStringList three{u"是"_s, u"否"_s, u"取消"_s};
    // An empty button list still yields a box with one button, captioned by the kit.
    QTest::newRow("kit's own button") << QStringList() << 0 << u"click 1"_s << QStringList{u"确定"_s} << 1;
    QTest::newRow("third of three") << three << 0 << u"click 3"_s << three << 3;
    QTest::newRow("first of three") << three << 2 << u"click 1"_s << three << 1;
    QTest::newRow("enter presses the default") << three << 2 << u"enter"_s << three << 2;
    QTest::newRow("escape") << three << 1 << u"escape"_s << three << 0;
    QTest::newRow("closed by the window") << three << 1 << u"close"_s << three << 0;
    QTest::newRow("closed by the bar's button") << three << 1 << u"bar close"_s << three << 0;
    // The trailing escape is a fallback: if enter failed to close the box, escape closes it with 0
    // and the row fails at once instead of waiting for the forced close.
    QTest::newRow("enter without a default presses the first") << three << 0 << u"enter escape"_s << three << 1;
    QTest::newRow("enter after a tab presses the next") << three << 0 << u"tab enter escape"_s << three << 2;
    // The default is button 2 and has the focus, so one tab reaches button 3 and enter presses
    // that one.
    QTest::newRow("enter after a tab from the default") << three << 2 << u"tab enter escape"_s << three << 3;
    QTest::newRow("keypad enter") << three << 3 << u"keypad escape"_s << three << 3;
    QTest::newRow("enter on a lone button") << QStringList{u"确认"_s} << 0 << u"enter"_s << QStringList{u"确认"_s} << 1;
    QTest::newRow("enter on the kit's button") << QStringList() << 0 << u"enter"_s << QStringList{u"确定"_s} << 1;
    // There is no button 7, so the box behaves as it does without a default and enter presses the
    // first.
    QTest::newRow("default out of range") << three << 7 << u"enter escape"_s << three << 1;
}

void TestWindowKit::messageBoxAnswers() {
    QFETCH(QStringList, buttons);
    QFETCH(int, defaultButton);
    QFETCH(QString, action);
    QFETCH(QStringList, captions);
    QFETCH(int, result);

    QStringList shown;
    // The last 0 is the auto-close time: this box does not count down and waits for the action.
    const int answer = runBox({u"提示 :"_s, u"正文"_s, buttons, defaultButton, 0}, [&](QDialog* box) {
        // Read before acting, since the action closes the box.
        shown = captionsOf(box);
        // The button number starts at index 6: "click 3" gives "3", hence MessageButton3.
        if (action.startsWith(u"click"_s))
            QTest::mouseClick(box->findChild<QPushButton*>(u"MessageButton"_s + action.mid(6)), Qt::LeftButton);
        else if (action == u"close"_s)
            box->close();
        else if (action == u"bar close"_s)
            QTest::mouseClick(box->findChild<QToolButton*>(u"窗口EX1关闭"_s), Qt::LeftButton);
        // Runs for mouse actions too, but none of their words is a key name, so nothing is sent.
        // Escape is skipped once the box is hidden, which lets "enter escape" keep the result of
        // enter.
        for (const QString& key : action.split(u' ')) {
            if (key == u"enter"_s)
                QTest::keyClick(box, Qt::Key_Return);
            else if (key == u"keypad"_s)
                QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
            else if (key == u"tab"_s) {
                // The focus moves, and the button it reaches becomes the default, only in the active window.
                QVERIFY(QTest::qWaitForWindowActive(box));
                // Sent to the focused widget, because Tab moves the focus on from there.
                QTest::keyClick(box->focusWidget(), Qt::Key_Tab);
            } else if (key == u"escape"_s && box->isVisible())
                QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    QCOMPARE(shown, captions);
    QCOMPARE(answer, result);
}

// A question's buttons reach the box as captions in their order, its default as that button's place, and the
// place pressed comes back as that button's answer.
void TestWindowKit::questionNamesItsAnswer_data() {
    QTest::addColumn<QString>("defaultAnswer"); // empty: none
    QTest::addColumn<int>("pressed");           // the place the box answers with
    QTest::addColumn<int>("defaultButton");     // the place the box is asked to make the default
    QTest::addColumn<QString>("answer");        // empty: none
    // Answers with 1, so the first reply comes back; without a default the box is asked for place
    // 0.
    QTest::newRow("first, no default") << QString() << 1 << 0 << u"yes"_s;
    QTest::newRow("last, default in the middle") << u"no"_s << 3 << 2 << u"later"_s;
    QTest::newRow("default last") << u"later"_s << 2 << 3 << u"no"_s;
    QTest::newRow("closed otherwise") << u"yes"_s << 0 << 1 << QString();
    // A place beyond the three buttons must give no reply rather than read past the end of the
    // list.
    QTest::newRow("past the last button") << QString() << 4 << 0 << QString();
}

// Checks the template that maps enum values to button places and back. No real box is involved:
// the recorder keeps the request and returns the place set in its answer field.
void TestWindowKit::questionNamesItsAnswer() {
    QFETCH(QString, defaultAnswer);
    QFETCH(int, pressed);
    QFETCH(int, defaultButton);
    QFETCH(QString, answer);
    // An enum local to the test, which shows that the template works with a caller's own type.
    enum class Reply { Yes, No, Later };
    const QList<std::pair<Reply, QString>> names{
        {Reply::Yes, u"yes"_s}, {Reply::No, u"no"_s}, {Reply::Later, u"later"_s}};
    // Turns a name from the data table into a reply. The empty name matches no entry and so
    // becomes "none", both for the default and for the expected answer.
    const auto named = [&](const QString& name) -> std::optional<Reply> {
        for (const auto& [reply, itsName] : names)
            if (itsName == name)
                return reply;
        return std::nullopt;
    };

    MessageRecorder recorder;
    recorder.answer = pressed;
    // With "no" as the default, No is second in the list, so the request must carry defaultButton
    // 2; a pressed place of 3 then returns Later.
    const std::optional<Reply> given = MessageBoxEx<Reply>(
        u"提示"_s, u"正文"_s, {{Reply::Yes, u"是"_s}, {Reply::No, u"否"_s}, {Reply::Later, u"稍后"_s}},
        named(defaultAnswer), 1500);
    // Checked before first() is called, which must not be used on an empty list.
    QCOMPARE(recorder.messages.size(), 1);
    const MessageRequest& asked = recorder.messages.first();
    QCOMPARE(asked.title, u"提示"_s);
    QCOMPARE(asked.text, u"正文"_s);
    QCOMPARE(asked.buttons, (QStringList{u"是"_s, u"否"_s, u"稍后"_s}));
    QCOMPARE(asked.defaultButton, defaultButton);
    QCOMPARE(asked.autoCloseMs, 1500);
    QCOMPARE(given, named(answer));
}

// Follows a two-line title into the three places where it could appear: the window title keeps it
// unchanged, the bar shows it with plain line feeds, and the labels must not repeat it.
void TestWindowKit::messageBoxShowsTitleLines() {
    const QString title = u"告警 :\r\n第二行"_s;
    QString windowTitle, barTitle, shownText;
    QStringList labels;
    bool modal = false, frameless = false, barAboveText = false;
    runBox({title, u"密码或账户错误"_s, {u"确认"_s}, 0, 0}, [&](QDialog* box) {
        windowTitle = box->windowTitle();
        // Skinned like the kit's windows: no system frame (so no second title and no minimise or maximise
        // button under a window manager), the kit's bar with the title and a close button.
        frameless = box->windowFlags().testFlag(Qt::FramelessWindowHint);
        // The bar may be missing, so the uses of it below are guarded and a missing bar fails the
        // comparisons instead of crashing.
        const auto* bar = box->findChild<WindowFrame*>(u"窗口EX1"_s);
        barTitle = bar ? bar->accessibleName() : QString();
        const auto* text = box->findChild<QLabel*>(u"MessageText"_s);
        shownText = text->text();
        // Two title lines need more height than the designed one-line bar, so the bar has to be
        // strictly higher than TitleBarHeight and still end above the text.
        barAboveText = bar && bar->geometry().bottom() < text->geometry().top() &&
                       bar->height() > SkinnedWindow::TitleBarHeight && bar->findChild<QToolButton*>(u"窗口EX1关闭"_s);
        for (const QLabel* label : box->findChildren<QLabel*>())
            labels << label->text();
        modal = box->isModal();
        box->accept();
    });
    QCOMPARE(windowTitle, title);
    QVERIFY(frameless);
    QCOMPARE(barTitle, u"告警 :\n第二行"_s);
    QVERIFY(barAboveText);
    QCOMPARE(shownText, u"密码或账户错误"_s);
    QCOMPARE(labels, QStringList{u"密码或账户错误"_s}); // the title is not shown a second time
    QVERIFY(modal);
}

// The second column says whether the title is too long for the designed box, which must then
// become larger.
void TestWindowKit::messageBoxShowsTheWholeTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("grows");
    QTest::newRow("short title keeps the designed box") << u"提示 :"_s << false;
    QTest::newRow("two lines keep the designed box") << u"告警 :\r\n第二行"_s << false;
    QTest::newRow("clear-all question") << u"提示:确定删除所有？如果删掉了，又后悔了，\r\n请重新读取，不要点击保存"_s
                                        << true;
    // Five characters repeated 60 times make 300, meant to exceed the screen's width on a single
    // line.
    QTest::newRow("wider than the screen wraps") << u"很长的标题"_s.repeated(60) << true;
    // There is no space to break at, so the title can be shown whole only if it wraps inside the
    // word.
    QTest::newRow("a long word wraps") << u"x"_s.repeated(400) << true;
}

// Short titles must leave the designed size untouched. For long ones the test works out how many
// lines the text needs at the bar's real width and font and demands at least that much height.
void TestWindowKit::messageBoxShowsTheWholeTitle() {
    QFETCH(QString, title);
    QFETCH(bool, grows);
    QRect box, bar, close;
    // QFontMetrics has no default constructor, so it starts with the application's font and is
    // replaced by the frame's own inside the box.
    QFontMetrics metrics(QApplication::font());
    runBox({title, u"正文"_s, {u"确认"_s, u"取消"_s}, 0, 0}, [&](QDialog* dialog) {
        box = dialog->geometry();
        const auto* frame = dialog->findChild<WindowFrame*>(u"窗口EX1"_s);
        bar = frame->geometry();
        close = dialog->findChild<QToolButton*>(u"窗口EX1关闭"_s)->geometry();
        metrics = frame->fontMetrics();
        dialog->reject();
    });
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    QVERIFY(box.width() <= screenWidth);
    if (!grows) {
        QCOMPARE(box.width(), 244);
        // The one-line bar grows by one font height for each line break: a title with a single
        // "\r\n" adds exactly one.
        QCOMPARE(bar.height(), SkinnedWindow::TitleBarHeight + int(title.count(u'\n')) * metrics.height());
        return;
    }
    // Left of the close button, after the bar's margin: each line fits there, or the bar has room for the
    // lines it wraps into.
    const int room = close.left() - 2 * 8;
    int lines = 0;
    for (const QString& line : title.split(u"\r\n"_s)) {
        const int advance = metrics.horizontalAdvance(line);
        // Division rounded up: with 200 pixels of room, an advance of 450 gives (450 + 199) / 200
        // = 3 lines, and one of exactly 200 gives 1.
        lines += (advance + room - 1) / room;
        // Wrapping is accepted only in a box that already has the full screen width; a narrower
        // box should have grown instead, so there every line must fit as it stands.
        if (box.width() < screenWidth)
            QVERIFY2(advance <= room, qPrintable(line));
    }
    // The first line is already part of TitleBarHeight, so only the further ones add height. This
    // is a lower bound: breaking at words may take more lines than the division gives.
    QVERIFY2(bar.height() >= SkinnedWindow::TitleBarHeight + (lines - 1) * metrics.height(),
             qPrintable(u"%1 lines in a bar %2 high"_s.arg(lines).arg(bar.height())));
    // The bar must not fill the whole box, or the text and the buttons would have no space left.
    QVERIFY(box.height() > bar.height());
}

void TestWindowKit::kitWindowsHaveAnEdge_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("kit window") << u"window"_s;
    QTest::newRow("message box") << u"message"_s;
    QTest::newRow("password question") << u"password"_s;
}

// Grabs three kinds of window and tests the edge pixels. It also makes sure that the edge takes
// nothing from the content: sizes, control positions, pointer hits and the accessibility tree stay
// as they would be without it.
void TestWindowKit::kitWindowsHaveAnEdge() {
    QFETCH(QString, window);
    bool edge = false;
    QSize size;
    if (window == u"window"_s) {
        SkinnedWindow skinned(u"主窗口"_s, QSize(400, 200), {u"设置"_s});
        auto* control = new QLineEdit(&skinned); // a control reaching to the window's edges
        control->setGeometry(0, 100, 400, 100);
        skinned.show();
        QVERIFY(QTest::qWaitForWindowExposed(&skinned));
        edge = edgeDrawn(&skinned);
        size = skinned.size();
        // The edge is drawn over the control; it neither moves nor shrinks it, although the
        // control covers the border pixels.
        QCOMPARE(control->geometry(), QRect(0, 100, 400, 100));
        // The edge is no control: the pointer reaches the control beneath it, a screen reader does not see it.
        QCOMPARE(skinned.childAt(0, 150), control);
        QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(&skinned);
        QCOMPARE(seen->childCount(), 2); // the title bar and the box
        for (int i = 0; i < seen->childCount(); ++i)
            QVERIFY(seen->child(i)->object() == control || seen->child(i)->object() == skinned.frame());
        QCOMPARE(size, QSize(400, 200));
    } else {
        // Size of the same message box taken on a run without a grab, to compare with the run
        // below.
        QSize unchanged;
        runBox({u"提示 :"_s, u"正文"_s, {u"确认"_s}, 0, 0}, [&](QDialog* box) {
            unchanged = box->size();
            box->reject();
        });
        // runBox can only drive showMessage, while this branch also opens the password question,
        // so it polls for the modal widget itself.
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Taken while the box is still up; the rejection that follows ends the blocking call
            // below.
            edge = edgeDrawn(box);
            size = box->size();
            box->reject();
        });
        poll.start();
        if (window == u"message"_s) {
            MessageBoxEx(u"提示 :"_s, u"正文"_s, {u"确认"_s});
            QCOMPARE(size, unchanged);
        } else {
            // A rejected question returns no password.
            QVERIFY(!askPassword(u"提示 :"_s, u"请输入密码"_s));
        }
    }
    QVERIFY(edge);
}

// The caption shows the remaining time in seconds rounded up: 2100 ms starts at 3 and passes 2 and
// 1, 900 ms shows just 1.
void TestWindowKit::messageBoxCountsDown_data() {
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("autoCloseMs");
    QTest::addColumn<QStringList>("watchedCaptions"); // of the default button, or of button 1 without one
    QTest::addColumn<int>("result");

    QTest::newRow("second of two") << QStringList{u"是"_s, u"否"_s} << 2 << 2100
                                   << QStringList{u"否  (3秒)"_s, u"否  (2秒)"_s, u"否  (1秒)"_s} << 2;
    QTest::newRow("kit's own button") << QStringList() << 1 << 900 << QStringList{u"确定  (1秒)"_s} << 1;
    // Without a default there is nothing to press when time runs out: the caption stays unchanged
    // and the box closes with 0.
    QTest::newRow("no default button") << QStringList{u"确认"_s} << 0 << 400 << QStringList{u"确认"_s} << 0;
}

// Nobody presses anything here; the box has to close itself. A sampling timer records the captions
// meanwhile and keeps the default button's apart from the others'.
void TestWindowKit::messageBoxCountsDown() {
    QFETCH(QStringList, buttons);
    QFETCH(int, defaultButton);
    QFETCH(int, autoCloseMs);
    QFETCH(QStringList, watchedCaptions);
    QFETCH(int, result);

    QStringList seen;
    QStringList othersSeen;
    QTimer sample;
    sample.setInterval(10);
    // Without a default, button 1 is watched instead, to prove that its caption does not change.
    const QString watched = u"MessageButton%1"_s.arg(qMax(defaultButton, 1));
    connect(&sample, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            QStringList& into = button->objectName() == watched ? seen : othersSeen;
            // Samples come every 10 ms, so a caption is added only when it differs from the last
            // one; the list then holds the sequence of changes and not hundreds of repeats.
            if (into.isEmpty() || into.last() != button->text())
                into.append(button->text());
        }
    });
    sample.start();
    QElapsedTimer clock;
    clock.start();
    const int answer = showMessage({u"提示 :"_s, u"登录成功"_s, buttons, defaultButton, autoCloseMs});
    // The 20 ms leave room for a timer that fires slightly early.
    QVERIFY(clock.elapsed() >= autoCloseMs - 20);
    QCOMPARE(seen, watchedCaptions);
    // Only the default button counts down.
    for (const QString& caption : std::as_const(othersSeen))
        QVERIFY2(!caption.contains(u"秒"_s), qPrintable(caption));
    QCOMPARE(answer, result);
}

// Runs effects 4, 5 and 6 in both directions.
void TestWindowKit::effectKeepsEventsFlowing_data() {
    QTest::addColumn<int>("effect");
    QTest::addColumn<bool>("opening");
    for (int effect : {4, 5, 6}) {
        QTest::addRow("%d opening", effect) << effect << true;
        QTest::addRow("%d closing", effect) << effect << false;
    }
}

// Plays an effect of 80 ms and checks that the event loop kept running meanwhile, and that the
// window ends visible, opaque and where it was.
void TestWindowKit::effectKeepsEventsFlowing() {
    QFETCH(int, effect);
    QFETCH(bool, opening);

    SkinnedWindow window(u"效果"_s, QSize(200, 120));
    window.move(100, 100);
    // The direction is not a parameter: a window that is already visible gets the closing effect,
    // a hidden one the opening effect.
    if (!opening) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // Counts turns of the event loop; it can rise during the effect only if the effect lets events
    // through.
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start();

    // Replaces the test program's zero duration until the end of this function, so that the effect
    // has time to run.
    const ScopedOverride duration(&setWindowEffectDuration, 80);
    QElapsedTimer clock;
    clock.start();
    playWindowEffect(&window, effect);
    QVERIFY(clock.elapsed() >= 70);
    // A loaded machine may starve the timer; one tick already shows the loop ran, which a blocking effect
    // never lets happen.
    QVERIFY2(ticks >= 1, "timers must keep firing while the effect plays");
    // Holds for closing as well: the effect itself does not hide the window, that is left to its
    // caller.
    QVERIFY(window.isVisible());
    if (opening) {
        QCOMPARE(window.windowOpacity(), 1.0);
        QCOMPARE(window.pos(), QPoint(100, 100));
    } else {
        // A window that stays after its closing effect gets its look back.
        QTRY_COMPARE(window.windowOpacity(), 1.0);
        QCOMPARE(window.pos(), QPoint(100, 100));
    }
}

// The window is deleted in the middle of its own effect, as can happen when an event handler
// closes it. The call has to notice this and return without touching the window again.
void TestWindowKit::effectSurvivesItsWindowGoing() {
    auto* window = new SkinnedWindow(u"效果"_s, QSize(200, 120));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QPointer<QWidget> guard(window);
    // Fires after 20 ms inside the effect's event loop, long before the 2000 ms are over.
    QTimer::singleShot(20, window, [window] { delete window; });
    const ScopedOverride duration(&setWindowEffectDuration, 2000);
    QElapsedTimer clock;
    clock.start();
    playWindowEffect(window, 5);
    QVERIFY(!guard);
    // Well below the 2000 ms duration, so the effect ended because the window went and did not run
    // its full time.
    QVERIFY(clock.elapsed() < 1500);
}

void TestWindowKit::effectWithoutDuration() {
    SkinnedWindow window(u"效果"_s, QSize(200, 120));
    // An unknown number must leave the window alone, so it is still hidden afterwards.
    playWindowEffect(&window, 7); // not one of the kit's effects
    QVERIFY(!window.isVisible());
    playWindowEffect(&window, 4); // the test program's duration: 0
    QVERIFY(window.isVisible());
    QCOMPARE(window.windowOpacity(), 1.0);
}

// Covers the frameless window's fixed size, the place of its bar, the numbered title buttons and
// the close button.
void TestWindowKit::frameTitleButtonsAndClose() {
    SkinnedWindow window(u"主窗口"_s, QSize(400, 200), {u"设置"_s, u"帮助"_s});
    QCOMPARE(window.windowTitle(), u"主窗口"_s);
    QVERIFY(window.isWindow() && !window.parentWidget() && !window.isModal());
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(window.minimumSize(), QSize(400, 200));
    QCOMPARE(window.maximumSize(), QSize(400, 200));

    auto* control = new QLineEdit(&window); // made after the frame, reaching into the title bar
    control->setGeometry(0, 0, 120, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WindowFrame* frame = window.findChild<WindowFrame*>(u"窗口EX1"_s);
    QVERIFY(frame && frame == window.frame());
    QCOMPARE(frame->geometry(), QRect(0, 0, 400, SkinnedWindow::TitleBarHeight));
    QCOMPARE(window.childAt(5, 5)->window(), &window);
    // The line edit also covers (5, 5) and was created later, which would normally put it on top.
    // The bar or one of its children must still be found there, or the title buttons could be
    // hidden by a control.
    QVERIFY(window.childAt(5, 5) == frame || frame->isAncestorOf(window.childAt(5, 5)));

    QSignalSpy clicks(frame, &WindowFrame::titleButtonClicked);
    auto* second = window.findChild<QToolButton*>(u"窗口EX1按钮2"_s);
    auto* first = window.findChild<QToolButton*>(u"窗口EX1按钮1"_s);
    QVERIFY(first && second);
    QCOMPARE(first->text(), u"设置"_s);
    // Button 1 keeps its place beside the close button whatever buttons follow it.
    const QRect close = window.findChild<QToolButton*>(u"窗口EX1关闭"_s)->geometry();
    // QRect::right() is the last pixel inside the rectangle, so one is added to reach the
    // neighbour's left edge. The buttons run leftwards from the close button: close, 1, 2.
    QCOMPARE(first->geometry().right() + 1, close.left());
    QCOMPARE(second->geometry().right() + 1, first->geometry().left());
    QVERIFY(!window.findChild<QToolButton*>(u"窗口EX1按钮3"_s));
    // Clicked in reverse order, so that the signal's argument is shown to be the button's number
    // and not a running count.
    QTest::mouseClick(second, Qt::LeftButton);
    QTest::mouseClick(first, Qt::LeftButton);
    QCOMPARE(clicks.size(), 2);
    QCOMPARE(clicks.at(0).at(0).toInt(), 2);
    QCOMPARE(clicks.at(1).at(0).toInt(), 1);

    QTest::mouseClick(window.findChild<QToolButton*>(u"窗口EX1关闭"_s), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QCOMPARE(clicks.size(), 2); // close is not a numbered button
}

// The frame reports the pointer entering and leaving the window as a whole; moving between the
// client area, a control and the title bar must add no events.
void TestWindowKit::framePointerEvents() {
    SkinnedWindow window(u"指针"_s, QSize(300, 200));
    window.move(200, 200);
    auto* control = new QPushButton(u"按钮"_s, &window);
    control->setGeometry(50, 100, 100, 40);
    QStringList events;
    // The log uses "11" for entering and "12" for leaving.
    connect(window.frame(), &WindowFrame::pointerEntered, this, [&] { events << u"11"_s; });
    connect(window.frame(), &WindowFrame::pointerLeft, this, [&] { events << u"12"_s; });
    // Parks the pointer outside the window, which sits at (200, 200), so that showing it does not
    // already count as entering.
    QCursor::setPos(20, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto pointTo = [](QPoint global) {
        QCursor::setPos(global);
        QCoreApplication::processEvents();
    };
    pointTo(window.mapToGlobal(QPoint(250, 60))); // into the client area
    QTRY_COMPARE(events, QStringList{u"11"_s});
    pointTo(window.mapToGlobal(QPoint(100, 120))); // onto a control: still inside the window
    // No check follows these two moves directly; a false leave or enter would show up as extra
    // entries in the comparison after the pointer has gone out.
    pointTo(window.mapToGlobal(QPoint(100, 10)));  // onto the title bar
    // x = 400 lies beyond the window's width of 300.
    pointTo(window.mapToGlobal(QPoint(400, 60)));  // out
    QTRY_COMPARE(events, (QStringList{u"11"_s, u"12"_s}));
    pointTo(window.mapToGlobal(QPoint(150, 150)));
    QTRY_COMPARE(events, (QStringList{u"11"_s, u"12"_s, u"11"_s}));
}

// The pointer goes from (60, 10) to (100, 40) with the button held, a shift of (40, 30), so the
// window must go from (100, 100) to (140, 130).
void TestWindowKit::frameDragMovesWindow() {
    SkinnedWindow window(u"拖动"_s, QSize(300, 200), {u"设置"_s});
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mousePress(window.frame(), Qt::LeftButton, {}, QPoint(60, 10));
    QTest::mouseMove(window.frame(), QPoint(100, 40));
    QTest::mouseRelease(window.frame(), Qt::LeftButton, {}, QPoint(100, 40));
    QCOMPARE(window.pos(), QPoint(140, 130));
}

void TestWindowKit::gridGestures_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("log");

    // P<row> press, M<row> move with the button held, H<row> move without a button, R release where the
    // pointer is, O release over another window, L a release the grid never receives, D<row> double-click, C<row>
    // right-click, K<row>,<column> click a cell. Row 0 is the empty space below the rows. The pointer always arrives at
    // a row before it presses there, so a press first reports the row entered.
    QTest::newRow("drag over rows") << u"H3 P3 M4 M4 M5 R"_s
                                    << QStringList{u"entered 3"_s, u"pressed 3"_s, u"entered 4"_s, u"entered 5"_s,
                                                   u"released"_s};
    // Leaving the rows during a drag is reported as row 0, so the receiver learns that no row is
    // under the pointer.
    QTest::newRow("drag back and below the rows")
        << u"H5 P5 M4 M0 R"_s
        << QStringList{u"entered 5"_s, u"pressed 5"_s, u"entered 4"_s, u"entered 0"_s, u"released"_s};
    QTest::newRow("press off the rows") << u"H0 P0 R"_s << QStringList{u"entered 0"_s, u"pressed 0"_s, u"released"_s};
    QTest::newRow("release over another window")
        << u"H2 P2 M3 O"_s
        << QStringList{u"entered 2"_s, u"pressed 2"_s, u"entered 3"_s, u"entered 0"_s, u"released"_s};
    // A release that never reaches the grid (another program took the pointer, say) still ends the press.
    QTest::newRow("release lost on the way")
        << u"H2 P2 L"_s << QStringList{u"entered 2"_s, u"pressed 2"_s, u"released"_s};
    // The second H2 stays within the same row and is not reported; rows are logged when they
    // change.
    QTest::newRow("hovering") << u"H2 H2 H3 H1"_s << QStringList{u"entered 2"_s, u"entered 3"_s, u"entered 1"_s};
    QTest::newRow("click a link") << u"H3 K3,10"_s
                                  << QStringList{u"entered 3"_s, u"pressed 3"_s, u"clicked 3 10"_s, u"released"_s};
    // The second click of a double-click is the double-click alone: a link must not open twice.
    QTest::newRow("double-click") << u"H2 D2"_s << QStringList{u"entered 2"_s, u"pressed 2"_s,  u"clicked 2 2"_s,
                                                               u"released"_s,  u"double 2 2"_s, u"released"_s};
    // A right-click on the empty space gives no "right" event, just the row change to 0.
    QTest::newRow("right-click") << u"H4 C4 H0 C0"_s << QStringList{u"entered 4"_s, u"right 4"_s, u"entered 0"_s};
}

// Plays one script step by step against a fresh rig, sending the events to the native window so
// that they take the normal route to the grid.
void TestWindowKit::gridGestures() {
    QFETCH(QString, script);
    QFETCH(QStringList, log);

    GridRig rig;
    QVERIFY(rig.ready());
    QWindow* top = rig.top.windowHandle();
    // The pointer starts on row 6 and the log is then emptied. No script begins on that row, so
    // its first move is a change and gets reported.
    QPoint at = rig.cellPoint(6);
    QTest::mouseMove(top, at);
    rig.log.clear();
    for (const QString& step : script.split(u' ')) {
        const QChar action = step.at(0);
        // "K3,10" becomes row 3, column 10. A step without a column uses 2, and one without a
        // number gives row 0, which is not used for R, O and L.
        const QStringList numbers = step.mid(1).split(u',');
        const int row = numbers.value(0).toInt();
        const int column = numbers.size() > 1 ? numbers.value(1).toInt() : 2;
        // The three kinds of release keep the last position, since the pointer has not moved.
        if (action != u'R' && action != u'O' && action != u'L')
            at = rig.cellPoint(row, column);
        switch (action.unicode()) {
        case 'P':
            QTest::mousePress(top, Qt::LeftButton, {}, at);
            break;
        case 'M':
        case 'H':
            QTest::mouseMove(top, at);
            break;
        case 'R':
            QTest::mouseRelease(top, Qt::LeftButton, {}, at);
            break;
        case 'O':
            // The grid still holds the press when the button goes up here, so it must report both
            // the move off the rows and the release.
            QTest::mouseRelease(rig.other.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
            break;
        case 'L': {
            ReleaseEater eater;
            // The filter stays on the viewport until eater is destroyed at the end of this case,
            // so the wait below happens with the release still withheld.
            rig.grid->viewport()->installEventFilter(&eater);
            QTest::mouseRelease(top, Qt::LeftButton, {}, at);
            QVERIFY(eater.eaten);
            // The grid has to find out by itself that the button is up. value() gives an empty
            // string for an empty log, so the comparison is valid from the start.
            QTRY_COMPARE(rig.log.value(rig.log.size() - 1), u"released"_s);
            break;
        }
        case 'D':
            // Qt Test sends a complete click before the double-click itself, which is why the
            // expected log has a press, a click and a release ahead of "double".
            QTest::mouseDClick(top, Qt::LeftButton, {}, at);
            break;
        case 'C':
            QTest::mouseClick(top, Qt::RightButton, {}, at);
            break;
        case 'K':
            QTest::mouseClick(top, Qt::LeftButton, {}, at);
            break;
        }
    }
    // Waits for reports that arrive late, such as a release noticed by the grid's timer.
    QTRY_COMPARE_WITH_TIMEOUT(rig.log, log, 1000);
    // A release is reported once, not again by the check for a lost release: a check still running ticks
    // once more and adds nothing.
    if (auto* check = rig.grid->findChild<QTimer*>(u"releaseCheck"_s); check && check->isActive()) {
        QSignalSpy ticked(check, &QTimer::timeout);
        QVERIFY(ticked.wait(1000));
    }
    QCOMPARE(rig.log, log);
}

// Selection lives in the table, not in the view: rows are selected through the model and must then
// appear in the delegate's selection colour.
void TestWindowKit::gridPaintsModelSelection() {
    GridRig rig;
    QVERIFY(rig.ready());
    rig.table.setRowSelected(2, true, true);
    // With false as the last argument row 2 stays selected when row 5 is added, as the colours
    // below confirm.
    rig.table.setRowSelected(5, true, false);
    const QImage shot = rig.grid->viewport()->grab().toImage();
    const auto colourAt = [&](int row) {
        // The sample lies 40 pixels left of the cell's centre and 10 above it, still inside the
        // 30-pixel row. cellPoint gives window coordinates, so they are mapped back to the
        // viewport first.
        return shot.pixelColor(rig.grid->viewport()->mapFrom(&rig.top, rig.cellPoint(row)) + QPoint(-40, -10));
    };
    const QColor selected = EntryTableDelegate::selectedBackground();
    QCOMPARE(colourAt(2), selected);
    QCOMPARE(colourAt(5), selected);
    QVERIFY(colourAt(1) != selected);
    // Row 0 addresses the rows as a whole: row 2 loses its selection although it is not named.
    rig.table.setRowSelected(0, false, false);
    // Needs new grabs, since the earlier image does not change, and may need several until the
    // view has repainted.
    QTRY_VERIFY(rig.grid->viewport()->grab().toImage().pixelColor(
                    rig.grid->viewport()->mapFrom(&rig.top, rig.cellPoint(2)) + QPoint(-40, -10)) != selected);
}

// A click makes a cell current and typing then opens the editor in place; enter writes the text to
// the table. The row-number and link columns and a double-click must not open one.
void TestWindowKit::gridTypesInPlace() {
    GridRig rig;
    QVERIFY(rig.ready());
    // Keys go to the widget with the focus, and that needs an active window.
    rig.top.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.top));
    QWindow* top = rig.top.windowHandle();
    // Sends one key click per character to the window; the first one opens the editor and the rest
    // go into it.
    const auto type = [top](const char* keys) {
        for (const char* k = keys; *k; ++k)
            QTest::keyClick(top, *k);
    };
    QTest::mouseClick(top, Qt::LeftButton, {}, rig.cellPoint(2, 3));
    type("abc");
    QVERIFY(rig.editing());
    QTest::keyClick(top, Qt::Key_Return);
    QCOMPARE(rig.table.cellText(2, 3), QByteArray("abc"));

    // A double-click copies; it opens no editor.
    QTest::mouseDClick(top, Qt::LeftButton, {}, rig.cellPoint(4, 2));
    QVERIFY(!rig.editing());
    // The row-number and link columns take no typing.
    for (int column : {1, 10}) {
        QTest::mouseClick(top, Qt::LeftButton, {}, rig.cellPoint(3, column));
        type("x");
        QVERIFY(!rig.editing());
    }
    // The attempt to type left the row number as it was.
    QCOMPARE(rig.table.cellText(3, 1), QByteArray("3"));
}

// The editor takes no more than the store's field keeps, in code-page bytes: a Chinese character counts two.
void TestWindowKit::gridTypingStopsAtTheFieldWidth() {
    GridRig rig;
    QVERIFY(rig.ready());
    rig.top.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.top));
    // Model indexes count from 0, so this is row 2 of the table, the same cell that setCellText
    // and cellText address below.
    const QModelIndex password = rig.table.index(1, EntryTable::PasswordColumn - 1);
    const int width = rig.table.data(password, EntryTable::MaxBytesRole).toInt();
    QCOMPARE(width, 256);
    // Fills the field to one byte below its limit: 255 of 256.
    rig.table.setCellText(2, EntryTable::PasswordColumn, QByteArray(width - 1, 'p'));
    rig.grid->edit(password);
    auto* editor = rig.grid->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor && editor->isVisible());
    // Moves the cursor behind the text and drops any selection, so that the next key is added
    // instead of replacing the text.
    editor->end(false);
    QTest::keyClick(editor, 'q'); // the last byte that fits
    QTest::keyClick(editor, 'r');
    // 'q' filled the last byte and 'r' was refused. The text is plain ASCII here, so characters
    // and bytes are the same number.
    QCOMPARE(editor->text().size(), width);
    editor->backspace();
    editor->insert(u"汉"_s); // two bytes where one is left
    // After the backspace 255 bytes are used; two more would make 257, so the character is refused
    // completely and the length stays at 255.
    QCOMPARE(editor->text().size(), width - 1);
    editor->insert(u"x"_s);
    QTest::keyClick(editor, Qt::Key_Return); // commits on the next turn of the event loop
    QTRY_COMPARE(rig.table.cellText(2, EntryTable::PasswordColumn), QByteArray(width - 1, 'p') + 'x');
    // Text set from outside the editor is refused whole rather than cut.
    QVERIFY(!rig.table.setData(password, QString(width + 1, u'z'), Qt::EditRole));
    QCOMPARE(rig.table.cellText(2, EntryTable::PasswordColumn), QByteArray(width - 1, 'p') + 'x');
}

// With 6 + 40 = 46 rows the list is longer than the viewport. Row numbers outside 1 to 46 must be
// ignored without scrolling.
void TestWindowKit::gridEnsureRowVisible() {
    GridRig rig;
    for (int i = 0; i < 40; ++i)
        rig.table.appendRow();
    QVERIFY(rig.ready());
    QScrollBar* bar = rig.grid->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    for (int outside : {0, -1, 47, 1000}) {
        rig.grid->ensureRowVisible(outside);
        QCOMPARE(bar->value(), 0);
    }
    rig.grid->ensureRowVisible(46);
    QVERIFY(bar->value() > 0);
    // A point 5 pixels above the lower edge: scrolling to the last row must place it at the bottom
    // of the view.
    const QPoint bottom(20, rig.grid->viewport()->height() - 5);
    QCOMPARE(rig.grid->rowAt(bottom), 46);
    // Above the first visible pixel there is no row, which is reported as 0.
    QCOMPARE(rig.grid->rowAt(QPoint(20, -3)), 0);
}

void TestWindowKit::gridShowsWholeRowNumbers_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("smaller"); // drawn in a smaller font than the grid's
    QTest::newRow("one digit") << u"1"_s << false;
    QTest::newRow("five digits") << u"99999"_s << false;
    QTest::newRow("a million") << u"1000000"_s << true;
    QTest::newRow("seven nines") << u"9999999"_s << true;
}

// The row-number column keeps its designed width, and shows a number of up to seven digits whole.
void TestWindowKit::gridShowsWholeRowNumbers() {
    QFETCH(QString, number);
    QFETCH(bool, smaller);
    // Paints the cells as the entry table's delegate does and keeps what the style then draws of column 1:
    // its text cut to the text room of the cell, as the style's item painting cuts it.
    struct Recording : EntryTableDelegate {
        using EntryTableDelegate::EntryTableDelegate;
        // Repeats the preparation that painting does, so the test sees the text and font the
        // delegate has chosen, then passes the call on so the cell is painted as usual.
        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
            if (index.column() == 0) {
                QStyleOptionViewItem shown = option;
                initStyleOption(&shown, index);
                const QStyle* style = shown.widget->style();
                // The style leaves this margin at both sides of an item's text, so the usable
                // width is smaller than the cell's text rectangle.
                const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, shown.widget) + 1;
                const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &shown, shown.widget)
                                       .adjusted(margin, 0, -margin, 0);
                // Returns the text unchanged when it fits and with an ellipsis otherwise, so
                // comparing it with the number shows whether anything was cut.
                drawn = QFontMetrics(shown.font).elidedText(shown.text, shown.textElideMode, room.width());
                font = shown.font;
            }
            EntryTableDelegate::paint(painter, option, index);
        }
        // Mutable because paint is const and still has to record its results.
        mutable QString drawn;
        mutable QFont font;
    };
    // A plain one-row model stands in for the table, so that a number in the millions needs no
    // million rows.
    QStandardItemModel model(1, EntryTable::Columns);
    model.setData(model.index(0, 0), number);
    GridView grid(&model);
    auto* delegate = new Recording(&grid);
    grid.setItemDelegate(delegate);
    const auto& columns = EntryTable::columns();
    for (int c = 0; c < EntryTable::Columns; ++c)
        grid.horizontalHeader()->resizeSection(c, columns[std::size_t(c)].width);
    grid.resize(1040, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // Forces a paint at the final column widths; without one the delegate would have recorded
    // nothing to compare.
    grid.viewport()->grab();
    QCOMPARE(delegate->drawn, number);
    QCOMPARE(grid.columnWidth(0), 50);
    // A font has its size in points or in pixels, with -1 for the other, so both are compared.
    QCOMPARE(delegate->font.pointSizeF() < grid.font().pointSizeF() ||
                 delegate->font.pixelSize() < grid.font().pixelSize(),
             smaller);
}

// The dialog's detail view names a folder's kind in Chinese, and its date column shows whole dates.
void TestWindowKit::fileDialogShowsChineseAndWholeDates() {
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(u"子文件夹"_s));
    QFile file(folder.filePath(u"账号.txt"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QStringList kinds, headers;
    // For each entry, the width its date column offers and the width its date text needs.
    QList<int> dateRoom, dateNeeds;
    QTimer poll;
    poll.setInterval(10);
    // If the details never arrive, the poll stops waiting after five seconds and goes on with what
    // is there; the assertions then fail, where an endless wait would hang the test.
    QDeadlineTimer deadline(5000);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        auto* tree = dialog->findChild<QTreeView*>(u"treeView"_s);
        QAbstractItemModel* model = tree->model();
        // The model's root is not the folder on display; the tree's root index is, and its
        // children are the two entries created above.
        const QModelIndex root = tree->rootIndex();
        // The model reads the folder on a thread of its own, the kinds after the names.
        const bool read = model->rowCount(root) == 2 && !model->index(0, 2, root).data().toString().isEmpty() &&
                          !model->index(1, 3, root).data().toString().isEmpty();
        if (!read && !deadline.hasExpired())
            return;
        for (int c = 0; c < model->columnCount(root); ++c)
            headers << model->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < model->rowCount(root); ++r) {
            if (model->index(r, 0, root).data().toString() == u"子文件夹"_s)
                kinds << model->index(r, 2, root).data().toString();
            const QString date = model->index(r, 3, root).data().toString();
            dateNeeds << tree->fontMetrics().horizontalAdvance(date);
            // The section's width less the style's margin on both sides.
            dateRoom << tree->header()->sectionSize(3) - 2 * tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
        }
        // Ends the dialog without a choice, which makes showFileDialog return nothing.
        dialog->reject();
    });
    poll.start();
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.initialFolder = folder.path();
    request.filter = u"可导入的文件（*.txt *.csv）(*.txt *.csv)"_s;
    QVERIFY(!showFileDialog(nullptr, request));
    QCOMPARE(headers, (QStringList{u"名称"_s, u"体积"_s, u"类型"_s, u"修改日期"_s}));
    QCOMPARE(kinds, QStringList{u"文件夹"_s});
    // Makes sure that dates were measured, as the loop below would pass on an empty list.
    QCOMPARE(dateNeeds.size(), 2);
    for (qsizetype r = 0; r < dateNeeds.size(); ++r)
        QVERIFY2(dateNeeds[r] <= dateRoom[r], qPrintable(u"%1 > %2"_s.arg(dateNeeds[r]).arg(dateRoom[r])));
}

void TestWindowKit::fileDialogAnswers_data() {
    QTest::addColumn<bool>("saving");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("questioned"); // the dialog asks back (overwrite, or no such file) and we say yes/OK
    QTest::addColumn<QString>("result");  // file name in the folder; empty for cancel
    QTest::addColumn<int>("filter");      // the filter the user picks, from 0

    QTest::newRow("save gets the suffix") << true << u"导出"_s << false << u"导出.txt"_s << 0;
    // The default suffix is txt, but the user has moved to the second filter, whose suffix must
    // win.
    QTest::newRow("save gets the suffix of the filter picked") << true << u"导出"_s << false << u"导出.csv"_s << 1;
    QTest::newRow("save over a file asks first") << true << u"已有.txt"_s << true << u"已有.txt"_s << 0;
    QTest::newRow("open a file that is there") << false << u"已有.txt"_s << false << u"已有.txt"_s << 0;
    // The dialog says that the file does not exist and stays open; the test then cancels it, so
    // there is no result.
    QTest::newRow("open refuses a missing file") << false << u"没有.txt"_s << true << QString() << 0;
}

// The poll timer plays the user: it picks a filter, types the name, accepts, and answers a
// question if one comes up.
void TestWindowKit::fileDialogAnswers() {
    QFETCH(bool, saving);
    QFETCH(QString, typed);
    QFETCH(bool, questioned);
    QFETCH(QString, result);
    QFETCH(int, filter);

    QTemporaryDir folder;
    QFile existing(folder.filePath(u"已有.txt"_s));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    // The dialog, then any question it asks, then the dialog again if it is still open (cancel).
    int stage = 0;
    bool asked = false;
    QString filterShown;
    QStringList buttonTexts;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget* top = QApplication::activeModalWidget();
        // A question opened by the dialog is then the active modal widget, so it is looked for
        // first. The overwrite question has a Yes button; the missing-file message has none and
        // gets OK.
        if (auto* question = qobject_cast<QMessageBox*>(top)) {
            asked = true;
            QAbstractButton* yes = question->button(QMessageBox::Yes);
            (yes ? yes : question->button(QMessageBox::Ok))->click();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(top);
        if (!dialog || !dialog->isVisible())
            return;
        // The first visit fills in the dialog and accepts it. Finding it open on a later tick
        // means that it refused the name, so it is cancelled.
        if (stage++ == 0) {
            auto* filters = dialog->findChild<QComboBox*>(u"fileTypeCombo"_s);
            filterShown = filters->currentText();
            // One key press for each step from the current filter to the wanted one: 0 to 1 takes
            // a single press. Setting the index by code would not emit the signal that marks a
            // choice by the user.
            for (int i = filters->currentIndex(); i < filter; ++i)
                QTest::keyClick(filters, Qt::Key_Down); // a pick by the user
            const auto* buttons = dialog->findChild<QDialogButtonBox*>(u"buttonBox"_s);
            for (QAbstractButton* button : buttons->buttons())
                buttonTexts << button->text();
            dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(typed);
            // Queued, so that accept runs after this slot has returned. It may open a question in
            // an event loop of its own, and the poll timer must be free to fire again to answer
            // it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        } else {
            dialog->reject();
        }
    });
    poll.start();
    FileDialogRequest request;
    request.kind = saving ? FileDialogRequest::Kind::Save : FileDialogRequest::Kind::Open;
    request.initialFolder = folder.path();
    request.filter = u"文本文件（*.txt）(*.txt);;CSV 文件（*.csv）(*.csv)"_s;
    request.defaultSuffix = u"txt"_s;
    const std::optional<FileChoice> choice = chooseFile(nullptr, request);
    const std::optional<QString> chosen = choice ? std::optional<QString>(choice->path) : std::nullopt;
    // The filter picked, as the request wrote it (the dialog shows it without its pattern).
    if (choice)
        QCOMPARE(choice->filter, request.filter.split(u";;"_s).at(filter));
    // Qt's dialog keeps no history of the user's folders in the home folder (~/.config/QtProject.conf).
    QDirIterator left(m_home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                      QDirIterator::Subdirectories);
    QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
    QCOMPARE(asked, questioned);
    // Qt's own texts in Chinese, and the filter's pattern shown once.
    QCOMPARE(filterShown, u"文本文件（*.txt）"_s);
    QCOMPARE(buttonTexts, saving ? (QStringList{u"保存(&S)"_s, u"取消"_s}) : (QStringList{u"打开(&O)"_s, u"取消"_s}));
    if (result.isEmpty()) {
        QVERIFY(!chosen);
    } else {
        QVERIFY(chosen);
        // Both sides are made absolute, so that a different spelling of the same path does not
        // fail the comparison.
        QCOMPARE(QFileInfo(*chosen).absoluteFilePath(), QFileInfo(folder.filePath(result)).absoluteFilePath());
    }
}

// Items are numbered from 1 in the order they were added, both for the handler and for choose().
void TestWindowKit::popupMenuChooses() {
    PopupMenu menu;
    QList<int> chosen;
    menu.setHandler([&](int item) { chosen << item; });
    menu.addItem(u"删除"_s);
    menu.addItem(u"复制"_s);
    QCOMPARE(menu.items(), (QStringList{u"删除"_s, u"复制"_s}));
    menu.showPopupMenu(120, 80);
    QTRY_VERIFY(menu.menu()->isVisible());
    QCOMPARE(menu.menu()->pos(), QPoint(120, 80));
    // Action index 1 is the second item, so the handler receives 2.
    QTest::mouseClick(menu.menu(), Qt::LeftButton, {},
                      menu.menu()->actionGeometry(menu.menu()->actions().at(1)).center());
    menu.choose(1);
    menu.choose(3); // no such item
    // The click gave 2 and choose(1) gave 1; the number without an item never reached the handler.
    QCOMPARE(chosen, (QList<int>{2, 1}));
}

// The note appears at once at the given position without a picture, and goes away by itself within
// four seconds.
void TestWindowKit::balloonTipShowsAndGoes() {
    QWidget owner;
    owner.show();
    BalloonTip tip;
    tip.attachBalloonTip(&owner, u"默认"_s);
    QVERIFY(!tip.shownNote());
    tip.showBalloonAt(300, 200, u"已复制到剪贴板"_s);
    QLabel* note = tip.shownNote();
    QVERIFY(note);
    QCOMPARE(note->objectName(), u"气球提示框1"_s);
    QCOMPARE(note->text(), u"已复制到剪贴板"_s);
    QCOMPARE(note->pos(), QPoint(300, 200));
    QVERIFY(note->pixmap().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!tip.shownNote(), 4000);
}

// While the work runs the window's event loop goes on (its timers fire, the busy bar appears) and the window
// cannot be closed; afterwards all is as before.
void TestWindowKit::busyWorkKeepsTheWindowAlive() {
    QWidget window;
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Atomic because the window's thread sets it while the work's thread reads it.
    std::atomic<bool> release{false};
    bool sawIndicator = false;
    QTimer probe;
    // Runs on the window's thread during the work. Once the bar is visible it reads the label,
    // tries to close the window, and only then lets the work finish, so the attempt certainly
    // falls within the busy time.
    connect(&probe, &QTimer::timeout, [&] {
        const auto* indicator = window.findChild<QFrame*>(u"忙碌提示"_s);
        if (!indicator || !indicator->isVisible())
            return;
        sawIndicator = indicator->findChild<QLabel*>()->text() == u"正在读取，请稍候……"_s;
        window.close();
        release = true;
    });
    probe.start(10);

    // The work loops until the probe releases it. Run on the window's thread it would block the
    // probe and never end, so the test also proves that the work has a thread of its own.
    runWhileBusy(&window, u"正在读取，请稍候……"_s, [&release] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });

    QVERIFY(sawIndicator);
    // The close tried by the probe was refused, and the bar is gone now that the work is done.
    QVERIFY(window.isVisible());
    QVERIFY(!window.findChild<QFrame*>(u"忙碌提示"_s));
    // Closing works again, so the refusal lasted no longer than the work.
    window.close();
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(TestWindowKit)
#include "TestWindowKit.moc"
