#include "TestSupport.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "kit/SkinnedWindow.h"
#include "kit/WindowFrame.h"
#include "notebook/TableFilter.h"
#include "text/Codepage.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

EntryList rows() {
    return {entryFrom({cp(u"工商银行"), "icbc", "pw-one", "", "", "", cp(u"张三")}),
            entryFrom({cp(u"ICBC卡"), "acct2", "PIN-two"}),
            entryFrom({cp(u"邮箱"), "mail", "hunter2", "", "", "", "", "", "PIN 1234"}),
            entryFrom({cp(u"游戏"), "gamer", "x", "", "", "", "", "", cp(u"密保：工商银行")}),
            entryFrom({cp(u"银行"), cp(u"长城卡"), "y"})};
}

// A window of the main window's size and bar, its grid on a table of rows, and the filter.
struct Filtered {
    SkinnedWindow window{u"Velkaro"_s, QSize(1089, 538), {u"设置"_s, u"生成密码"_s, u"密码体检"_s, u"锁定"_s}};
    EntryTable* table = new EntryTable(&window);
    EntryGrid* grid = new EntryGrid(table, &window);
    TableFilter* filter = nullptr;

    explicit Filtered(const EntryList& entries, bool hidden = true) {
        grid->setGeometry(32, 32, 1040, 416);
        table->appendEntries(entries);
        table->setPasswordsHidden(hidden);
        filter = new TableFilter(&window, grid);
        window.show();
    }
    // The table's rows (from 1) the grid shows, in its order.
    QList<int> shown() const {
        QList<int> out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out.append(grid->modelRow(r));
        return out;
    }
    QList<int> all() const {
        QList<int> out;
        for (int r = 1; r <= table->rowCount(); ++r)
            out.append(r);
        return out;
    }
    // Sets the box's text and waits for the grid to show its answer.
    bool type(const QString& text) {
        QSignalSpy applied(filter, &TableFilter::applied);
        filter->box()->setText(text);
        return applied.count() > 0 || applied.wait(5000);
    }
};

} // namespace

