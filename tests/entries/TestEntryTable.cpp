/*
 * Checks the entry table as a store of rows and as a Qt item model: selection, typing, hidden
 * passwords, appended and deleted rows, notes, row identities and the signals sent. Many tests
 * fill a table with tagged rows, apply one step and compare what is read back; where the step
 * varies, the data carries it as a function. Calls on the table count rows and columns from 1 but
 * model indexes count from 0, so table.index(0, 5) is cell (1, 6). For a hidden password cellText
 * gives the mask and storedText the real text.
 */
#include "TestSupport.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/EntryTableDelegate.h"
#include "entries/TableActions.h"
#include "entries/TableEdit.h"
#include "exchange/TextExchange.h"
#include "text/Codepage.h"

#include <QAbstractItemModelTester>

#include <QColor>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Field f gets the tag and f + 1, one less than the number of its column. Tag "b" gives "b-1" in
// column 2, "b-3" as the password in column 4, "b-8" in column 9 and "b-9" as the notes. The loop
// ends before the row id, which stays empty so that the table has to give the row one.
Entry makeEntry(const QString& tag) {
    Entry e;
    for (std::size_t f = 0; f < Fields::index(Field::RowId); ++f)
        e[Fields::at(f)] = cp(tag) + '-' + QByteArray::number(int(f) + 1);
    return e;
}

EntryList makeEntries(const QStringList& tags) {
    EntryList list;
    for (const QString& tag : tags)
        list.append(makeEntry(tag));
    return list;
}

// Gives the column as shown, so column 4 reads as masks while the passwords are hidden.
QList<QByteArray> column(const EntryTable& table, int c) {
    QList<QByteArray> texts;
    for (int r = 1; r <= table.rowCount(); ++r)
        texts.append(table.cellText(r, c));
    return texts;
}

// Expected texts are written in Unicode but compared as code page bytes, the form the table hands
// out.
QList<QByteArray> bytesList(const QStringList& texts) {
    QList<QByteArray> list;
    for (const QString& t : texts)
        list.append(cp(t));
    return list;
}

using TableStep = std::function<void(EntryTable&)>;

// One step of editsKeepEveryOtherCell(), held as data so that the test can carry it out on the
// table and on a plain list alike. Rows and columns count from 1, and 0 stands where a kind has no
// use for the value. Only Copy reads fromRow and fromColumn.
struct Edit {
    enum class Kind { Set, Copy, Remove, NewRow };
    Kind kind = Kind::Set;
    int row = 0;
    int column = 0;
    QByteArray text;
    int fromRow = 0;
    int fromColumn = 0;
    static Edit set(int row, int column, const QByteArray& text) { return {Kind::Set, row, column, text, 0, 0}; }
    static Edit copy(int row, int column, int fromRow, int fromColumn) {
        return {Kind::Copy, row, column, {}, fromRow, fromColumn};
    }
    static Edit remove(int row) { return {Kind::Remove, row, 0, {}, 0, 0}; }
    static Edit newRow() { return {Kind::NewRow, 0, 0, {}, 0, 0}; }
};

} // namespace

// A slot ending in _data only supplies rows to the test it is named after. Each test builds its
// own tables, so the order in which they run does not matter.
class TestEntryTable : public QObject {
    Q_OBJECT
private slots:
    void setRowSelected_data();
    void setRowSelected();
    void cellsOutsideTheTypedColumns();
    void modelConvertsCodePageBothWays();
    void lookOfSelectedRowsAndLink();
    void oneNotificationPerBulkOperation_data();
    void oneNotificationPerBulkOperation();
    void deleteRowsTwoAndFourOfSix();
    void appendWhileHidden_data();
    void appendWhileHidden();
    void maskAndUnmask_data();
    void maskAndUnmask();
    void editsKeepEveryOtherCell_data();
    void editsKeepEveryOtherCell();
    void newRowOnEmptyTable();
    void identityAndNotesStayWithTheirRow_data();
    void identityAndNotesStayWithTheirRow();
    void webAddress_data();
    void webAddress();
    void setPassword_data();
    void setPassword();
    void singleSelectedRow_data();
    void singleSelectedRow();
    void fingerprintSeesEveryRow_data();
    void fingerprintSeesEveryRow();
};

// The column "after" is the whole selection expected, and "notified" says whether signals come at
// all: a call that changes no row must send none. Row 0 clears everything, whatever the state. A
// row past the end is ignored even when exclusive: row 7 of 6 leaves row 1 selected.
void TestEntryTable::setRowSelected_data() {
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("state");
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<bool>("notified");

    QTest::newRow("select, others kept") << QList<int>{5} << 2 << true << false << QList<int>{2, 5} << true;
    QTest::newRow("select exclusive") << QList<int>{1, 5} << 2 << true << true << QList<int>{2} << true;
    // An exclusive selection leaves exactly that row selected, also when it was selected already.
    QTest::newRow("already selected, exclusive") << QList<int>{2, 5} << 2 << true << true << QList<int>{2} << true;
    QTest::newRow("already selected alone, exclusive") << QList<int>{2} << 2 << true << true << QList<int>{2} << false;
    QTest::newRow("already selected, not exclusive")
        << QList<int>{2, 5} << 2 << true << false << QList<int>{2, 5} << false;
    QTest::newRow("deselect") << QList<int>{2, 5} << 5 << false << false << QList<int>{2} << true;
    QTest::newRow("already unselected, exclusive clears the rest")
        << QList<int>{1, 3} << 2 << false << true << QList<int>{} << true;
    QTest::newRow("deselect exclusive clears the rest")
        << QList<int>{1, 2, 3} << 2 << false << true << QList<int>{} << true;
    QTest::newRow("row 0 deselects all") << QList<int>{1, 4, 6} << 0 << true << false << QList<int>{} << true;
    QTest::newRow("row 0 on nothing selected") << QList<int>{} << 0 << false << false << QList<int>{} << false;
    QTest::newRow("past the rows") << QList<int>{1} << 7 << true << true << QList<int>{1} << false;
}

