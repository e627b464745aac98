/*
 * Checks the entry table as a model and the actions that work on it: selection, cell access,
 * painting, notifications, deleting, reading in, hiding passwords and opening addresses. Tests
 * fill a table with tagged entries, whose texts tell which entry and field they came from, and
 * then look at cells, signals or the password cache. That cache is a plain list owned by the
 * caller; the actions fill it when passwords are hidden and take them from it when they are shown
 * again, so it has to stay in step with the rows. The table's own methods count rows and columns
 * from 1, model indexes from 0.
 */
#include "TestSupport.h"

#include "platform/Codepage.h"
#include "table/EntryGrid.h"
#include "table/EntryTable.h"
#include "table/EntryTableDelegate.h"
#include "table/TableActions.h"

#include <QColor>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Field index f gets the tag and f + 1, so tag "b" gives "b-1", "b-2" and so on. In the table
// these start at column 2, because column 1 is the row number: "b-3" is the password in column 4.
Entry makeEntry(const QString& tag) {
    Entry e;
    for (std::size_t f = 0; f < e.size(); ++f)
        e[f] = cp(tag) + '-' + QByteArray::number(int(f) + 1);
    return e;
}

EntryList makeEntries(const QStringList& tags) {
    EntryList list;
    for (const QString& tag : tags)
        list.append(makeEntry(tag));
    return list;
}

// Row and column count from 1, as in cellText; an empty table gives an empty list.
QList<QByteArray> column(const EntryTable& table, int c) {
    QList<QByteArray> texts;
    for (int r = 1; r <= table.rowCount(); ++r)
        texts.append(table.cellText(r, c));
    return texts;
}

QList<QByteArray> bytesList(const QStringList& texts) {
    QList<QByteArray> list;
    for (const QString& t : texts)
        list.append(cp(t));
    return list;
}

using TableStep = std::function<void(EntryTable&)>;

} // namespace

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
    void readIntoTable_data();
    void readIntoTable();
    void maskAndUnmask_data();
    void maskAndUnmask();
    void newRowOnEmptyTable();
    void webAddress_data();
    void webAddress();
};

// The rows selected before, the call's three arguments, the rows selected after, and whether the
// table may send any signal. The table has six rows.
void TestEntryTable::setRowSelected_data() {
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("state");
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<bool>("notified");

    QTest::newRow("select, others kept") << QList<int>{5} << 2 << true << false << QList<int>{2, 5} << true;
    QTest::newRow("select exclusive") << QList<int>{1, 5} << 2 << true << true << QList<int>{2} << true;
    // A row already in the wanted state leaves everything alone, even when exclusive.
    QTest::newRow("already selected, exclusive") << QList<int>{2, 5} << 2 << true << true << QList<int>{2, 5} << false;
    QTest::newRow("deselect") << QList<int>{2, 5} << 5 << false << false << QList<int>{2} << true;
    QTest::newRow("already unselected, exclusive")
        << QList<int>{1, 3} << 2 << false << true << QList<int>{1, 3} << false;
    // Compare with the case above: exclusive clears the other rows only when the named row itself
    // changes. Here row 2 was selected, so rows 1 and 3 go with it.
    QTest::newRow("deselect exclusive clears the rest")
        << QList<int>{1, 2, 3} << 2 << false << true << QList<int>{} << true;
    // Row 0 stands for all rows, and the wanted state is ignored: even with true they are
    // deselected.
    QTest::newRow("row 0 deselects all") << QList<int>{1, 4, 6} << 0 << true << false << QList<int>{} << true;
    QTest::newRow("row 0 on nothing selected") << QList<int>{} << 0 << false << false << QList<int>{} << false;
    // There is no row 7, so the call does nothing; being exclusive, it must not clear row 1
    // either.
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
    table.appendEntries(makeEntries({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}));
    for (int r : before)
        table.setRowSelected(r, true, false);
    // The spies are attached after the first selection is made, so they count only the call under
    // test.
    QSignalSpy flags(&table, &EntryTable::selectionFlagsChanged);
    QSignalSpy cells(&table, &QAbstractItemModel::dataChanged);

    table.setRowSelected(row, state, exclusive);

    QCOMPARE(selectedRows(table), after);
    QCOMPARE(table.selectedCount(), after.size());
    // Only whether a signal came is checked, not how many, since an exclusive call may change
    // several rows.
    QCOMPARE(flags.count() > 0, notified);
    QCOMPARE(cells.count() > 0, notified);
    // The selected flag belongs to the row, so any column can be asked for it; column index 3 is
    // just one of them.
    for (int r = 1; r <= table.rowCount(); ++r)
        QCOMPARE(table.data(table.index(r - 1, 3), EntryTable::SelectedRole).toBool(), after.contains(r));
}

