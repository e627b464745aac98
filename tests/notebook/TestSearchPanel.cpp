#include "TestSupport.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "kit/WindowFrame.h"
#include "notebook/PanelDocking.h"
#include "notebook/SearchPanel.h"
#include "text/Codepage.h"

#include <QToolButton>
#include <QtTest>
#include <QtWidgets>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(EntryList)

namespace {

EntryList maskedRows() {
    return {entryFrom({cp(u"邮箱"), "Mail", MaskText}), entryFrom({cp(u"银行"), "bank", MaskText}),
            entryFrom({"tag", "", MaskText})};
}

// A main window of the kit with the grid, and the panel docked to it.
struct Docked {
    explicit Docked(const EntryList& rows = {}) {
        table.appendEntries(rows);
        main.move(50, 50);
        panel = new SearchPanel(&main, grid);
    }
    ~Docked() { delete panel; }

    template <typename W> W* child(const QString& name) const {
        W* widget = panel->findChild<W*>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    void search(const QString& keyword) {
        child<QLineEdit>(u"编辑框EX1搜索框"_s)->setText(keyword);
        child<QPushButton>(u"按钮EX1搜索"_s)->click();
    }
    void next() { child<QPushButton>(u"按钮EX1下一个"_s)->click(); }
    void previous() { child<QPushButton>(u"按钮EX1上一个"_s)->click(); }
    QString countLabel() const { return child<QLabel>(u"标签EX2符合总数"_s)->text(); }
    QString positionLabel() const { return child<QLabel>(u"标签EX2当前第几"_s)->text(); }
    QList<int> selectedRows() const {
        QList<int> rows;
        for (int row = 1; row <= table.rowCount(); ++row)
            if (table.isRowSelected(row))
                rows.append(row);
        return rows;
    }
    PanelDocking docking() const { return PanelDocking{main.frameGeometry()}; }
    bool onTop() const { return panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }
    void sendToMain(QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(&main, &event);
    }
    void pointer(QWidget* window, bool enters) {
        if (enters) {
            QEnterEvent event(QPointF(5, 5), QPointF(5, 5), window->mapToGlobal(QPointF(5, 5)));
            QApplication::sendEvent(window, &event);
        } else {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(window, &event);
        }
    }

    EntryTable table;
    SkinnedWindow main{u"主窗口"_s, QSize(1089, 538)};
    EntryGrid* grid = new EntryGrid(&table, &main);
    SearchPanel* panel = nullptr;
};

void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

class TestSearchPanel : public QObject {
    Q_OBJECT
private slots:
    void controlsAsDesigned() {
        Docked d;
        QCOMPARE(d.child<QLabel>(u"标签EX1"_s)->text(), u"关键字："_s);
        QCOMPARE(d.child<QPushButton>(u"按钮EX1搜索"_s)->geometry(), QRect(250, 21, 80, 40));
        QCOMPARE(d.child<QLineEdit>(u"编辑框EX1搜索框"_s)->geometry(), QRect(73, 25, 167, 32));
        QCOMPARE(d.child<QPushButton>(u"按钮EX1上一个"_s)->text(), u"上一个"_s);
        QCOMPARE(d.child<QPushButton>(u"按钮EX1下一个"_s)->geometry(), QRect(248, 95, 64, 32));
        QCOMPARE(d.countLabel(), u"共有：0个"_s);
        QCOMPARE(d.positionLabel(), QString());
        QCOMPARE(d.panel->height(), 140);
        QVERIFY(d.panel->findChild<WindowFrame*>(u"窗口EX1"_s));
    }