void TestEntryTable::setRowSelected() {
    QFETCH(QList<int>, before);
    QFETCH(int, row);
    QFETCH(bool, state);
    QFETCH(bool, exclusive);
    QFETCH(QList<int>, after);
    QFETCH(bool, notified);

    EntryTable table;
    // Watches the model for the rest of the test and reports a failure when its signals or indexes
    // break the rules of item models.
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    table.appendEntries(makeEntries({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}));
    for (int r : before)
        table.setRowSelected(r, true, false);
    // The spies are made after the rows in "before" are selected, so only the call under test
    // counts.
    QSignalSpy flags(&table, &EntryTable::selectionFlagsChanged);
    QSignalSpy cells(&table, &QAbstractItemModel::dataChanged);

    table.setRowSelected(row, state, exclusive);

    QCOMPARE(selectedRows(table), after);
    QCOMPARE(table.selectedCount(), after.size());
    // How many signals come is left open; only whether there are some is fixed.
    QCOMPARE(flags.count() > 0, notified);
    QCOMPARE(cells.count() > 0, notified);
    // The views learn of the selection through this role, so it has to agree with selectedRows()
    // for each row. Column index 3 stands for the whole row.
    for (int r = 1; r <= table.rowCount(); ++r)
        QCOMPARE(table.data(table.index(r - 1, 3), EntryTable::SelectedRole).toBool(), after.contains(r));
}

// Writes outside the existing rows or outside columns 2 to 9 are dropped, and reads outside the
// table give an empty text. Columns 1 and 10 hold the row number and the link, which no write
// replaces.
void TestEntryTable::cellsOutsideTheTypedColumns() {
    EntryTable table;
    table.appendEntries(makeEntries({u"a"_s, u"b"_s}));
    table.setCellText(2, 1, "99");
    table.setCellText(2, 10, "x");
    table.setCellText(3, 2, "x");
    table.setCellText(0, 2, "x");

    QCOMPARE(table.cellText(2, 1), QByteArray("2"));
    QCOMPARE(table.cellText(2, 10), linkText());
    // Columns 2 and 9 lie next to the refused columns 1 and 10; a write that slipped into a
    // neighbour would show here.
    QCOMPARE(table.cellText(2, 2), QByteArray("b-1"));
    QCOMPARE(table.cellText(2, 9), QByteArray("b-8"));
    QCOMPARE(table.cellText(3, 2), QByteArray());
    QCOMPARE(table.cellText(1, 11), QByteArray());
    QVERIFY(!table.isRowSelected(3));
    QCOMPARE(table.rowCount(), 2);
}

