/*
 * Drives a ConflictWindow as a user would and checks what it shows and reports. The window tests
 * share one fixture of three conflicts, and the helpers reach the widgets by object name or button
 * caption, so renaming either in the window breaks these tests. Clicks change the window's
 * choices, which are then read back through its table, label, finish button, choices() and decided
 * signal.
 */
#include "TestSupport.h"

#include "entries/EntryTable.h"
#include "notebook/ConflictWindow.h"
#include "text/Codepage.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

using namespace Qt::StringLiterals;
using StoreMerge::Choice;

namespace {

StoreMerge::Row rowOf(const QStringList& cells) {
    // Every row gets the same identity, so conflicts can be told apart only by their position in
    // the list.
    StoreMerge::Row row{QByteArray(StoreMerge::IdentityBytes, 'r'), {}};
    for (const QString& cell : cells)
        row.cells.append(cp(cell));
    return row;
}

// Three conflicts: changed on both sides, deleted here, deleted in the file.
QList<StoreMerge::Versions> threeConflicts() {
    // The two versions differ only in cell 2, the password, which is the field the masking checks
    // look at.
    const StoreMerge::Row mine = rowOf({u"邮箱"_s, u"alice"_s, u"本机密码"_s, u""_s, u""_s, u""_s, u""_s, u""_s});
    const StoreMerge::Row theirs = rowOf({u"邮箱"_s, u"alice"_s, u"文件密码"_s, u""_s, u""_s, u""_s, u""_s, u""_s});
    return {{mine, theirs}, {std::nullopt, theirs}, {mine, std::nullopt}};
}

// Side 0 is the local version and side 1 the file's. A missing table item reads as an empty
// string, so a deleted side can be compared with QString().
QString cell(ConflictWindow& w, int field, int side) {
    auto* table = w.findChild<QTableWidget*>(u"表格EX冲突"_s);
    return table->item(field, side) ? table->item(field, side)->text() : QString();
}

QString header(ConflictWindow& w, int side) {
    return w.findChild<QTableWidget*>(u"表格EX冲突"_s)->horizontalHeaderItem(side)->text();
}

// The whole caption must match, because "用本机的" is also the tail of "全部用本机的". A failed check here
// is recorded but returns only from this helper, not from the calling test.
void click(ConflictWindow& w, const QString& caption) {
    for (QPushButton* button : w.findChildren<QPushButton*>())
        if (button->text() == caption) {
            QVERIFY2(button->isEnabled(), qPrintable(caption));
            button->click();
            return;
        }
    QFAIL(qPrintable(u"no button "_s + caption));
}

bool finishUsable(ConflictWindow& w) {
    return w.findChild<QPushButton*>(u"按钮EX完成合并"_s)->isEnabled();
}

} // namespace

// Lets the QList<Choice> column of decidesEveryRow_data be stored as a Qt meta-type; the macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(StoreMerge::Choice)

class TestConflictWindow : public QObject {
    Q_OBJECT
private slots:
    // Each row's two versions side by side, the password masked while passwords are hidden, a deleted side
    // named as such.
    void showsBothVersions() {
        NoWindowEffects quick;
        ConflictWindow w(threeConflicts(), true);
        w.show();
        QCOMPARE(w.size(), QSize(640, 394));
        QCOMPARE(w.findChild<QTableWidget*>(u"表格EX冲突"_s)->verticalHeaderItem(2)->text(), u"密码"_s);
        QCOMPARE(w.findChild<QTableWidget*>(u"表格EX冲突"_s)->verticalHeaderItem(8)->text(), u"备注"_s);
        QCOMPARE(cell(w, 0, 0), u"邮箱"_s);
        QCOMPARE(cell(w, 2, 0), Codepage::toUnicode(MaskText));
        QCOMPARE(cell(w, 2, 1), Codepage::toUnicode(MaskText));
        // The conflict already on display must be redrawn at once, without moving to another row.
        w.setPasswordsHidden(false);
        QCOMPARE(cell(w, 2, 0), u"本机密码"_s);
        QCOMPARE(cell(w, 2, 1), u"文件密码"_s);
        QCOMPARE(header(w, 0), u"本机的"_s);
        click(w, u"下一行"_s);
        QCOMPARE(header(w, 0), u"本机的（已删除）"_s);
        QCOMPARE(cell(w, 0, 0), QString());
        QCOMPARE(cell(w, 2, 1), u"文件密码"_s);
        click(w, u"下一行"_s);
        QCOMPARE(header(w, 1), u"文件中的（已删除）"_s);
        w.setPasswordsHidden(true);
        QCOMPARE(cell(w, 2, 0), Codepage::toUnicode(MaskText));
    }

