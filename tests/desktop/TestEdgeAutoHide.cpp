/*
 * Checks the edge-hiding rule twice: as a pure calculation over a table of positions, and as a
 * timer-driven behaviour of real windows. The table rows go through autoHideTick, which takes the
 * window rectangle, the pointer and the screen width and gives back an optional new left, an
 * optional new top and what to do with the always-on-top flag. The window tests move the real
 * pointer with QCursor::setPos and then either call tick() by hand or wait for the window's own
 * timer. Their steps build on each other, since each tick starts from the position the step before
 * left behind.
 */
#include "TestSupport.h"

#include "app/WindowSet.h"
#include "desktop/EdgeAutoHide.h"
#include "desktop/EdgeAutoHider.h"
#include "notebook/MainWindow.h"
#include "notebook/PanelDocking.h"
#include "notebook/SearchPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <climits>

using namespace Qt::StringLiterals;
using EdgeAutoHide::TopMost;

// Lets TopMost travel as a test data column through addColumn and QFETCH. The macro has to stand
// outside any namespace, before the first use of the type in a variant.
Q_DECLARE_METATYPE(EdgeAutoHide::TopMost)

namespace {
// Counts the times a window was hidden: a hidden main window takes the search panel with it.
class HideWatch : public QObject {
public:
    // Qt drops an event filter when the filter object is destroyed, so a watch declared after its
    // window needs no clean-up.
    explicit HideWatch(QWidget* w) { w->installEventFilter(this); }
    int hides = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide)
            ++hides;
        // The event is only counted and goes on to the window, so watching does not change what is
        // tested.
        return false;
    }
};

// No row expects this as a real coordinate; 0 or -1 would not do as a marker, because 0 is a
// frequent target and hidden windows have negative ones.
constexpr int None = INT_MIN; // no move of that coordinate
constexpr int S = 1920;       // primary screen width
// With this size a hidden window leaves 2 px on the screen: left becomes 2 - 400 = -398, top
// becomes 2 - 300 = -298. At the right edge left becomes 1920 - 2 = 1918.
constexpr int W = 400;
constexpr int H = 300;
} // namespace