void TestEntryTable::modelConvertsCodePageBothWays() {
    EntryTable table;
    table.appendRow();
    // A GBK character and one only GB18030's four-byte form holds.
    const QString typed = u"网易邮箱😀"_s;
    QVERIFY(table.setData(table.index(0, 5), typed, Qt::EditRole));
    QCOMPARE(table.cellText(1, 6), Codepage::fromUnicode(typed));
    // Four Chinese characters of two bytes and one emoji of four make 12. Another length would
    // mean that the emoji was lost or replaced on the way.
    QCOMPARE(table.cellText(1, 6).size(), 12);
    QCOMPARE(table.data(table.index(0, 5), Qt::DisplayRole).toString(), typed);
    QCOMPARE(table.data(table.index(0, 9), Qt::DisplayRole).toString(), u"打开网址"_s);
    QCOMPARE(table.data(table.index(0, 0), Qt::DisplayRole).toString(), u"1"_s);

    // Only columns 2 to 9 take typing.
    for (int c = 0; c < EntryTable::Columns; ++c) {
        // The index counts from 0, so 1 to 8 are the typed columns 2 to 9. setData() has to refuse
        // the others by itself, since flags() only advises the view and does not stop a direct
        // call.
        const bool editable = table.flags(table.index(0, c)).testFlag(Qt::ItemIsEditable);
        QCOMPARE(editable, c >= 1 && c <= 8);
        if (!editable)
            QVERIFY(!table.setData(table.index(0, c), u"x"_s, Qt::EditRole));
    }
    QCOMPARE(table.cellText(1, 1), QByteArray("1"));

    const QStringList titles{u"序号"_s,     u"账号类别"_s,   u"账号"_s,       u"密码"_s, u"绑定手机号"_s,
                             u"绑定邮箱"_s, u"绑定身份证"_s, u"身份证姓名"_s, u"网址"_s, u" "_s};
    const QList<int> widths{50, 100, 100, 120, 100, 120, 150, 100, 120, 70};
    // Titles and widths are matched by position, so a new column needs its value at the same place
    // in both lists.
    for (int c = 0; c < EntryTable::Columns; ++c) {
        QCOMPARE(table.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
        QCOMPARE(EntryTable::columns()[std::size_t(c)].width, widths[c]);
    }
}

namespace {
// The style option the table's delegate gives a cell, as the grid paints it.
struct LookProbe : EntryTableDelegate {
    // initStyleOption() is protected in Qt's delegate, so deriving from the table's delegate is
    // the way to call it. The option starts out as a default one that belongs to no view, and what
    // the test then reads is what the delegate put in.
    QStyleOptionViewItem at(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option;
    }
};
} // namespace

// Row 2 is selected and row 1 is not. Column index 2 stands for ordinary cells, 9 for the link,
// and 8 for the web address beside it, which must not look like a link.
void TestEntryTable::lookOfSelectedRowsAndLink() {
    EntryTable table;
    table.appendEntries(makeEntries({u"a"_s, u"b"_s}));
    table.setRowSelected(2, true, false);
    const EntryGrid grid(&table);
    QVERIFY(qobject_cast<EntryTableDelegate*>(grid.itemDelegate()));
    const LookProbe look;
    const QStyleOptionViewItem selected = look.at(table.index(1, 2));
    QCOMPARE(selected.backgroundBrush.color(), EntryTableDelegate::selectedBackground());
    QCOMPARE(selected.palette.color(QPalette::Text), EntryTableDelegate::selectedForeground());
    // No brush at all, so an unselected cell keeps the background the view paints.
    QCOMPARE(look.at(table.index(0, 2)).backgroundBrush.style(), Qt::NoBrush);
    // The link keeps its own colour on unselected rows only; other columns use the view's. It is underlined
    // on every row.
    const QStyleOptionViewItem link = look.at(table.index(0, 9));
    QCOMPARE(link.palette.color(QPalette::Text), EntryTableDelegate::linkForeground());
    QVERIFY(link.font.underline());
    QVERIFY(look.at(table.index(1, 9)).font.underline());
    // On a selected row the selection's text colour wins over the link's.
    QCOMPARE(look.at(table.index(1, 9)).palette.color(QPalette::Text), EntryTableDelegate::selectedForeground());
    const QStyleOptionViewItem plain = look.at(table.index(0, 8));
    QVERIFY(plain.palette.color(QPalette::Text) != EntryTableDelegate::linkForeground());
    QVERIFY(!plain.font.underline());
}

// The figures count signals for the whole step, not for each row touched. Selecting counts as
// well: the delete step selects rows 2, 5 and 9 one by one, which makes 3 dataChanged before the
// single reset.
void TestEntryTable::oneNotificationPerBulkOperation_data() {
    QTest::addColumn<TableStep>("step");
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("reset");

    // The last argument holds the signal back, so nine writes send nothing. A caller that fills
    // many cells this way has to tell the views itself, and refreshTable() in the next case does
    // so with one signal.
    QTest::newRow("deferred cell") << TableStep([](EntryTable& t) {
        for (int r = 1; r <= t.rowCount(); ++r)
            t.setCellText(r, 3, "x", true);
    }) << 0 << 0 << 0;
    QTest::newRow("refresh") << TableStep([](EntryTable& t) { t.refreshTable(); }) << 1 << 0 << 0;
    QTest::newRow("append entries") << TableStep([](EntryTable& t) {
        t.appendEntries(makeEntries({u"x"_s, u"y"_s, u"z"_s}));
    }) << 0 << 1 << 0;
    QTest::newRow("delete selected") << TableStep([](EntryTable& t) {
        t.setRowSelected(2, true, false);
        t.setRowSelected(5, true, false);
        t.setRowSelected(9, true, false);
        t.deleteSelectedRows();
    }) << 3 << 0 << 1;
    // The new order counts rows from 0, unlike the row numbers setRowSelected() takes. The list
    // names each of the nine rows once.
    QTest::newRow("reorder rows") << TableStep([](EntryTable& t) {
        t.reorderRows({8, 7, 6, 5, 4, 3, 2, 1, 0});
    }) << 0 << 0 << 1;
    QTest::newRow("hide passwords") << TableStep([](EntryTable& t) { t.setPasswordsHidden(true); }) << 1 << 0 << 0;
    QTest::newRow("hide, then show") << TableStep([](EntryTable& t) {
        t.setPasswordsHidden(true);
        t.setPasswordsHidden(false);
    }) << 2 << 0 << 0;
    // The one dataChanged belongs to the hiding. The rows that follow are announced by their
    // insertion alone, with no second signal for the masks.
    QTest::newRow("append while hidden") << TableStep([](EntryTable& t) {
        t.setPasswordsHidden(true);
        t.appendEntries(makeEntries({u"x"_s, u"y"_s}));
    }) << 1 << 1 << 0;
    QTest::newRow("import") << TableStep([](EntryTable& t) {
        TextExchange::importInto(t, TextExchange::exportBytes(makeEntries({u"x"_s, u"y"_s})));
    }) << 0 << 1 << 0;
    // Two cells do not make a row, so nothing is appended and no empty insertion is announced.
    QTest::newRow("import of nothing") << TableStep([](EntryTable& t) { TextExchange::importInto(t, "a--b--"); }) << 0
                                       << 0 << 0;
}

void TestEntryTable::oneNotificationPerBulkOperation() {
    QFETCH(TableStep, step);
    QFETCH(int, changed);
    QFETCH(int, inserted);
    QFETCH(int, reset);

    EntryTable table;
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    table.appendEntries(makeEntries({u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s}));
    // The nine rows are already in place when the spies are made, so their own insertion is not
    // counted.
    QSignalSpy changedSpy(&table, &QAbstractItemModel::dataChanged);
    QSignalSpy insertedSpy(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy removedSpy(&table, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resetSpy(&table, &QAbstractItemModel::modelReset);

    step(table);

    QCOMPARE(changedSpy.count(), changed);
    QCOMPARE(insertedSpy.count(), inserted);
    // Deleting is announced as a reset, so rowsRemoved stays silent in all the cases.
    QCOMPARE(removedSpy.count(), 0);
    QCOMPARE(resetSpy.count(), reset);
}

// The remaining rows close up: row 3 becomes 2, and rows 5 and 6 become 3 and 4. Column 1 is
// numbered afresh while the other texts move unchanged, and nothing stays selected once the
// selected rows are gone.
void TestEntryTable::deleteRowsTwoAndFourOfSix() {
    EntryTable table;
    table.appendEntries(makeEntries({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}));
    table.setRowSelected(2, true, false);
    table.setRowSelected(4, true, false);

    TableActions::deleteSelectedRows(table);

    QCOMPARE(table.rowCount(), 4);
    QCOMPARE(column(table, 1), (QList<QByteArray>{"1", "2", "3", "4"}));
    QCOMPARE(column(table, 2), (QList<QByteArray>{"a-1", "c-1", "e-1", "f-1"}));
    QCOMPARE(column(table, 9), (QList<QByteArray>{"a-8", "c-8", "e-8", "f-8"}));
    QCOMPARE(table.selectedCount(), 0);

    // Nothing selected: nothing removed.
    TableActions::deleteSelectedRows(table);
    QCOMPARE(table.rowCount(), 4);
}

void TestEntryTable::appendWhileHidden_data() {
    QTest::addColumn<int>("existing");
    QTest::addColumn<bool>("hidden");

    QTest::newRow("hidden, empty table") << 0 << true;
    QTest::newRow("shown, empty table") << 0 << false;
    QTest::newRow("hidden, three rows") << 3 << true;
    QTest::newRow("shown, three rows") << 3 << false;
}

// A read appends after the rows already there, numbered on from them; while hidden every password shows the
// mask and the real ones stay with their rows, the existing ones unchanged.
void TestEntryTable::appendWhileHidden() {
    QFETCH(int, existing);
    QFETCH(bool, hidden);

    EntryTable table;
    QStringList tags;
    for (int i = 1; i <= existing; ++i)
        tags.append(u"t"_s + QString::number(i));
    table.appendEntries(makeEntries(tags));
    // Hiding comes before the second append, so the new rows have to be masked as they arrive,
    // with no further call to setPasswordsHidden().
    table.setPasswordsHidden(hidden);

    table.appendEntries(makeEntries({u"s1"_s, u"s2"_s}));

    QCOMPARE(table.rowCount(), existing + 2);
    // Expected passwords end in -3, the number makeEntry() gives that field. With three rows in
    // place the list is t1-3, t2-3, t3-3, s1-3, s2-3 and the numbers run from 1 to 5.
    QStringList passwords;
    QList<QByteArray> numbers;
    for (int r = 1; r <= existing + 2; ++r) {
        numbers.append(QByteArray::number(r));
        passwords.append((r <= existing ? u"t"_s + QString::number(r) : u"s"_s + QString::number(r - existing)) +
                         u"-3"_s);
    }
    QCOMPARE(column(table, 1), numbers);
    QCOMPARE(table.cellText(existing + 1, 2), QByteArray("s1-1"));
    QCOMPARE(table.cellText(existing + 2, 9), QByteArray("s2-8"));
    QCOMPARE(table.cellText(existing + 2, 10), linkText());
    if (existing > 0)
        QCOMPARE(table.cellText(1, 2), QByteArray("t1-1"));
    // storedText() looks past the mask, so the same list is expected whether the column is hidden
    // or shown.
    QList<QByteArray> stored;
    for (int r = 1; r <= table.rowCount(); ++r)
        stored.append(table.storedText(r, 4).toByteArray());
    QCOMPARE(stored, bytesList(passwords));
    QCOMPARE(column(table, 4), hidden ? QList<QByteArray>(existing + 2, MaskText) : bytesList(passwords));

    // Showing the column must bring back old and new passwords, each in its own row. In the cases
    // that were never hidden the call changes nothing.
    table.setPasswordsHidden(false);
    QCOMPARE(column(table, 4), bytesList(passwords));
}

// The function whileHidden runs between the hiding and the showing. One case includes an empty
// password, because that too has to show the mask: an empty cell would give away that nothing is
// stored.
void TestEntryTable::maskAndUnmask_data() {
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<TableStep>("whileHidden");
    QTest::addColumn<QStringList>("shownAfter");

    const TableStep nothing = [](EntryTable&) {};
    QTest::newRow("empty table") << QStringList{} << nothing << QStringList{};
    QTest::newRow("round trip keeps order and bytes")
        << QStringList{u"密码一"_s, u""_s, u"p😀w"_s} << nothing << QStringList{u"密码一"_s, u""_s, u"p😀w"_s};
    // Typing over a hidden password is refused rather than lost when the passwords show again.
    QTest::newRow("typing over a mask is refused")
        << QStringList{u"real1"_s, u"real2"_s} << TableStep([](EntryTable& t) {
               // A check that fails here leaves only the lambda. The test is marked as failed all
               // the same and goes on with the steps that follow.
               QVERIFY(!t.flags(t.index(1, 3)).testFlag(Qt::ItemIsEditable));
               QVERIFY(!t.setData(t.index(1, 3), u"typed"_s, Qt::EditRole));
           })
        << QStringList{u"real1"_s, u"real2"_s};
    QTest::newRow("other columns still take typing") << QStringList{u"real1"_s} << TableStep([](EntryTable& t) {
        QVERIFY(t.setData(t.index(0, 2), u"typed"_s, Qt::EditRole));
    }) << QStringList{u"real1"_s};
    // The password of row 2 has to leave with its row. If masks and real texts got out of step,
    // row 2 would show "b" afterwards instead of "c".
    QTest::newRow("rows deleted while hidden") << QStringList{u"a"_s, u"b"_s, u"c"_s} << TableStep([](EntryTable& t) {
        t.setRowSelected(2, true, false);
        TableActions::deleteSelectedRows(t);
    }) << QStringList{u"a"_s, u"c"_s};
}

void TestEntryTable::maskAndUnmask() {
    QFETCH(QStringList, passwords);
    QFETCH(TableStep, whileHidden);
    QFETCH(QStringList, shownAfter);

    EntryTable table;
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const QString& p : passwords) {
        const int row = table.appendRow();
        table.setCellText(row, 4, cp(p));
    }

    table.setPasswordsHidden(true);
    // The mask must come from both ways of reading what is shown, cellText() and the model's
    // display role, for empty passwords too, while storedText() still gives the real bytes.
    for (int r = 1; r <= table.rowCount(); ++r) {
        QCOMPARE(table.cellText(r, 4), MaskText);
        QCOMPARE(table.data(table.index(r - 1, 3), Qt::DisplayRole).toString(), QString::fromLatin1(MaskText));
        QCOMPARE(table.storedText(r, 4), cp(passwords[r - 1]));
    }

    whileHidden(table);
    table.setPasswordsHidden(false);
    QCOMPARE(column(table, 4), bytesList(shownAfter));
    // The refusal to edit column 4 ends with the hiding, so the cells take typing again.
    for (int r = 1; r <= table.rowCount(); ++r)
        QVERIFY(table.flags(table.index(r - 1, 3)).testFlag(Qt::ItemIsEditable));
}

// The cases differ in what they do to the memory that the cells share: texts that shrink, grow,
// are copied from the table itself or are left behind by deleted rows. Edits name only columns 2
// to 9, as the test looks up a field for each.
void TestEntryTable::editsKeepEveryOtherCell_data() {
    QTest::addColumn<QList<Edit>>("edits");

    QTest::newRow("shorter text stays in place") << QList<Edit>{Edit::set(2, 5, "x")};
    QTest::newRow("emptied cell") << QList<Edit>{Edit::set(1, 9, "")};
    QTest::newRow("longer text moves the row")
        << QList<Edit>{Edit::set(2, 3, QByteArray(300, 'L')), Edit::set(2, 3, "short again")};
    // Growing a cell may move the whole block, and the view with it.
    QTest::newRow("text taken from the table itself")
        << QList<Edit>{Edit::set(1, 2, QByteArray(5000, 'g')), Edit::copy(3, 4, 1, 2), Edit::copy(3, 5, 3, 6)};
    // Rows repeat every 3 edits and columns every 8, so the first 24 edits reach all 24 cells. The
    // texts are 8000 to 8399 bytes long and come to about 3.3 million bytes, while the last text
    // of each cell takes only some 200,000. Nearly all that was written is out of use by the end.
    QList<Edit> many;
    for (int i = 0; i < 400; ++i)
        many.append(Edit::set(1 + i % 3, 2 + i % 8, QByteArray(8000 + i, char('a' + i % 26))));
    QTest::newRow("edits past the compaction point") << many;
    // Once row 1 is removed, the last edit goes to what was row 2 before, so the row numbers in a
    // case depend on the edits ahead of them.
    QTest::newRow("edits, then rows deleted")
        << QList<Edit>{Edit::set(1, 2, QByteArray(70000, 'w')), Edit::remove(1), Edit::set(1, 9, cp(u"网址😀"))};
    // The new row is row 4, since three rows are there at the start. Removing row 2 at the end
    // makes it row 3, and its late texts have to move along.
    QTest::newRow("a new row between edits")
        << QList<Edit>{Edit::newRow(), Edit::set(4, 6, "late"), Edit::set(2, 2, QByteArray(2000, 'q')),
                       Edit::set(4, 2, QByteArray(2000, 'r')), Edit::remove(2)};
}

// Whatever the edits do to the shared cell memory, every cell reads back as in a plain list of rows.
void TestEntryTable::editsKeepEveryOtherCell() {
    QFETCH(QList<Edit>, edits);

    EntryTable table;
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The plain list starts with the same rows as the table and takes the same edits, so it says
    // at the end what each cell should hold.
    EntryList expected = makeEntries({u"a"_s, u"b"_s, u"c"_s});
    table.appendEntries(expected);

    for (const Edit& edit : edits) {
        switch (edit.kind) {
        case Edit::Kind::Set:
            table.setCellText(edit.row, edit.column, edit.text);
            // The list counts rows from 0 and names a cell by its field, so the row loses 1 and
            // the column goes through fieldAt().
            expected[edit.row - 1][GridColumns::fieldAt(edit.column)] = edit.text;
            break;
        case Edit::Kind::Copy:
            // The text passed in is a view into the table's own memory, which may move while the
            // cell is being written. Turning it into a QByteArray first would take away the very
            // thing this case tries out.
            table.setCellText(edit.row, edit.column, table.storedText(edit.fromRow, edit.fromColumn));
            expected[edit.row - 1][GridColumns::fieldAt(edit.column)] =
                expected[edit.fromRow - 1][GridColumns::fieldAt(edit.fromColumn)];
            break;
        case Edit::Kind::Remove:
            // An exclusive selection leaves this row as the only one selected, so exactly one row
            // is deleted, as in the list.
            table.setRowSelected(edit.row, true, true);
            table.deleteSelectedRows();
            expected.removeAt(edit.row - 1);
            break;
        case Edit::Kind::NewRow:
            table.appendRow();
            expected.append(Entry{});
            break;
        }
    }

    // Row ids are left out because the list has none, while the table gives each row its own. The
    // notes are still compared, although no edit touches them.
    QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(expected));
}

// Every row has an identity of its own from the moment it is made, whichever way; whatever moves or rewrites
// its cells keeps it, and its notes, with the row's other texts.
void TestEntryTable::identityAndNotesStayWithTheirRow_data() {
    // A step may move, delete or rewrite rows, but the category and notes of each row that is left
    // must end as they began. The test looks up the identity by the category and works out the
    // expected notes from it, so a new step has to put back whatever it changed there.
    QTest::addColumn<TableStep>("step");
    QTest::newRow("nothing") << TableStep([](EntryTable&) {});
    QTest::newRow("sorted Z to A") << TableStep([](EntryTable& t) { t.reorderRows({3, 2, 1, 0}); });
    QTest::newRow("rows 1 and 3 deleted") << TableStep([](EntryTable& t) {
        t.setRowSelected(1, true, false);
        t.setRowSelected(3, true, false);
        t.deleteSelectedRows();
    });
    QTest::newRow("a cell grown, moving its row") << TableStep([](EntryTable& t) {
        t.setCellText(2, 5, QByteArray(300, 'x'));
        t.setCellText(2, 5, "b-5");
    });
    QTest::newRow("notes grown and emptied") << TableStep([](EntryTable& t) {
        t.setNotes(1, QByteArray(8192, 'n'));
        t.setNotes(1, "a-9");
        t.setNotes(4, {});
        t.setNotes(4, "d-9");
    });
    // Forty notes of about 40,000 bytes, ten for each row, add up to some 1.6 million. Then each
    // row gets its short notes back: 'a' + r - 1 is "a" for row 1 and "d" for row 4.
    QTest::newRow("edits past the compaction point") << TableStep([](EntryTable& t) {
        for (int i = 0; i < 40; ++i)
            t.setNotes(1 + i % 4, QByteArray(40000 + i, 'z'));
        for (int r = 1; r <= 4; ++r)
            t.setNotes(r, QByteArray(1, char('a' + r - 1)) + "-9");
    });
    // The row numbers count from 1. The single flip() is the undo; the sort case further down
    // flips twice to undo and redo.
    QTest::newRow("deleted and undone") << TableStep([](EntryTable& t) {
        std::unique_ptr<RowsEdit> edit = RowsEdit::remove(t, {1, 3});
        edit->flip(t);
    });
    // The texts of the deleted rows are taken out of the edit and given back before flip() puts
    // the rows in the table again, so identity and notes have to survive that detour as well.
    QTest::newRow("deleted, held through a lock, undone") << TableStep([](EntryTable& t) {
        std::unique_ptr<RowsEdit> edit = RowsEdit::remove(t, {2, 4});
        EntryList sealed = edit->takeTexts();
        edit->giveTexts(sealed);
        edit->flip(t);
    });
    // The order counts rows from 0, as for reorderRows(), while the row numbers for
    // RowsEdit::remove() above count from 1.
    QTest::newRow("sorted as a step, undone and redone") << TableStep([](EntryTable& t) {
        std::unique_ptr<OrderEdit> edit = OrderEdit::reorder(t, {3, 2, 1, 0});
        edit->flip(t);
        edit->flip(t);
    });
    // The rows go to a second table and return, so an identity has to outlast a change of the
    // table that holds it.
    QTest::newRow("moved into another table") << TableStep([](EntryTable& t) {
        EntryTable other;
        other.appendRowsOf(t);
        t.appendRowsOf(other);
    });
}

void TestEntryTable::identityAndNotesStayWithTheirRow() {
    QFETCH(TableStep, step);
    EntryTable table;
    QAbstractItemModelTester tester(&table);
    // The rows are made in three ways: a and b from entries, c from imported text and d as an
    // empty row filled afterwards. None of the three hands over an identity, so the table has to
    // make all four.
    table.appendEntries(makeEntries({u"a"_s, u"b"_s}));
    TextExchange::importInto(table, "c-1--c-2--c-3--c-4--c-5--c-6--c-7--c-8--");
    // appendRow() returns the number of the row it made, 4 here, as a, b and c are already in
    // place.
    table.setNotes(table.appendRow(), "d-9");
    for (int c = 2; c <= 9; ++c)
        table.setCellText(4, c, "d-" + QByteArray::number(c - 1));
    // The imported text has eight cells, for columns 2 to 9, and none for notes, so row c gets
    // them here.
    table.setNotes(3, "c-9");
    // Steps change the row numbers, so a row is recognised afterwards by its category instead.
    QMap<QByteArray, QByteArray> idOf; // by category
    for (int r = 1; r <= 4; ++r) {
        QCOMPARE(table.rowId(r).size(), RowIdBytes);
        idOf[table.storedText(r, 2).toByteArray()] = table.rowId(r).toByteArray();
    }
    // A set drops equal values, so a size of 4 means that no two rows share an identity.
    QCOMPARE(QSet<QByteArray>(idOf.begin(), idOf.end()).size(), 4);

    step(table);
    // Goes over the rows that are left: after rows 1 and 3 are deleted, only b and d are checked.
    for (int r = 1; r <= table.rowCount(); ++r) {
        const QByteArray category = table.storedText(r, 2).toByteArray();
        // Comes before the lookups because operator[] on the map would add an empty identity for a
        // category it does not know.
        QVERIFY(idOf.contains(category));
        QCOMPARE(table.rowId(r), idOf[category]);
        // "c-1" without its last character, followed by "9", gives "c-9".
        QCOMPARE(table.notes(r), category.chopped(1) + "9");
        QCOMPARE(table.entry(r)[Field::RowId], idOf[category]);
        // The notes have no column; the view gets them as the tooltip of the row number.
        QCOMPARE(table.data(table.index(r - 1, 0), Qt::ToolTipRole).toString(), QString::fromLatin1(table.notes(r)));
    }
}

// newRow() returns the number of the row it made. The number and the link are there at once, and
// the eight typed cells start empty.
void TestEntryTable::newRowOnEmptyTable() {
    EntryTable table;
    QCOMPARE(TableActions::newRow(table), 1);
    QCOMPARE(table.rowCount(), 1);
    QCOMPARE(table.cellText(1, 1), QByteArray("1"));
    QCOMPARE(table.cellText(1, 10), linkText());
    for (int c = 2; c <= 9; ++c)
        QVERIFY(table.cellText(1, c).isEmpty());
}

void TestEntryTable::webAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opened"); // empty: nothing opened

    QTest::newRow("http") << u"http://example.com/login"_s << u"http://example.com/login"_s;
    QTest::newRow("https, upper-case scheme") << u"HTTPS://Example.com"_s << u"https://example.com"_s;
    QTest::newRow("bare www") << u"www.example.com"_s << u"http://www.example.com"_s;
    QTest::newRow("bare with port and path")
        << u"mail.example.com:8080/a?b=1"_s << u"http://mail.example.com:8080/a?b=1"_s;
    QTest::newRow("surrounding spaces") << u"  www.example.com "_s << u"http://www.example.com"_s;
    QTest::newRow("Chinese host") << u"网址.中国"_s << u"http://网址.中国"_s;
    QTest::newRow("empty") << u""_s << u""_s;
    QTest::newRow("windows path") << u"C:\\Windows\\system32\\calc.exe"_s << u""_s;
    QTest::newRow("drive with slash") << u"C:/Windows/calc.exe"_s << u""_s;
    QTest::newRow("unix path") << u"/etc/passwd"_s << u""_s;
    QTest::newRow("share") << u"\\\\server\\share"_s << u""_s;
    QTest::newRow("file scheme") << u"file:///etc/passwd"_s << u""_s;
    QTest::newRow("ftp") << u"ftp://example.com"_s << u""_s;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << u""_s;
    QTest::newRow("mailto") << u"mailto:a@example.com"_s << u""_s;
    QTest::newRow("program name") << u"calc"_s << u""_s;
    QTest::newRow("command line") << u"cmd.exe /c del x"_s << u""_s;
    QTest::newRow("no host") << u"http://"_s << u""_s;
    QTest::newRow("credentials") << u"user:pw@example.com"_s << u""_s;
    QTest::newRow("control character") << u"www.example.com\u0007"_s << u""_s;
}