    // The drawn title bar leaves every designed control uncovered, and the panel has no close button: the
    // main window takes it away.
    void titleBarCoversNoControl() {
        Docked d;
        d.main.show();
        d.panel->show();
        const auto* frame = d.panel->findChild<WindowFrame*>(u"窗口EX1"_s);
        QVERIFY(frame->geometry().height() > 0);
        for (const QWidget* control : d.panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (control != frame && !control->objectName().isEmpty())
                QVERIFY2(!frame->geometry().intersects(control->geometry()), qPrintable(control->objectName()));
        QVERIFY(!d.panel->findChild<QToolButton*>(u"窗口EX1关闭"_s));
    }

    // Collapsed, the strip says what it is; open, the label gives way to the designed controls.
    void collapsedStripSaysWhatItIs() {
        Docked d;
        d.main.show();
        d.panel->show();
        const auto* strip = d.child<QLabel>(u"标签EX搜索条"_s);
        QCOMPARE(QString(strip->text()).remove(u'\n'), u"搜索"_s);
        QCOMPARE(strip->accessibleName(), u"搜索"_s);
        QCOMPARE(d.panel->width(), PanelDocking::CollapsedWidth);
        QVERIFY(strip->isVisible());
        QVERIFY(d.panel->rect().contains(strip->geometry()));
        // The strip has the kit's edge all round, above the label that fills it, not a grey patch.
        const QImage shown = d.panel->grab().toImage();
        for (const QPoint& at : {QPoint(0, 100), QPoint(shown.width() - 1, 100), QPoint(10, shown.height() - 1)})
            QCOMPARE(shown.pixelColor(at), WindowFrame::barColour());
        QVERIFY(shown.pixelColor(10, 100) != WindowFrame::barColour());
        d.pointer(d.panel, true);
        QTRY_COMPARE(d.panel->width(), PanelDocking::ExpandedWidth);
        QVERIFY(!strip->isVisible());
    }

    void searchFromTheButton_data() {
        QTest::addColumn<EntryList>("rows");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("title"); // empty: no message
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("masked passwords show as asterisks") << maskedRows() << u"***"_s << QString() << QString()
                                                            << u"共有：3个"_s << u"当前第 1 处"_s << QList<int>{1};
        QTest::newRow("Chinese keyword") << maskedRows() << u"银行"_s << QString() << QString() << u"共有：1个"_s
                                         << u"当前第 1 处"_s << QList<int>{2};
        QTest::newRow("no match") << maskedRows() << u"mails"_s << u"提示"_s << u"搜索没有结果！"_s << u"共有：0个"_s
                                  << QString() << QList<int>{};
        QTest::newRow("only another case")
            << maskedRows() << u"MAIL"_s << u"提示"_s << u"没有完全相同的结果，这1个是不分大小写找到的"_s
            << u"共有：1个"_s << u"当前第 1 处"_s << QList<int>{1};
        QTest::newRow("pinyin and notes after the exact one")
            << EntryList{entryFrom({cp(u"工商"), "gs"}), entryFrom({cp(u"工商银行")}),
                         entryFrom({"x", "", "", "", "", "", "", "", cp(u"工商")})}
            << u"gs"_s << u"提示"_s << u"完全相同的1个排在前面，另有2个是按拼音、在备注中找到的"_s << u"共有：3个"_s
            << u"当前第 1 处"_s << QList<int>{1};
        QTest::newRow("ASCII space") << maskedRows() << u"Mail "_s << u"告警 :"_s << u"请输入搜索关键字，请不要带空格"_s
                                     << u"共有：0个"_s << QString() << QList<int>{};
        QTest::newRow("empty table") << EntryList{} << u"Mail"_s << u"提示"_s << u"没有账号密码"_s << u"共有：0个"_s
                                     << QString() << QList<int>{};
    }
    void searchFromTheButton() {
        QFETCH(EntryList, rows);
        QFETCH(QString, keyword);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, count);
        QFETCH(QString, position);
        QFETCH(QList<int>, selected);
        Docked d(rows);
        MessageRecorder messages;
        d.search(keyword);
        QCOMPARE(messages.messages.size(), title.isEmpty() ? 0 : 1);
        if (!title.isEmpty()) {
            const MessageRequest& m = messages.messages.first();
            QCOMPARE(m.title, title);
            QCOMPARE(m.text, text);
            QCOMPARE(m.buttons, QStringList{u"确认"_s});
            QCOMPARE(m.defaultButton, 1);
            QCOMPARE(m.autoCloseMs, 1000);
        }
        QCOMPARE(d.countLabel(), count);
        QCOMPARE(d.positionLabel(), position);
        QCOMPARE(d.selectedRows(), selected);
    }

    void stepsShowInTheLabelsAndTheGrid() {
        Docked d(maskedRows());
        MessageRecorder messages;
        d.search(u"***"_s);
        const QList<std::pair<bool, int>> steps{{true, 2}, {true, 3}, {true, 1}, {false, 3}, {false, 2}};
        for (const auto& [forward, position] : steps) {
            forward ? d.next() : d.previous();
            QCOMPARE(d.positionLabel(), u"当前第 %1 处"_s.arg(position));
            QCOMPARE(d.selectedRows(), QList<int>{position});
            QCOMPARE(d.countLabel(), u"共有：3个"_s);
        }
        QVERIFY(messages.messages.isEmpty());
    }

    // A refused keyword keeps the labels but ends the search: the steps then only reset the labels.
    void refusedKeywordEndsTheSearch() {
        Docked d(maskedRows());
        MessageRecorder messages;
        d.search(u"***"_s);
        d.next();
        d.search(QString());
        QCOMPARE(d.countLabel(), u"共有：3个"_s);
        QCOMPARE(d.positionLabel(), u"当前第 2 处"_s);
        d.next();
        QCOMPARE(d.countLabel(), u"共有：0个"_s);
        QCOMPARE(d.positionLabel(), QString());
        QCOMPARE(d.selectedRows(), QList<int>{2});
    }

