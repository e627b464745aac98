#include "TestSupport.h"

#include "entries/CategorySort.h"
#include "entries/EntryTable.h"
#include "entries/TableEdit.h"
#include "entries/TableHistory.h"
#include "entries/TableSnapshot.h"
#include "text/Codepage.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include <numeric>

using namespace Qt::StringLiterals;

namespace {

enum class Change { DeleteRows, DeleteAll, AddRows, TypeCell, HiddenPassword, Sort, Replace, ReplaceIdentities };

// Six rows whose every cell says where it belongs, so that a row put back at a wrong place or with another
// row's cells shows.
EntryList sixRows() {
    const QList<QByteArray> categories{"bank", cp(u"游戏"), "Apple", cp(u"邮箱"), "Bz", "apple"};
    EntryList rows;
    for (int r = 1; r <= 6; ++r) {
        Entry e;
        for (std::size_t c = 0; c < Fields::kShownCount; ++c)
            e[Fields::kShown[c]] = "r" + QByteArray::number(r) + "c" + QByteArray::number(int(c) + 2);
        e[Field::Notes] = "r" + QByteArray::number(r) + "notes";
        e[Field::Category] = categories[r - 1];
        e[Field::Password] = cp(u"密码%1"_s.arg(r));
        rows.append(e);
    }
    return rows;
}

// Makes the change on the table as the window does, and gives the edit that did it.
std::unique_ptr<TableEdit> make(Change change, EntryTable& table) {
    switch (change) {
    case Change::DeleteRows:
        return RowsEdit::remove(table, {2, 4, 5});
    case Change::DeleteAll: {
        std::vector<int> all(std::size_t(table.rowCount()));
        std::iota(all.begin(), all.end(), 1);
        return RowsEdit::remove(table, all);
    }
    case Change::AddRows: {
        const int first = table.rowCount() + 1;
        table.appendEntries({entryFrom({"new1", "n", "p1"}), entryFrom({"new2", "n", "p2"})});
        return RowsEdit::added(table, first);
    }
    case Change::TypeCell:
        return CellEdit::set(table, 3, 6, cp(u"新邮箱@example.com"));
    case Change::HiddenPassword:
        table.setPasswordsHidden(true);
        return CellEdit::set(table, 5, EntryTable::PasswordColumn, "Gen-Pw-9!x");
    case Change::Sort:
        return OrderEdit::reorder(table, initialOrder(table, 2, false));
    case Change::Replace: {
        // As a merge leaves them: one row gone, one changed, one come from elsewhere, the order another.
        EntryList rows = table.entries();
        rows.removeAt(1);
        rows[3][Field::Password] = "merged-pw";
        rows.move(4, 0);
        rows.append(entryFrom({"theirs", "t", "their-pw"}));
        EntryTable merged;
        merged.appendEntries(rows);
        return ReplaceEdit::replace(table, merged);
    }
    case Change::ReplaceIdentities: {
        // The same cells with other identities: a merge by content taking the file's rows.
        EntryTable merged;
        merged.appendEntries(withoutRowIds(table.entries()));
        return ReplaceEdit::replace(table, merged);
    }
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestTableHistory : public QObject {
    Q_OBJECT
private slots:
    void everyStepUndoesAndRedoes_data();
    void everyStepUndoesAndRedoes();
    void unchangedEditsAreNoSteps();
    void keepsAtLeastFiftySteps();
    void aNewStepDropsTheUndoneOnes();
    void textsLeaveAndComeBackForALock();
    void replacedRowsLeaveAndComeBackForALock();
    void memoryBoundDropsTheOldestSteps_data();
    void memoryBoundDropsTheOldestSteps();
    void clearingEveryRowMovesTheirBlock();
};

void TestTableHistory::everyStepUndoesAndRedoes_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<QList<int>>("selected"); // rows selected before the change
    QTest::newRow("delete rows 2, 4, 5") << Change::DeleteRows << QList<int>{2, 4, 5, 6};
    QTest::newRow("clear every row") << Change::DeleteAll << QList<int>{};
    QTest::newRow("rows added at the end") << Change::AddRows << QList<int>{3};
    QTest::newRow("a typed cell") << Change::TypeCell << QList<int>{};
    QTest::newRow("a password while hidden") << Change::HiddenPassword << QList<int>{};
    QTest::newRow("a sort") << Change::Sort << QList<int>{};
    QTest::newRow("every row replaced") << Change::Replace << QList<int>{1, 6};
    QTest::newRow("rows replaced by the same cells") << Change::ReplaceIdentities << QList<int>{};
}

// Undone, the table is again what it was, real passwords and row places included; redone, what the change
// made; and so on back and forth.
void TestTableHistory::everyStepUndoesAndRedoes() {
    QFETCH(Change, change);
    QFETCH(QList<int>, selected);
    EntryTable table;
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    table.appendEntries(sixRows());
    for (const int row : selected)
        table.setRowSelected(row, true, false);
    TableHistory history(table);
    const EntryList before = table.entries();

    history.record(make(change, table));
    const EntryList after = table.entries();
    QVERIFY(after != before);
    QVERIFY(history.canUndo());
    // The rows that stay keep their selection; rows put back come back unselected.
    if (change == Change::DeleteRows)
        QCOMPARE(selectedRows(table), QList<int>{3});

    QSignalSpy flipped(&history, &TableHistory::flipped);
    for (int round = 0; round < 2; ++round) {
        history.undo();
        QCOMPARE(table.entries(), before);
        QCOMPARE(table.rowCount(), 6);
        history.redo();
        QCOMPARE(table.entries(), after);
    }
    QCOMPARE(flipped.size(), 4);
    if (change == Change::DeleteRows || change == Change::TypeCell)
        QCOMPARE(flipped.first().first().toInt(), change == Change::DeleteRows ? 2 : 3);
    // A password put in while hidden is the real one behind the mask, undone and redone.
    if (change == Change::HiddenPassword) {
        QCOMPARE(table.cellText(5, EntryTable::PasswordColumn), MaskText);
        QCOMPARE(table.storedText(5, EntryTable::PasswordColumn).toByteArray(), "Gen-Pw-9!x");
    }
}

void TestTableHistory::unchangedEditsAreNoSteps() {
    EntryTable table;
    table.appendEntries(sixRows());
    TableHistory history(table);
    history.record(CellEdit::set(table, 2, 3, table.storedText(2, 3)));
    history.record(RowsEdit::remove(table, {}));
    history.record(RowsEdit::remove(table, {3, 2}));
    history.record(RowsEdit::remove(table, {7}));
    history.record(RowsEdit::added(table, 7));
    history.record(CellEdit::set(table, 7, 3, "x"));
    history.record(OrderEdit::reorder(table, {0, 1, 2}));
    EntryTable same;
    same.appendEntries(table.entries());
    history.record(ReplaceEdit::replace(table, same));
    QCOMPARE(same.rowCount(), 6); // left as it was
    QCOMPARE(history.count(), 0);
    QCOMPARE(withoutRowIds(table.entries()), sixRows());
}

void TestTableHistory::keepsAtLeastFiftySteps() {
    EntryTable table;
    table.appendEntries(sixRows());
    TableHistory history(table);
    for (int i = 1; i <= 60; ++i)
        history.record(CellEdit::set(table, 1, 3, "v" + QByteArray::number(i)));
    int undone = 0;
    while (history.canUndo()) {
        history.undo();
        ++undone;
    }
    QCOMPARE(undone, 60);
    QCOMPARE(withoutRowIds(table.entries()), sixRows());
}

void TestTableHistory::aNewStepDropsTheUndoneOnes() {
    EntryTable table;
    table.appendEntries(sixRows());
    TableHistory history(table);
    history.record(RowsEdit::remove(table, {1}));
    history.undo();
    history.record(CellEdit::set(table, 1, 3, "typed"));
    QVERIFY(!history.canRedo());
    history.undo();
    QCOMPARE(withoutRowIds(table.entries()), sixRows());
    QVERIFY(!history.canUndo());
}

// A lock takes the texts the steps hold out of them, to be sealed with the table's rows; given back (here
// through the sealed snapshot's encoding), the steps undo as before.
void TestTableHistory::textsLeaveAndComeBackForALock() {
    EntryTable table;
    table.appendEntries(sixRows());
    TableHistory history(table);
    history.record(RowsEdit::remove(table, {2, 3}));
    history.record(CellEdit::set(table, 1, EntryTable::PasswordColumn, "new-secret"));
    history.record(OrderEdit::reorder(table, initialOrder(table, 2, true)));
    history.undo(); // one step undone, to be redone after the unlock
    const EntryList rows = table.entries();

    TableSnapshot state;
    state.rows = rows;
    state.history = history.takeTexts();
    QCOMPARE(state.history.size(), std::size_t(3));
    QCOMPARE(state.history[0].size(), 2); // the deleted rows
    QCOMPARE(state.history[0][0][Field::Password], cp(u"密码2"));
    QCOMPARE(state.history[1].first()[Field::Category], cp(u"密码1")); // the password before
    // Without their texts the steps do nothing.
    table.clearRows();
    history.undo();
    history.redo();
    QCOMPARE(table.rowCount(), 0);

    std::optional<TableSnapshot> back = TableSnapshot::decode(state.encode());
    state.wipe();
    QVERIFY(back);
    table.appendEntries(back->rows);
    history.giveTexts(back->history);
    back->wipe();
    QCOMPARE(table.entries(), rows);
    history.redo();
    history.undo();
    history.undo();
    history.undo();
    QCOMPARE(withoutRowIds(table.entries()), sixRows());

    // Texts that never come back (a locked table that could not be restored): the next change starts anew.
    std::vector<EntryList> lost = history.takeTexts();
    history.record(CellEdit::set(table, 1, 3, "after"));
    QCOMPARE(history.count(), 1);
    history.undo();
    QCOMPARE(withoutRowIds(table.entries()), sixRows());
    QVERIFY(!history.canUndo());
}

// The rows a replacement took out are the step's texts: sealed for a lock and given back, the step puts them
// in again.
void TestTableHistory::replacedRowsLeaveAndComeBackForALock() {
    EntryTable table;
    table.appendEntries(sixRows());
    const EntryList before = table.entries();
    TableHistory history(table);
    EntryTable merged;
    merged.appendEntries({entryFrom({"merged", "m", "merged-pw"})});
    history.record(ReplaceEdit::replace(table, merged));
    const EntryList after = table.entries();

    TableSnapshot state;
    state.rows = after;
    state.history = history.takeTexts();
    QCOMPARE(state.history.size(), std::size_t(1));
    QCOMPARE(state.history[0], before);
    table.clearRows();
    std::optional<TableSnapshot> back = TableSnapshot::decode(state.encode());
    state.wipe();
    QVERIFY(back);
    table.appendEntries(back->rows);
    history.giveTexts(back->history);
    back->wipe();
    history.undo();
    QCOMPARE(table.entries(), before);
    history.redo();
    QCOMPARE(table.entries(), after);
}

void TestTableHistory::memoryBoundDropsTheOldestSteps_data() {
    QTest::addColumn<qsizetype>("bound");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QList<bool>>("told"); // what stepsDropped said, once at most
    // Five typed cells of 100 bytes each: the first step holds the cell's old 4 bytes, the others 100.
    QTest::newRow("within the bound") << qsizetype(404) << 5 << QList<bool>{};
    QTest::newRow("the oldest go first") << qsizetype(250) << 2 << QList<bool>{false};
    QTest::newRow("one step is larger than the bound") << qsizetype(50) << 0 << QList<bool>{true};
}

// Past its memory bound the history lets its oldest steps go, and says so once; a step that could never fit
// takes the older ones with it, since they would undo a table it no longer matches. What is kept still undoes.
void TestTableHistory::memoryBoundDropsTheOldestSteps() {
    QFETCH(qsizetype, bound);
    QFETCH(int, kept);
    QFETCH(QList<bool>, told);
    EntryTable table;
    table.appendEntries(sixRows());
    TableHistory history(table);
    history.setMemoryBound(bound);
    QSignalSpy dropped(&history, &TableHistory::stepsDropped);
    for (int i = 1; i <= 5; ++i)
        history.record(CellEdit::set(table, 1, 3, QByteArray(100, char('0' + i))));
    QCOMPARE(history.count(), kept);
    QVERIFY(history.heldBytes() <= bound);
    QList<bool> said;
    for (const QList<QVariant>& signal : dropped)
        said.append(signal.first().toBool());
    QCOMPARE(said, told);

    while (history.canUndo())
        history.undo();
    const QByteArray oldest = kept == 5 ? QByteArray("r1c3") : QByteArray(100, char('0' + 5 - kept));
    QCOMPARE(table.storedText(1, 3).toByteArray(), oldest);
    while (history.canRedo())
        history.redo();
    QCOMPARE(table.storedText(1, 3).toByteArray(), QByteArray(100, '5'));
}

// A clear takes the rows' block itself into its step, and its undo hands the same block back: the rows are
// never held twice.
void TestTableHistory::clearingEveryRowMovesTheirBlock() {
    EntryTable table;
    table.appendEntries(sixRows());
    const EntryList before = table.entries();
    const char* const block = table.storedText(1, 2).data();
    const qsizetype rowsBytes = table.heldBytes();
    TableHistory history(table);
    history.setMemoryBound(rowsBytes + qsizetype(6 * sizeof(int)));
    QSignalSpy dropped(&history, &TableHistory::stepsDropped);
    std::vector<int> all(6);
    std::iota(all.begin(), all.end(), 1);
    history.record(RowsEdit::remove(table, all));
    QCOMPARE(table.rowCount(), 0);
    QCOMPARE(history.heldBytes(), rowsBytes + qsizetype(6 * sizeof(int)));
    QCOMPARE(dropped.size(), 0);
    history.undo();
    QCOMPARE(table.entries(), before);
    QCOMPARE(table.storedText(1, 2).data(), block);
}

QTEST_GUILESS_MAIN(TestTableHistory)
#include "TestTableHistory.moc"