void TestEntryTable::webAddress() {
    QFETCH(QString, text);
    QFETCH(QString, opened);
    const QUrl url = TableActions::webAddressOf(Codepage::fromUnicode(text));
    if (opened.isEmpty())
        QVERIFY2(url.isEmpty(), qPrintable(url.toString()));
    else
        QCOMPARE(url, QUrl(opened));
}

// Rows 4 and 0 lie outside the three rows, and a call for them must change nothing, hidden or
// shown.
void TestEntryTable::setPassword_data() {
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("shownAfter");
    QTest::newRow("shown") << false << 2 << QStringList{u"a"_s, u"新密码"_s, u"c"_s};
    QTest::newRow("hidden: the real one, the mask stays") << true << 3 << QStringList{u"a"_s, u"b"_s, u"新密码"_s};
    QTest::newRow("past the rows") << false << 4 << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("hidden, no row") << true << 0 << QStringList{u"a"_s, u"b"_s, u"c"_s};
}

void TestEntryTable::setPassword() {
    QFETCH(bool, hidden);
    QFETCH(int, row);
    QFETCH(QStringList, shownAfter);
    EntryTable table;
    // appendRow() gives the number for the write in the same expression, 1, 2 and 3 in turn.
    for (const QString& p : {u"a"_s, u"b"_s, u"c"_s})
        table.setCellText(table.appendRow(), 4, cp(p));
    table.setPasswordsHidden(hidden);
    TableActions::setPassword(table, row, cp(u"新密码"));
    // While hidden the column shows three masks even after the change, so the new text can only be
    // seen once the passwords are shown again.
    if (hidden) {
        QCOMPARE(column(table, 4), QList<QByteArray>(3, MaskText));
        table.setPasswordsHidden(false);
    }
    QCOMPARE(column(table, 4), bytesList(shownAfter));
}