    void staleMatchSelectsNothing() {
        Docked d(maskedRows());
        MessageRecorder messages;
        d.search(u"***"_s);
        d.table.setRowSelected(3, true, true);
        d.table.deleteSelectedRows();
        d.table.setRowSelected(1, true, true);
        d.next();
        QCOMPARE(d.selectedRows(), QList<int>{2});
        d.next(); // row 3 is gone: the selection stays as it is
        QCOMPARE(d.positionLabel(), u"当前第 3 处"_s);
        QCOMPARE(d.selectedRows(), QList<int>{2});
        d.table.clearRows();
        d.previous();
        QCOMPARE(d.positionLabel(), u"当前第 2 处"_s);
        QVERIFY(d.selectedRows().isEmpty());
    }

    // The offscreen platform activates every window it shows, so the panel takes the focus whenever it
    // appears; the steps below account for that, and focus changes of the main window are sent as events.
    void docksToTheMainWindow() {
        Docked d;
        QWidget other;
        const int right = 50 + 1089;
        // Before the main window first moves, the strip already sits by its edge, not at the screen's centre.
        const QRect loaded(right - 20, 50 + 538 - 240, 20, 140);
        QCOMPARE(d.panel->geometry(), loaded);
        d.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d.main));
        d.sendToMain(QEvent::WindowActivate);
        QCOMPARE(d.panel->geometry(), loaded);

        d.main.move(200, 120);
        QTRY_COMPARE(d.panel->geometry(), QRect(200 + 1089 - 20, 120 + 538 - 240, 20, 140));

        // Pointer over the panel: full width, right edges together, and the focus.
        activate(other);
        d.pointer(d.panel, true);
        QTRY_COMPARE(d.panel->geometry(), QRect(200 + 1089 - 380, 120 + 538 - 240, 380, 140));
        QTRY_VERIFY(d.panel->isActiveWindow());
        d.pointer(d.panel, false); // focused: stays open
        QCOMPARE(d.panel->width(), 380);

        // Moving keeps the width: the open panel then reaches past the main window's right edge.
        d.main.move(100, 100);
        QTRY_COMPARE(d.panel->geometry(), QRect(100 + 1089 - 20, 100 + 538 - 240, 380, 140));

        // Without the focus, leaving collapses the panel to a strip that is still there for the pointer.
        activate(other);
        d.pointer(d.panel, false);
        const QRect collapsed(100 + 1089 - 21, 100 + 538 - 240, PanelDocking::CollapsedWidth, 140);
        QTRY_COMPARE(d.panel->geometry(), collapsed);
        QVERIFY(d.panel->isVisible());
        QVERIFY(collapsed.right() < 100 + 1089); // inside the main window's right edge

        // The pointer entering the main window collapses the panel, focused or not.
        d.pointer(d.panel, true);
        QTRY_COMPARE(d.panel->width(), 380);
        QTRY_VERIFY(d.panel->isActiveWindow());
        d.pointer(&d.main, true);
        QTRY_COMPARE(d.panel->geometry(), collapsed);
    }

    void followsTheMainWindowsFocus() {
        Docked d;
        QWidget other;
        activate(other);

        d.sendToMain(QEvent::WindowActivate);
        QVERIFY(d.onTop());
        QVERIFY(d.panel->isVisible());

        activate(other);
        d.sendToMain(QEvent::WindowDeactivate);
        QVERIFY(!d.onTop());
        QVERIFY(!d.panel->isVisible());

        // Losing the focus to the panel itself keeps the panel.
        activate(*d.panel);
        d.sendToMain(QEvent::FocusIn);
        QVERIFY(d.onTop());
        d.sendToMain(QEvent::FocusOut);
        QVERIFY(!d.onTop());
        QVERIFY(d.panel->isVisible());

        // Going on top re-creates the native window; it comes back shown, where it was.
        const QRect before = d.panel->geometry();
        d.sendToMain(QEvent::FocusIn);
        QVERIFY(d.onTop());
        QVERIFY(d.panel->isVisible());
        QCOMPARE(d.panel->geometry(), before);

        d.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d.main));
        d.sendToMain(QEvent::FocusIn);
        QVERIFY(d.panel->isVisible());
        d.main.hide();
        QVERIFY(!d.panel->isVisible());
    }

    // Told it has the focus while another window holds it, the panel goes on top; the timer takes that back.
    void timerDropsAlwaysOnTopWhileTheMainWindowLacksFocus() {
        Docked d;
        QWidget other;
        activate(other);
        d.sendToMain(QEvent::WindowActivate);
        QVERIFY(d.onTop());
        QTRY_VERIFY_WITH_TIMEOUT(!d.onTop(), 1000);
        QVERIFY(d.panel->isVisible());
    }

    void destroyedWithTheMainWindow() {
        auto* main = new SkinnedWindow(u"主窗口"_s, QSize(1089, 538));
        EntryTable table;
        QPointer<SearchPanel> panel = new SearchPanel(main, new EntryGrid(&table, main));
        delete main;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(panel.isNull());
    }
};

QTEST_MAIN(TestSearchPanel)
#include "TestSearchPanel.moc"