    // "完成合并" waits for a choice on every row; a choice moves on to the next row without one; the choices
    // for all at once can be changed row by row before the end.
    void decidesEveryRow_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QList<Choice>>("choices");
        QTest::newRow("row by row") << QStringList{u"用本机的"_s, u"用文件中的"_s, u"两行都保留"_s}
                                    << QList<Choice>{Choice::Ours, Choice::Theirs, Choice::Both};
        QTest::newRow("all from the file") << QStringList{u"全部用文件中的"_s} << QList<Choice>(3, Choice::Theirs);
        // Choosing for all leaves the window on row 0, so one step forward puts "两行都保留" on row 1.
        QTest::newRow("all here, then one row kept twice")
            << QStringList{u"全部用本机的"_s, u"下一行"_s, u"两行都保留"_s}
            << QList<Choice>{Choice::Ours, Choice::Both, Choice::Ours};
        QTest::newRow("all kept twice") << QStringList{u"全部两行都保留"_s} << QList<Choice>(3, Choice::Both);
        // Ours on row 0 moves to row 1, going back returns to row 0, and theirs replaces the first
        // choice. The last two clicks then settle rows 1 and 2.
        QTest::newRow("a row chosen again")
            << QStringList{u"用本机的"_s, u"上一行"_s, u"用文件中的"_s, u"用本机的"_s, u"用本机的"_s}
            << QList<Choice>{Choice::Theirs, Choice::Ours, Choice::Ours};
    }
    void decidesEveryRow() {
        QFETCH(QStringList, clicks);
        QFETCH(QList<Choice>, choices);
        NoWindowEffects quick;
        ConflictWindow w(threeConflicts(), false);
        w.show();
        QList<QList<Choice>> decided;
        connect(&w, &ConflictWindow::decided, this, [&decided](const QList<Choice>& c) { decided.append(c); });
        QVERIFY(!finishUsable(w));
        for (const QString& caption : clicks) {
            // Checked before each click, so the button must follow the choices at every step, not
            // just at the end.
            QCOMPARE(finishUsable(w), !w.choices().contains(Choice::Undecided));
            click(w, caption);
        }
        QVERIFY(finishUsable(w));
        // Even a full set of choices emits nothing until the finish button is clicked.
        QVERIFY(decided.isEmpty());
        click(w, u"完成合并"_s);
        // Comparing with a list of one entry also proves that the signal came exactly once.
        QCOMPARE(decided, QList<QList<Choice>>{choices});
    }

    // A choice moves on to the next row still undecided and the label says where the user is.
    void movesOnToTheNextUndecided() {
        NoWindowEffects quick;
        ConflictWindow w(threeConflicts(), false);
        w.show();
        w.showConflict(1);
        click(w, u"用文件中的"_s);
        QCOMPARE(w.currentConflict(), 2);
        // No undecided row follows row 2, so the search wraps round to row 0, which was skipped at
        // the start.
        click(w, u"用本机的"_s);
        QCOMPARE(w.currentConflict(), 0);
        // The label counts from 1, so index 0 reads as row 1.
        QVERIFY(w.findChild<QLabel*>(u"标签EX冲突序号"_s)->text().contains(u"第 1 行，共 3 行（已选 2 行）"_s));
        QVERIFY(!finishUsable(w));
    }

    // Cancel closes the window without a decision.
    void cancelDecidesNothing() {
        NoWindowEffects quick;
        // Must live on the heap, since WA_DeleteOnClose makes the window delete itself when
        // closed.
        auto* w = new ConflictWindow(threeConflicts(), false);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        bool decided = false;
        bool gone = false;
        connect(w, &ConflictWindow::decided, this, [&decided] { decided = true; });
        connect(w, &QObject::destroyed, this, [&gone] { gone = true; });
        // With every row chosen first, the test shows that cancelling drops even a complete set of
        // choices.
        click(*w, u"全部用本机的"_s);
        click(*w, u"取消"_s);
        // Deletion on close is deferred to the event loop, which this macro keeps running until
        // the flag is set; w must not be used after this.
        QTRY_VERIFY(gone);
        QVERIFY(!decided);
    }
};

QTEST_MAIN(TestConflictWindow)
#include "TestConflictWindow.moc"