// The result 0 means that there is no single row, both when none is selected and when several are.
void TestEntryTable::singleSelectedRow_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("row");
    QTest::newRow("none") << QList<int>{} << 0;
    QTest::newRow("one") << QList<int>{3} << 3;
    QTest::newRow("two") << QList<int>{1, 3} << 0;
}

void TestEntryTable::singleSelectedRow() {
    QFETCH(QList<int>, selected);
    QFETCH(int, row);
    EntryTable table;
    table.appendEntries(makeEntries({u"a"_s, u"b"_s, u"c"_s}));
    for (int r : selected)
        table.setRowSelected(r, true, false);
    QCOMPARE(TableActions::singleSelectedRow(table), row);
}

// The generated code included next needs the class declaration above it, not the bodies, so tests
// defined further down still run.
QTEST_MAIN(TestEntryTable)
#include "TestEntryTable.moc"

// The fingerprint of a table large enough to be digested in stretches on several cores: the same rows give the
// same sum, and a change in any row, at either side of a stretch's edge, or bytes moved across that edge,
// give another.
void TestEntryTable::fingerprintSeesEveryRow_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("moveAcross"); // move a byte from this row's last cell into the next row's first
    // The edge lies between rows 4096 and 4097, so the rows on both sides of it are changed; 1 and
    // 9000 are the first and the last row.
    for (const int row : {1, 4096, 4097, 8192, 9000})
        QTest::addRow("change in row %d", row) << row << false;
    QTest::newRow("byte moved across the edge of two stretches") << 4096 << true;
}