class TestEdgeAutoHide : public QObject {
    Q_OBJECT
private slots:
    void tick_data() {
        // The first four columns are the input, window position and pointer, and the last three
        // the expected step. A row whose newLeft equals its left still expects an explicit move to
        // that place, which differs from None.
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("mx");
        QTest::addColumn<int>("my");
        QTest::addColumn<int>("newLeft");
        QTest::addColumn<int>("newTop");
        QTest::addColumn<TopMost>("topMost");

        // Left edge: hiding leaves always-on-top alone, returning switches it off.
        QTest::newRow("left=0, pointer away: hides") << 0 << 100 << 900 << 200 << 2 - W << None << TopMost::Unchanged;
        QTest::newRow("left=0, pointer inside: repeats left=0") << 0 << 100 << 50 << 200 << 0 << None << TopMost::Off;
        QTest::newRow("partly off left, pointer inside: snaps to 0")
            << -50 << 100 << 10 << 200 << 0 << None << TopMost::Off;
        QTest::newRow("hidden left, x=0") << 2 - W << 100 << 0 << 200 << 0 << None << TopMost::Off;
        QTest::newRow("hidden left, x=1") << 2 - W << 100 << 1 << 200 << 0 << None << TopMost::Off;
        // The far edges count as inside: a window at -398 that is 400 wide ends at x = 2, so 2
        // brings it back and 3 does not.
        QTest::newRow("hidden left, x=2") << 2 - W << 100 << 2 << 200 << 0 << None << TopMost::Off;
        QTest::newRow("hidden left, x=3 stays hidden")
            << 2 - W << 100 << 3 << 200 << 2 - W << None << TopMost::Unchanged;
        QTest::newRow("hidden left, strip below window")
            << 2 - W << 100 << 1 << 401 << 2 - W << None << TopMost::Unchanged;
        // The same inclusive bound downwards: 100 + 300 = 400 is still inside, 401 in the row
        // before is not.
        QTest::newRow("hidden left, bottom row is inside") << 2 - W << 100 << 1 << 400 << 0 << None << TopMost::Off;

        // Right edge: the primary screen's width decides.
        QTest::newRow("flush right, pointer away: hides") << S - W << 100 << 10 << 200 << S - 2 << None << TopMost::On;
        QTest::newRow("past right, pointer away: hides")
            << S - W + 30 << 100 << 10 << 200 << S - 2 << None << TopMost::On;
        // The right edge begins at left = 1920 - 400 = 1520; at 1519 the window is left alone.
        QTest::newRow("1 px short of right edge: free")
            << S - W - 1 << 100 << 10 << 200 << None << None << TopMost::Unchanged;
        QTest::newRow("hidden right, x=S-2") << S - 2 << 100 << S - 2 << 200 << S - W << None << TopMost::Off;
        QTest::newRow("hidden right, x=S-1") << S - 2 << 100 << S - 1 << 200 << S - W << None << TopMost::Off;
        // The pointer at 1917 is just left of the window at 1918, so the step repeats the hidden
        // position and the flag stays on.
        QTest::newRow("hidden right, x=S-3 stays hidden")
            << S - 2 << 100 << S - 3 << 200 << S - 2 << None << TopMost::On;
        // Only a window at exactly S - 2 slides back from the right. This one, at 1550 under the
        // pointer, may stay partly off the screen.
        QTest::newRow("past right, left not S-2, pointer inside")
            << S - W + 30 << 100 << S - 100 << 200 << None << None << TopMost::Unchanged;
        // When the right edge has nothing to do because the pointer is inside, the top edge still
        // gets its turn; compare the row before, where top is 100.
        QTest::newRow("past right, top=1, pointer inside: top=0")
            << S - W + 30 << 1 << S - 100 << 200 << None << 0 << TopMost::Off;

        // Top edge: top <= 1 counts, 2 does not.
        QTest::newRow("top=1, pointer away: hides") << 500 << 1 << 10 << 900 << None << 2 - H << TopMost::On;
        QTest::newRow("top=0, pointer away: hides") << 500 << 0 << 10 << 900 << None << 2 - H << TopMost::On;
        QTest::newRow("top=2, pointer away: free") << 500 << 2 << 10 << 900 << None << None << TopMost::Unchanged;
        QTest::newRow("top=1, pointer inside: top=0") << 500 << 1 << 600 << 100 << None << 0 << TopMost::Off;
        QTest::newRow("hidden top, y=0") << 500 << 2 - H << 600 << 0 << None << 0 << TopMost::Off;
        QTest::newRow("hidden top, y=2") << 500 << 2 - H << 600 << 2 << None << 0 << TopMost::Off;
        QTest::newRow("hidden top, y=3 stays hidden") << 500 << 2 - H << 600 << 3 << None << 2 - H << TopMost::On;
        // 500 + 400 = 900 is inside and 901 is not, as at the other edges.
        QTest::newRow("hidden top, right column is inside") << 500 << 2 - H << 900 << 1 << None << 0 << TopMost::Off;
        QTest::newRow("hidden top, right of window") << 500 << 2 - H << 901 << 1 << None << 2 - H << TopMost::On;

        // Corners: left beats right beats top.
        QTest::newRow("top-left corner hides left") << 0 << 0 << 900 << 900 << 2 - W << None << TopMost::Unchanged;
        QTest::newRow("top-right corner hides right") << S - W << 0 << 10 << 900 << S - 2 << None << TopMost::On;
        QTest::newRow("top-left corner, pointer inside: left=0") << 0 << 0 << 10 << 10 << 0 << None << TopMost::Off;

        // Other monitors: left of the primary counts as the left edge, right of it as past the right edge.
        QTest::newRow("monitor on the left, pointer away")
            << -1500 << 100 << 900 << 200 << 2 - W << None << TopMost::Unchanged;
        QTest::newRow("monitor on the left, pointer inside")
            << -1500 << 100 << -1400 << 200 << 0 << None << TopMost::Off;
        QTest::newRow("monitor on the right, pointer away")
            << S + 300 << 100 << 900 << 200 << S - 2 << None << TopMost::On;
        // Left is 2220, which is past the right edge but not S - 2, so a window in use on that
        // monitor is not pulled back to the primary one.
        QTest::newRow("monitor on the right, pointer inside")
            << S + 300 << 100 << S + 350 << 200 << None << None << TopMost::Unchanged;

        // The middle of the screen is never touched.
        QTest::newRow("middle, pointer inside") << 700 << 300 << 800 << 400 << None << None << TopMost::Unchanged;
        QTest::newRow("middle, pointer away") << 700 << 300 << 10 << 10 << None << None << TopMost::Unchanged;
    }
    void tick() {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, mx);
        QFETCH(int, my);
        QFETCH(int, newLeft);
        QFETCH(int, newTop);
        QFETCH(TopMost, topMost);
        const EdgeAutoHide::Step step = EdgeAutoHide::autoHideTick({left, top, W, H}, mx, my, S);
        // value_or folds a missing coordinate into None, so one int column can say both where to
        // move and not to move.
        QCOMPARE(step.newLeft.value_or(None), newLeft);
        QCOMPARE(step.newTop.value_or(None), newTop);
        QCOMPARE(step.topMost, topMost);
    }

    // The timer applies the rule to a real window: it hides at the left and right edges and comes back, and
    // the always-on-top flag follows without leaving the window hidden.
    void hiderMovesWindow() {
        // The width comes from the real screen here, so the expected positions are computed from
        // it rather than from S.
        const int s = QGuiApplication::primaryScreen()->geometry().width();
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.resize(200, 150);
        window.move(0, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        EdgeAutoHider hider(&window);
        HideWatch watch(&window);
        // The timer is looked up by object name from the window, so it has to be a descendant of
        // the window and keep that name.
        QCOMPARE(window.findChild<QTimer*>(u"时钟1"_s), hider.timer());
        QCOMPARE(hider.timer()->interval(), 100);

        // The window covers rows 100 to 250, so a pointer at y = 400 is outside it whatever the
        // screen width.
        QCursor::setPos(s / 2, 400);
        hider.tick();
        QCOMPARE(window.x(), 2 - 200);
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        // The 200 px wide window now sits at -198 and shows only its last two columns; x = 1 is on
        // that strip and y = 150 within its height.
        QCursor::setPos(1, 150);
        hider.tick();
        QCOMPARE(window.pos(), QPoint(0, 100));

        window.move(s - 200, 100);
        QCursor::setPos(s / 2, 400);
        hider.tick();
        QCOMPARE(window.pos(), QPoint(s - 2, 100));
        QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The flag is checked on the native window as well as on the widget, as the two could
        // differ if only one of them were changed.
        QVERIFY(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

        QCursor::setPos(s - 1, 150);
        hider.tick();
        QCOMPARE(window.pos(), QPoint(s - 200, 100));
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window.isVisible());
        // QWidget::setWindowFlags hides a visible window, so a flag change made that way would be
        // counted here even if the window were shown again at once.
        QCOMPARE(watch.hides, 0);
    }

    // The main window's own timer drives the rule, and the search panel stays docked to every jump.
    void mainWindowHidesWithSearchPanel() {
        // The run directory and the recorder are declared before the windows, so they outlive
        // them.
        TestRunDirectory run;
        MessageRecorder messages;
        const int s = QGuiApplication::primaryScreen()->geometry().width();
        QCursor::setPos(s / 2, 100); // above the window
        WindowSet windows;
        MainWindow* main = windows.loadMainWindow();
        QVERIFY(main);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        SearchPanel* panel = main->searchPanel();
        QVERIFY(panel);
        // Left 0 is the left edge and the pointer at y = 100 is above the window, so a coming
        // timer tick has to hide it.
        main->move(0, 200);
        QTRY_COMPARE(main->x(), 2 - main->width()); // by 时钟1, without calling the rule by hand
        // The panel counts as docked when moving its present geometry to the main window's frame
        // changes nothing. Both sides are read again on each retry, as the panel may follow a
        // moment later.
        QTRY_COMPARE(panel->geometry(), PanelDocking{main->frameGeometry()}.moved(panel->geometry()));
        QCursor::setPos(1, 300);
        QTRY_COMPARE(main->x(), 0);
        QTRY_COMPARE(panel->geometry(), PanelDocking{main->frameGeometry()}.moved(panel->geometry()));
        windows.destroyAll();
    }
};

QTEST_MAIN(TestEdgeAutoHide)
#include "TestEdgeAutoHide.moc"