class TestTableFilter : public QObject {
    Q_OBJECT
private slots:
    void showsTheMatchingRows_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("initials, and in the notes") << true << u"gsyh"_s << QList<int>{1, 4};
        QTest::newRow("letters of any case") << true << u"ICBC"_s << QList<int>{1, 2};
        QTest::newRow("whole syllables") << true << u"changcheng"_s << QList<int>{5};
        QTest::newRow("a word kept in the notes") << true << u"PIN"_s << QList<int>{3};
        QTest::newRow("a shown password") << false << u"PIN"_s << QList<int>{2, 3};
        QTest::newRow("nothing holds it") << true << u"zzzz"_s << QList<int>{};
    }
    void showsTheMatchingRows() {
        QFETCH(bool, hidden);
        QFETCH(QString, keyword);
        QFETCH(QList<int>, shown);
        Filtered f(rows(), hidden);
        QVERIFY(f.type(keyword));
        QCOMPARE(f.shown(), shown);
        QCOMPARE(f.table->rowCount(), 5); // the table itself is untouched
        QVERIFY(f.type(QString()));
        QCOMPARE(f.shown(), f.all());
        QVERIFY(f.grid->showsAllRows());
    }

    // Each keystroke narrows the last answer; a deleted letter widens it again.
    void keystrokeByKeystroke() {
        Filtered f(rows());
        const QList<std::pair<QString, QList<int>>> steps{
            {u"y"_s, {1, 3, 4, 5}},  {u"yi"_s, {1, 4, 5}}, {u"yin"_s, {1, 4, 5}},   {u"yinh"_s, {1, 4, 5}},
            {u"yinha"_s, {1, 4, 5}}, {u"yinhax"_s, {}},    {u"yinha"_s, {1, 4, 5}}, {u"y"_s, {1, 3, 4, 5}}};
        for (const auto& [text, shown] : steps) {
            QVERIFY(f.type(text));
            QCOMPARE(f.shown(), shown);
        }
    }

    void escapeShowsEveryRow() {
        Filtered f(rows());
        QVERIFY(f.type(u"gsyh"_s));
        QCOMPARE(f.shown().size(), 2);
        QTest::keyClick(f.filter->box(), Qt::Key_Escape);
        QCOMPARE(f.filter->box()->text(), QString());
        QCOMPARE(f.shown(), f.all());
    }

    // A sort renumbers every row: the filter finds its rows again in the new order.
    void aSortIsFilteredAgain() {
        Filtered f(rows());
        QVERIFY(f.type(u"gsyh"_s));
        QSignalSpy applied(f.filter, &TableFilter::applied);
        f.table->reorderRows({4, 3, 2, 1, 0});
        QVERIFY(applied.wait(5000));
        QCOMPARE(f.shown(), (QList<int>{2, 5}));
    }

    // Rows out of sight keep no selection, so that deleting the selected rows takes only rows on show.
    void hiddenRowsLoseTheirSelection() {
        Filtered f(rows());
        f.table->setRowSelected(2, true, false);
        f.table->setRowSelected(4, true, false);
        QVERIFY(f.type(u"gsyh"_s));
        QCOMPARE(selectedRows(*f.table), QList<int>{4});
        f.table->deleteSelectedRows();
        QCOMPARE(f.table->rowCount(), 4);
        QTRY_COMPARE(f.shown(), QList<int>{1});
    }

    // A row added while the filter holds stays in view, for the user to fill in.
    void anAddedRowIsShown() {
        Filtered f(rows());
        QVERIFY(f.type(u"gsyh"_s));
        const int added = f.table->appendRow();
        QCOMPARE(f.shown(), (QList<int>{1, 4, added}));
    }

    // Showing a row the filter hides (a search panel's find) shows every row first.
    void showingAHiddenRowEndsTheFilter() {
        Filtered f(rows());
        QVERIFY(f.type(u"gsyh"_s));
        f.grid->ensureRowVisible(3);
        QCOMPARE(f.filter->box()->text(), QString());
        QCOMPARE(f.shown(), f.all());
    }

    // The box's copy of the rows is made as it takes the focus; rows that come while it holds the focus (a
    // store read in from disk) are searched too, and a box left empty keeps no copy.
    void rowsThatCameWhileTheBoxHadTheFocus() {
        Filtered f(rows());
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.filter->box()->setFocus();
        QTRY_VERIFY(f.filter->box()->hasFocus());
        f.table->appendEntries({entryFrom({cp(u"工商银行"), "second"})});
        QVERIFY(f.type(u"gsyh"_s));
        QCOMPARE(f.shown(), (QList<int>{1, 4, 6}));
        QTest::keyClick(f.filter->box(), Qt::Key_Escape);
        f.grid->setFocus();
        QTRY_VERIFY(!f.filter->box()->hasFocus());
        f.table->setStoredText(1, Field::Category, cp(u"招商银行"));
        QVERIFY(f.type(u"zsyh"_s));
        QCOMPARE(f.shown(), QList<int>{1});
    }

    // Typing in the grid goes to the filter only while no cell is current.
    void typingInTheGrid() {
        Filtered f(rows());
        f.grid->setFocus();
        QTest::keyClicks(f.grid, u"zs"_s);
        QCOMPARE(f.filter->box()->text(), u"zs"_s);
        QTRY_COMPARE(f.shown(), QList<int>{1});
    }

    // The box sits in the bar between the title and the buttons, which stay where they are.
    void theBoxMovesNoControl() {
        Filtered f(rows());
        QLineEdit* box = f.filter->box();
        QCOMPARE(box->accessibleName(), u"筛选"_s);
        QVERIFY(box->isVisible());
        const QRect inWindow(box->mapTo(&f.window, QPoint(0, 0)), box->size());
        QVERIFY(inWindow.bottom() < SkinnedWindow::TitleBarHeight);
        for (QToolButton* button : f.window.frame()->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(inWindow.right() < button->mapTo(&f.window, QPoint(0, 0)).x(), qPrintable(button->text()));
        QVERIFY(!inWindow.intersects(f.grid->geometry()));
    }
};

QTEST_MAIN(TestTableFilter)
#include "TestTableFilter.moc"