void TestEntryTable::fingerprintSeesEveryRow() {
    QFETCH(int, row);
    QFETCH(bool, moveAcross);
    // With edges after rows 4096 and 8192, 808 rows are left over for a last, shorter stretch.
    constexpr int rows = 9000;
    EntryList entries;
    for (int i = 0; i < rows; ++i) {
        Entry entry;
        for (std::size_t c = 0; c < Fields::kShownCount; ++c)
            entry[Fields::kShown[c]] = "cell" + QByteArray::number(i) + '.' + QByteArray::number(qulonglong(c));
        entry[Field::Notes] = "notes" + QByteArray::number(i);
        // 100000 + i has six digits for every i up to 8999, so the id is exactly RowIdBytes long
        // and differs from row to row. Fixed ids are needed because both tables below must start
        // from the same rows, and ids made by the tables would differ.
        entry[Field::RowId] = QByteArray(RowIdBytes - 6, 'i') + QByteArray::number(100000 + i);
        entries.append(entry);
    }
    EntryTable table;
    table.appendEntries(entries);
    EntryTable same;
    same.appendEntries(entries);
    const QByteArray before = TableActions::fingerprint(table);
    // Two tables filled separately must agree, so the sum may not depend on the table object or on
    // which core finishes first.
    QCOMPARE(TableActions::fingerprint(same), before);
    EntryList changed = entries;
    if (moveAcross) {
        // The identity, the row's last cell, keeps its length: a byte of the notes goes to the next row instead.
        QByteArray& notes = changed[row - 1][Field::Notes];
        QByteArray& first = changed[row][Field::Category];
        // For row 4096, "notes4095" loses its 5 and the category of the next row gains it in
        // front. The number of bytes in the table stays the same, and only the place of one of
        // them changes. The byte has to be read before chop() removes it.
        first.prepend(notes.back());
        notes.chop(1);
    } else {
        // The remainder spreads the changes over different cells and is always below kShownCount,
        // so the index stays within range.
        changed[row - 1][Fields::kShown[std::size_t(row) % Fields::kShownCount]] += 'x';
    }
    EntryTable other;
    other.appendEntries(changed);
    QVERIFY(TableActions::fingerprint(other) != before);
}