void TestEntryTable::cellsOutsideTheTypedColumns() {
    EntryTable table;
    table.appendEntries(makeEntries({u"a"_s, u"b"_s}));
    // The row number and the link text are not stored from outside: writes to columns 1 and 10 are
    // dropped, and so are writes to rows 0 and 3 of a two-row table.
    table.setCellText(2, 1, "99");
    table.setCellText(2, 10, "x");
    table.setCellText(3, 2, "x");
    table.setCellText(0, 2, "x");

    QCOMPARE(table.cellText(2, 1), QByteArray("2"));
    QCOMPARE(table.cellText(2, 10), linkText());
    QCOMPARE(table.cellText(2, 2), QByteArray("b-1"));
    QCOMPARE(table.cellText(2, 9), QByteArray("b-8"));
    // Reading outside the table gives an empty text instead of failing, and the writes above have
    // not added a row.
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
    // Index column 5 is column 6 for cellText. The model takes Unicode and stores code page bytes.
    QVERIFY(table.setData(table.index(0, 5), typed, Qt::EditRole));
    QCOMPARE(table.cellText(1, 6), Codepage::fromUnicode(typed));
    // Four characters of two bytes and one of four make 12.
    QCOMPARE(table.cellText(1, 6).size(), 12);
    QCOMPARE(table.data(table.index(0, 5), Qt::DisplayRole).toString(), typed);
    QCOMPARE(table.data(table.index(0, 9), Qt::DisplayRole).toString(), u"打开网址"_s);
    QCOMPARE(table.data(table.index(0, 0), Qt::DisplayRole).toString(), u"1"_s);

    // Only columns 2 to 9 take typing.
    for (int c = 0; c < EntryTable::Columns; ++c) {
        const bool editable = table.flags(table.index(0, c)).testFlag(Qt::ItemIsEditable);
        // Counted from 0 these are columns 1 to 8. The row number before them and the link after
        // them stay read-only.
        QCOMPARE(editable, c >= 1 && c <= 8);
        // The flag only keeps a view from opening an editor; setData has to refuse by itself as
        // well, for callers that do not ask for flags.
        if (!editable)
            QVERIFY(!table.setData(table.index(0, c), u"x"_s, Qt::EditRole));
    }
    QCOMPARE(table.cellText(1, 1), QByteArray("1"));

    const QStringList titles{u"序号"_s,     u"账号类别"_s,   u"账号"_s,       u"密码"_s, u"绑定手机号"_s,
                             u"绑定邮箱"_s, u"绑定身份证"_s, u"身份证姓名"_s, u"网址"_s, u" "_s};
    // Header titles and widths are held here as literal values, so a changed column order or width
    // in the table has to be changed here too.
    const QList<int> widths{50, 100, 100, 120, 100, 120, 150, 100, 120, 70};
    for (int c = 0; c < EntryTable::Columns; ++c) {
        QCOMPARE(table.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
        QCOMPARE(EntryTable::columns()[std::size_t(c)].width, widths[c]);
    }
}

namespace {
// The style option the table's delegate gives a cell, as the grid paints it.
struct LookProbe : EntryTableDelegate {
    // initStyleOption is protected in the delegate's base class; deriving from the delegate makes
    // it callable without painting anything.
    QStyleOptionViewItem at(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option;
    }
};
} // namespace

void TestEntryTable::lookOfSelectedRowsAndLink() {
    EntryTable table;
    table.appendEntries(makeEntries({u"a"_s, u"b"_s}));
    table.setRowSelected(2, true, false);
    const EntryGrid grid(&table);
    // The grid has to install this delegate itself, otherwise the looks checked below would never
    // reach the screen.
    QVERIFY(qobject_cast<EntryTableDelegate*>(grid.itemDelegate()));
    const LookProbe look;
    // Index row 1 is row 2, the selected one; index row 0 stays unselected for comparison.
    const QStyleOptionViewItem selected = look.at(table.index(1, 2));
    QCOMPARE(selected.backgroundBrush.color(), EntryTableDelegate::selectedBackground());
    QCOMPARE(selected.palette.color(QPalette::Text), EntryTableDelegate::selectedForeground());
    QCOMPARE(look.at(table.index(0, 2)).backgroundBrush.style(), Qt::NoBrush);
    // The link keeps its own colour on unselected rows only; other columns use the view's. It is underlined
    // on every row.
    const QStyleOptionViewItem link = look.at(table.index(0, 9));
    QCOMPARE(link.palette.color(QPalette::Text), EntryTableDelegate::linkForeground());
    QVERIFY(link.font.underline());
    QVERIFY(look.at(table.index(1, 9)).font.underline());
    // Selection wins over the link's colour, so the link stays readable on the selected
    // background.
    QCOMPARE(look.at(table.index(1, 9)).palette.color(QPalette::Text), EntryTableDelegate::selectedForeground());
    // Index column 8 holds the web address as typed text; only the column after it is drawn as a
    // link.
    const QStyleOptionViewItem plain = look.at(table.index(0, 8));
    QVERIFY(plain.palette.color(QPalette::Text) != EntryTableDelegate::linkForeground());
    QVERIFY(!plain.font.underline());
}

// Each step runs on a table of nine rows. The numbers are the expected counts of dataChanged,
// rowsInserted and modelReset, so a step that signals once per row would give 9 instead of 1.
void TestEntryTable::oneNotificationPerBulkOperation_data() {
    QTest::addColumn<TableStep>("step");
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("reset");

    // The last argument holds the signal back, so nine changed cells send nothing. A caller that
    // uses it has to refresh the table afterwards, as the next case does, or views keep the old
    // texts.
    QTest::newRow("deferred cell") << TableStep([](EntryTable& t) {
        for (int r = 1; r <= t.rowCount(); ++r)
            t.setCellText(r, 3, "x", true);
    }) << 0 << 0 << 0;
    QTest::newRow("refresh") << TableStep([](EntryTable& t) { t.refreshTable(); }) << 1 << 0 << 0;
    QTest::newRow("append entries") << TableStep([](EntryTable& t) {
        t.appendEntries(makeEntries({u"x"_s, u"y"_s, u"z"_s}));
    }) << 0 << 1 << 0;
    // The three changes come from selecting rows 2, 5 and 9 one by one. The deletion itself is a
    // single reset, however many rows go.
    QTest::newRow("delete selected") << TableStep([](EntryTable& t) {
        t.setRowSelected(2, true, false);
        t.setRowSelected(5, true, false);
        t.setRowSelected(9, true, false);
        t.deleteSelectedRows();
    }) << 3 << 0 << 1;
    QTest::newRow("replace rows") << TableStep([](EntryTable& t) { t.replaceRows(makeEntries({u"x"_s}), {true}); }) << 0
                                  << 0 << 1;
    QTest::newRow("mask") << TableStep([](EntryTable& t) {
        QList<QByteArray> cache;
        TableActions::maskPasswords(t, cache);
    }) << 1 << 0 << 0;
    // Nine texts are passed, one for each row; which column they come from does not matter for
    // counting signals.
    QTest::newRow("unmask") << TableStep([](EntryTable& t) { TableActions::unmaskPasswords(t, t.columnTexts(3)); }) << 1
                            << 0 << 0;
    // One insertion for the new rows and one change for masking the password column.
    QTest::newRow("read hidden") << TableStep([](EntryTable& t) {
        QList<QByteArray> cache;
        TableActions::readIntoTable(t, makeEntries({u"x"_s, u"y"_s}), true, cache);
    }) << 1 << 1 << 0;
}

void TestEntryTable::oneNotificationPerBulkOperation() {
    QFETCH(TableStep, step);
    QFETCH(int, changed);
    QFETCH(int, inserted);
    QFETCH(int, reset);

    EntryTable table;
    table.appendEntries(makeEntries({u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s}));
    // Attached after the table is filled, so the first insertion is not counted.
    QSignalSpy changedSpy(&table, &QAbstractItemModel::dataChanged);
    QSignalSpy insertedSpy(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy removedSpy(&table, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resetSpy(&table, &QAbstractItemModel::modelReset);

    step(table);

    QCOMPARE(changedSpy.count(), changed);
    QCOMPARE(insertedSpy.count(), inserted);
    // Rows are never reported as removed in these steps: deleting and replacing both go through a
    // reset. A view or caller that keeps model indexes or its own row state has to expect that.
    QCOMPARE(removedSpy.count(), 0);
    QCOMPARE(resetSpy.count(), reset);
}

void TestEntryTable::deleteRowsTwoAndFourOfSix() {
    EntryTable table;
    table.appendEntries(makeEntries({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}));
    table.setRowSelected(2, true, false);
    table.setRowSelected(4, true, false);
    // The deletion has to rebuild the cache from the rows that are left, not just take entries out
    // of it; with this single stale text, removing by position could not give the right list.
    QList<QByteArray> cache{"stale"};

    TableActions::deleteSelectedRows(table, cache);

    QCOMPARE(table.rowCount(), 4);
    // Row numbers follow the position: "c" was row 3 and is now row 2.
    QCOMPARE(column(table, 1), (QList<QByteArray>{"1", "2", "3", "4"}));
    QCOMPARE(column(table, 2), (QList<QByteArray>{"a-1", "c-1", "e-1", "f-1"}));
    QCOMPARE(column(table, 9), (QList<QByteArray>{"a-8", "c-8", "e-8", "f-8"}));
    // Column 4 holds each entry's third field, so the cache gets the texts ending in "-3", in row
    // order.
    QCOMPARE(cache, (QList<QByteArray>{"a-3", "c-3", "e-3", "f-3"}));
    QCOMPARE(table.selectedCount(), 0);

    // Nothing selected: nothing removed, the cache still follows column 4.
    TableActions::deleteSelectedRows(table, cache);
    QCOMPARE(table.rowCount(), 4);
    QCOMPARE(cache.size(), 4);
}

// The table starts with the given number of rows, and two entries, s1 and s2, are read in. The
// cache grows only when passwords are hidden; it then has to hold one real password for each
// masked row, in row order.
void TestEntryTable::readIntoTable_data() {
    QTest::addColumn<int>("existing");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QStringList>("cacheBefore");
    QTest::addColumn<QStringList>("column4");
    QTest::addColumn<QStringList>("cacheAfter");

    const QString m = QString::fromLatin1(MaskText);
    // The stale cache of an empty table is dropped before a hidden read.
    QTest::newRow("hidden, empty table") << 0 << true << QStringList{u"old"_s} << QStringList{m, m}
                                         << QStringList{u"s1-3"_s, u"s2-3"_s};
    // Passwords that are shown are not cached, and the cache is left as it was, even a stale one.
    QTest::newRow("shown, empty table") << 0 << false << QStringList{u"old"_s} << QStringList{u"s1-3"_s, u"s2-3"_s}
                                        << QStringList{u"old"_s};
    // The rows already there keep their cached passwords, and the new ones are added behind them.
    // Rebuilding the cache from column 4 would store the mask in place of t1-3 to t3-3.
    QTest::newRow("hidden, three masked rows")
        << 3 << true << QStringList{u"t1-3"_s, u"t2-3"_s, u"t3-3"_s} << QStringList{m, m, m, m, m}
        << QStringList{u"t1-3"_s, u"t2-3"_s, u"t3-3"_s, u"s1-3"_s, u"s2-3"_s};
    QTest::newRow("shown, three rows") << 3 << false << QStringList{}
                                       << QStringList{u"t1-3"_s, u"t2-3"_s, u"t3-3"_s, u"s1-3"_s, u"s2-3"_s}
                                       << QStringList{};
}

void TestEntryTable::readIntoTable() {
    QFETCH(int, existing);
    QFETCH(bool, hidden);
    QFETCH(QStringList, cacheBefore);
    QFETCH(QStringList, column4);
    QFETCH(QStringList, cacheAfter);

    EntryTable table;
    QStringList tags;
    for (int i = 1; i <= existing; ++i)
        tags.append(u"t"_s + QString::number(i));
    table.appendEntries(makeEntries(tags));
    // Puts the table in the state that hiding leaves behind: the column shows only masks and the
    // real passwords are in the cache alone.
    if (hidden)
        table.fillColumn(EntryTable::PasswordColumn, MaskText);
    QList<QByteArray> cache = bytesList(cacheBefore);

    TableActions::readIntoTable(table, makeEntries({u"s1"_s, u"s2"_s}), hidden, cache);

    QCOMPARE(table.rowCount(), existing + 2);
    QList<QByteArray> numbers;
    // Numbering goes on after the existing rows: with three of them, the new ones are 4 and 5.
    for (int r = 1; r <= existing + 2; ++r)
        numbers.append(QByteArray::number(r));
    QCOMPARE(column(table, 1), numbers);
    QCOMPARE(table.cellText(existing + 1, 2), QByteArray("s1-1"));
    // The last data column holds the eighth field, which shows that the whole entry was copied and
    // not just its first cells.
    QCOMPARE(table.cellText(existing + 2, 9), QByteArray("s2-8"));
    QCOMPARE(table.cellText(existing + 2, 10), linkText());
    if (existing > 0)
        QCOMPARE(table.cellText(1, 2), QByteArray("t1-1"));
    QCOMPARE(column(table, 4), bytesList(column4));
    QCOMPARE(cache, bytesList(cacheAfter));
}

// Passwords before hiding, what happens to the table while they are hidden, and the passwords
// after showing them again.
void TestEntryTable::maskAndUnmask_data() {
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<TableStep>("whileHidden");
    QTest::addColumn<QStringList>("shownAfter");

    const TableStep nothing = [](EntryTable&) {};
    QTest::newRow("empty table") << QStringList{} << nothing << QStringList{};
    // The empty password in the middle has to keep its place in the cache; if it were left out,
    // the third password would come back in row 2.
    QTest::newRow("round trip keeps order and bytes")
        << QStringList{u"密码一"_s, u""_s, u"p😀w"_s} << nothing << QStringList{u"密码一"_s, u""_s, u"p😀w"_s};
    // Index row 1 and column 3 are the password cell of row 2. Text typed there while passwords
    // are hidden is lost, because showing writes the cached "real2" over it.
    QTest::newRow("typed over a mask is replaced")
        << QStringList{u"real1"_s, u"real2"_s}
        << TableStep([](EntryTable& t) { t.setData(t.index(1, 3), u"typed"_s, Qt::EditRole); })
        << QStringList{u"real1"_s, u"real2"_s};
}

void TestEntryTable::maskAndUnmask() {
    QFETCH(QStringList, passwords);
    QFETCH(TableStep, whileHidden);
    QFETCH(QStringList, shownAfter);

    EntryTable table;
    for (const QString& p : passwords) {
        const int row = table.appendRow();
        table.setCellText(row, 4, cp(p));
    }
    // Hiding has to replace the cache; a text left in front would shift each password by one row.
    QList<QByteArray> cache{"left over"};

    TableActions::maskPasswords(table, cache);
    QCOMPARE(cache, bytesList(passwords));
    // An empty password gets the mask too, so a hidden cell does not tell whether there is a
    // password at all.
    for (int r = 1; r <= table.rowCount(); ++r)
        QCOMPARE(table.cellText(r, 4), MaskText);

    whileHidden(table);
    TableActions::unmaskPasswords(table, cache);
    QCOMPARE(column(table, 4), bytesList(shownAfter));
}

void TestEntryTable::newRowOnEmptyTable() {
    EntryTable table;
    // The action returns the new row's number, counted from 1, so a caller can pass it straight to
    // cellText or setCellText.
    QCOMPARE(TableActions::newRow(table), 1);
    QCOMPARE(table.rowCount(), 1);
    QCOMPARE(table.cellText(1, 1), QByteArray("1"));
    QCOMPARE(table.cellText(1, 10), linkText());
    // Only the typed columns are empty; the row number and the link are there from the start.
    for (int c = 2; c <= 9; ++c)
        QVERIFY(table.cellText(1, c).isEmpty());
}

void TestEntryTable::webAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opened"); // empty: nothing opened

    QTest::newRow("http") << u"http://example.com/login"_s << u"http://example.com/login"_s;
    // QUrl writes scheme and host in lower case, so the expected address is in lower case too.
    QTest::newRow("https, upper-case scheme") << u"HTTPS://Example.com"_s << u"https://example.com"_s;
    QTest::newRow("bare www") << u"www.example.com"_s << u"http://www.example.com"_s;
    // The part before the first colon must not be taken for a scheme: here the colon starts a
    // port, while in "mailto:" or "javascript:" it ends a scheme.
    QTest::newRow("bare with port and path")
        << u"mail.example.com:8080/a?b=1"_s << u"http://mail.example.com:8080/a?b=1"_s;
    QTest::newRow("surrounding spaces") << u"  www.example.com "_s << u"http://www.example.com"_s;
    QTest::newRow("Chinese host") << u"网址.中国"_s << u"http://网址.中国"_s;
    QTest::newRow("empty") << u""_s << u""_s;
    // A drive letter and its colon look like a one-letter scheme, with backslashes here and with
    // slashes in the next case; both are refused.
    QTest::newRow("windows path") << u"C:\\Windows\\system32\\calc.exe"_s << u""_s;
    QTest::newRow("drive with slash") << u"C:/Windows/calc.exe"_s << u""_s;
    QTest::newRow("unix path") << u"/etc/passwd"_s << u""_s;
    QTest::newRow("share") << u"\\\\server\\share"_s << u""_s;
    QTest::newRow("file scheme") << u"file:///etc/passwd"_s << u""_s;
    QTest::newRow("ftp") << u"ftp://example.com"_s << u""_s;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << u""_s;
    QTest::newRow("mailto") << u"mailto:a@example.com"_s << u""_s;
    QTest::newRow("program name") << u"calc"_s << u""_s;
    // "cmd.exe" has a dot like a host name; the text as a whole, with its spaces and arguments, is
    // still refused. Spaces around an address, as further up, are only trimmed.
    QTest::newRow("command line") << u"cmd.exe /c del x"_s << u""_s;
    QTest::newRow("no host") << u"http://"_s << u""_s;
    // The host alone would be acceptable; it is the user name and password before it that make the
    // address refused.
    QTest::newRow("credentials") << u"user:pw@example.com"_s << u""_s;
    QTest::newRow("control character") << u"www.example.com\u0007"_s << u""_s;
}

void TestEntryTable::webAddress() {
    QFETCH(QString, text);
    QFETCH(QString, opened);
    // The text goes through the code page first, since that is how a cell holds it; the Chinese
    // host has to survive the way there and back.
    const QUrl url = TableActions::webAddressOf(Codepage::fromUnicode(text));
    if (opened.isEmpty())
        QVERIFY2(url.isEmpty(), qPrintable(url.toString()));
    else
        QCOMPARE(url, QUrl(opened));
}

// The grid is a widget, so these tests need an application with a user interface, unlike the
// store's tests.
QTEST_MAIN(TestEntryTable)
#include "TestEntryTable.moc"
