/*
 * Checks the sort of the entry table by the first letter of each category, from the lowest step
 * up. Pinyin initials and letters are read from code page bytes, sortByInitial orders whole rows
 * by them, the digit and empty-category checks say whether a sort may run, and sortTable does on a
 * real grid what a press of the button does. The helpers mark cells with the row they started in,
 * counted from 1, so an expected order is just a list of those origins.
 */
#include "TestSupport.h"

#include "entries/CategoryChecks.h"
#include "entries/CategorySort.h"
#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "notebook/SortFlow.h"
#include "text/Codepage.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// GB2312 radical forms that have no reading of their own, so no letter.
const QString RadicalForms = u"刂亻讠卩阝艹扌犭饣忄丬氵辶纟攵礻肀钅衤"_s;

// A row whose every cell says which row it came from, so a cell left behind by the sort shows at once.
Entry entryFor(const QString& category, int origin) {
    Entry e;
    e[Field::Category] = cp(category);
    // Index c is shown in column c + 2, as column 1 holds the row number and column 2 the
    // category. The password of origin 3, at index 2, becomes "3/4".
    for (std::size_t c = 1; c < e.size(); ++c)
        e[Fields::at(std::size_t(c))] = QByteArray::number(origin) + '/' + QByteArray::number(int(c + 2));
    return e;
}

// Origins count from 1 in list order, the same numbers the expected lists of origins use.
EntryList entriesFor(const QStringList& categories) {
    EntryList rows;
    for (int i = 0; i < categories.size(); ++i)
        rows.append(entryFor(categories[i], i + 1));
    return rows;
}

// Reads the categories from top to bottom as Unicode, so that press() can compare them with plain
// string lists.
QStringList categoriesOf(const EntryTable& table) {
    QStringList out;
    for (int r = 1; r <= table.rowCount(); ++r)
        out.append(Codepage::toUnicode(table.cellText(r, 2)));
    return out;
}

// Row i of the result must be, cell for cell, the row that stood at origins[i] before.
void verifyRowsCameFrom(const EntryTable& table, const EntryList& before, const QList<int>& origins) {
    // Must come first: the loop reads origins[r - 1] for each row of the table and would run past
    // the list's end if the table had more rows than expected.
    QCOMPARE(table.rowCount(), origins.size());
    for (int r = 1; r <= table.rowCount(); ++r) {
        // The lists are indexed from 0 but origins count from 1, hence the two subtractions. With
        // origins {3, 1, 5, 2, 4}, row 2 of the result is compared with before[0].
        QCOMPARE(withoutRowId(table.entry(r)), withoutRowId(before[origins[r - 1] - 1]));
        // The number belongs to the place, not to the row that moved there: after a sort column 1
        // still runs 1, 2, 3 from the top.
        QCOMPARE(table.cellText(r, 1), QByteArray::number(r));
        QCOMPARE(table.cellText(r, EntryTable::LinkColumn), linkText());
    }
}

} // namespace

class TestCategorySort : public QObject {
    Q_OBJECT
private slots:
    // A Chinese character with a reading has both an initial and a letter, and the letter is the
    // initial's first in upper case: "zh" gives Z. Latin text has a letter but an empty initial.
    // Syllables that begin with a vowel stand whole, as in "an", "ou" and "er".
    void initialOf_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<QString>("letter"); // empty: none
        QTest::newRow("中") << u"中文"_s << QByteArray("zh") << u"Z"_s;
        QTest::newRow("长, first level under chang") << u"长"_s << QByteArray("ch") << u"C"_s;
        QTest::newRow("行, first level under xing") << u"行"_s << QByteArray("x") << u"X"_s;
        QTest::newRow("安") << u"安"_s << QByteArray("an") << u"A"_s;
        QTest::newRow("欧") << u"欧"_s << QByteArray("ou") << u"O"_s;
        QTest::newRow("二") << u"二"_s << QByteArray("er") << u"E"_s;
        QTest::newRow("邮") << u"邮箱"_s << QByteArray("y") << u"Y"_s;
        QTest::newRow("second level 濮") << u"濮"_s << QByteArray("p") << u"P"_s;
        QTest::newRow("second level 亟") << u"亟"_s << QByteArray("j") << u"J"_s;
        QTest::newRow("lower-case Latin") << u"apple"_s << QByteArray() << u"A"_s;
        QTest::newRow("upper-case Latin") << u"Zoo"_s << QByteArray() << u"Z"_s;
        QTest::newRow("氵") << u"氵"_s << QByteArray() << QString();
        QTest::newRow("艹") << u"艹"_s << QByteArray() << QString();
        QTest::newRow("leading space") << u" bank"_s << QByteArray() << QString();
        QTest::newRow("full-width parenthesis") << u"（工作）"_s << QByteArray() << QString();
        // The code page stores this letter as two bytes, so it is not the ASCII A and has no
        // letter.
        QTest::newRow("full-width letter") << u"Ａpple"_s << QByteArray() << QString();
        QTest::newRow("digit") << u"9游戏"_s << QByteArray() << QString();
        QTest::newRow("GBK outside GB2312") << u"丂"_s << QByteArray() << QString();
        QTest::newRow("four-byte character") << u"😀"_s << QByteArray() << QString();
        QTest::newRow("empty") << QString() << QByteArray() << QString();
    }
    void initialOf() {
        QFETCH(QString, text);
        QFETCH(QByteArray, initial);
        QFETCH(QString, letter);
        const QByteArray bytes = cp(text);
        QCOMPARE(pinyinInitial(bytes), initial);
        const std::optional<char> got = initialLetter(bytes);
        // An empty string stands for no letter, as in the data; a letter that is there becomes a
        // string of one character.
        QCOMPARE(got ? QString(QLatin1Char(*got)) : QString(), letter);
    }

    // Second-level polyphones, which GB2312 orders by radical: the customary reading where two sources agree
    // on it, not a dictionary's rare first one (膻 dàn, 铛 chēng, 窨 yìn, 艴 bó); where they do not agree, the
    // dictionaries' first reading.
    void secondLevelPolyphones_data() {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QByteArray>("initial");
        const std::pair<QString, const char*> customary[] = {
            {u"隗"_s, "k"}, {u"芎"_s, "q"}, {u"芘"_s, "p"},  {u"荨"_s, "x"}, {u"菹"_s, "j"}, {u"尢"_s, "y"},
            {u"吖"_s, "y"}, {u"呒"_s, "w"}, {u"呷"_s, "g"},  {u"喔"_s, "o"}, {u"嗄"_s, "a"}, {u"饧"_s, "t"},
            {u"阏"_s, "e"}, {u"阚"_s, "h"}, {u"孱"_s, "c"},  {u"艴"_s, "f"}, {u"纥"_s, "g"}, {u"楂"_s, "zh"},
            {u"炅"_s, "j"}, {u"腌"_s, "y"}, {u"膻"_s, "sh"}, {u"欹"_s, "y"}, {u"於"_s, "y"}, {u"焘"_s, "d"},
            {u"碡"_s, "d"}, {u"町"_s, "t"}, {u"钭"_s, "t"},  {u"铛"_s, "d"}, {u"铤"_s, "d"}, {u"窨"_s, "x"},
            {u"覃"_s, "t"}, {u"筠"_s, "y"}, {u"豉"_s, "sh"}, {u"龈"_s, "k"}, {u"瞿"_s, "q"},
        };
        for (const auto& [character, initial] : customary)
            QTest::addRow("%s customary", qPrintable(character)) << character << QByteArray(initial);
        QTest::newRow("蹒: pán in the dictionaries and the second source, not kMandarin's mán")
            << u"蹒"_s << QByteArray("p");
        QTest::newRow("伽: gā in the dictionaries and the second source, not kMandarin's jiā")
            << u"伽"_s << QByteArray("g");
        QTest::newRow("彷: páng, not fǎng") << u"彷"_s << QByteArray("p");
    }
    void secondLevelPolyphones() {
        QFETCH(QString, character);
        QFETCH(QByteArray, initial);
        const QByteArray code = cp(character);
        // GB2312's second level starts at lead byte 0xD8, so a first-level character put in the
        // list by mistake fails here. The cast is needed because char may be signed, and 0xD8
        // would then be negative.
        QVERIFY(quint8(code[0]) >= 0xD8);
        QCOMPARE(pinyinInitial(code), initial);
        // "zh" becomes "ZH" and then Z. Every initial in the list has at least one letter, so
        // at(0) stays within range.
        QCOMPARE(initialLetter(code), std::optional<char>(Codepage::asciiUpper(initial).at(0)));
    }

    // The second argument is the number of the reading, from 1. Reading 2 is empty even for 长,
    // which has two in use, and a lead byte without its trail byte gives an empty initial too.
    void onlyTheFirstReadingIsKnown() {
        QCOMPARE(pinyinInitial(cp(u"长"), 1), QByteArray("ch"));
        QCOMPARE(pinyinInitial(cp(u"长"), 2), QByteArray());
        QCOMPARE(pinyinInitial(QByteArray("\xd6", 1)), QByteArray());
    }

    // Every code of GB2312's Chinese rows: an assigned character has a letter unless it is a radical form;
    // no letter is I, U or V; the first level, which GB2312 orders by pinyin, never goes back in the alphabet.
    void everyGb2312Character() {
        char previous = 'A';
        int lettered = 0;
        // Lead bytes 0xB0 to 0xF7 and trail bytes 0xA1 to 0xFE make 72 times 94, or 6768 codes.
        for (int lead = 0xB0; lead <= 0xF7; ++lead) {
            for (int trail = 0xA1; trail <= 0xFE; ++trail) {
                const char pair[] = {char(lead), char(trail)};
                const QByteArray code(pair, 2);
                const QString ch = Codepage::toUnicode(code);
                // A code without a character decodes into the private use area, U+E000 to U+F8FF,
                // or to something other than a single UTF-16 unit. Both count as unassigned and
                // must have no letter.
                const bool assigned = ch.size() == 1 && !(ch[0].unicode() >= 0xE000 && ch[0].unicode() <= 0xF8FF);
                const std::optional<char> letter = initialLetter(code);
                const QString where = QString::fromLatin1(code.toHex()) + u' ' + ch;
                if (!assigned) {
                    QVERIFY2(!letter, qPrintable(where));
                    continue;
                }
                // Exactly one of the two may hold, so a radical form with a letter fails just as
                // an ordinary character without one does.
                QVERIFY2(letter.has_value() != RadicalForms.contains(ch), qPrintable(where));
                if (!letter)
                    continue;
                ++lettered;
                QVERIFY2(*letter != 'I' && *letter != 'U' && *letter != 'V', qPrintable(where));
                QCOMPARE(QByteArray(1, *letter), Codepage::asciiUpper(pinyinInitial(code).left(1)));
                // From 0xD8 on the order is by radical and the letters go back and forth, so there
                // previous is neither compared nor moved on.
                if (lead <= 0xD7) {
                    QVERIFY2(*letter >= previous, qPrintable(where));
                    previous = *letter;
                }
            }
        }
        // GB2312 leaves 5 of the 6768 codes unassigned, which gives 6763. Less the 19 radical
        // forms, 6744 characters must have had a letter. The count would show it if characters
        // were taken for unassigned and passed over.
        QCOMPARE(lettered, 6763 - int(RadicalForms.size()));
    }

    // Rows with the same letter form a group, and the direction turns only the groups around. In
    // the first list they are A {3}, B {1, 5} and Y {2, 4}: ascending gives 3, 1, 5, 2, 4 and
    // descending 2, 4, 1, 5, 3, with 1 still before 5.
    void sort_data() {
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QList<int>>("origins");
        const QStringList five{u"bank"_s, u"游戏"_s, u"Apple"_s, u"邮箱"_s, u"Bz"_s};
        QTest::newRow("five, A to Z") << five << false << QList<int>{3, 1, 5, 2, 4};
        QTest::newRow("five, Z to A") << five << true << QList<int>{2, 4, 1, 5, 3};
        const QStringList apples{u"apple"_s, u"bank"_s, u"Apple"_s, u"安全"_s};
        QTest::newRow("apple and Apple under A in row order") << apples << false << QList<int>{1, 3, 4, 2};
        QTest::newRow("apple and Apple, Z to A") << apples << true << QList<int>{2, 1, 3, 4};
        const QStringList same{u"mail"_s, u"QQ"_s, u"mail"_s, u"mail"_s};
        QTest::newRow("equal texts keep order, A to Z") << same << false << QList<int>{1, 3, 4, 2};
        QTest::newRow("equal texts keep order, Z to A") << same << true << QList<int>{2, 1, 3, 4};
        // Rows 1, 3, 4 and 6 have no letter and stay at the end, in row order, in both directions.
        // Only 中国 (Z) and abc (A) change places.
        const QStringList unlettered{u" space"_s, u"中国"_s, u"（工作）"_s, u"氵"_s, u"abc"_s, u"😀"_s};
        QTest::newRow("no letter after the groups, A to Z") << unlettered << false << QList<int>{5, 2, 1, 3, 4, 6};
        QTest::newRow("no letter after the groups, Z to A") << unlettered << true << QList<int>{2, 5, 1, 3, 4, 6};
        QTest::newRow("one row") << QStringList{u"x"_s} << true << QList<int>{1};
    }
    void sort() {
        QFETCH(QStringList, categories);
        QFETCH(bool, descending);
        QFETCH(QList<int>, origins);
        EntryTable table;
        const EntryList before = entriesFor(categories);
        table.appendEntries(before);
        sortByInitial(table, 2, descending);
        verifyRowsCameFrom(table, before, origins);
    }

    // Every cell travels with its row, the real password too while the column is hidden; the rebuilt rows
    // are unselected, and the views hear of it once.
    void rowsMoveWhole_data() {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("passwords shown") << false;
        QTest::newRow("passwords hidden") << true;
    }
    void rowsMoveWhole() {
        QFETCH(bool, hidden);
        EntryTable table;
        EntryList before = entriesFor({u"游戏"_s, u"bank"_s, u"Apple"_s, u"邮箱"_s});
        // Ties each password to the account of its row: origin 1 has account "1/3" and password
        // "real-1/3". After the sort a password can then be checked against column 3 beside it.
        for (Entry& e : before)
            e[Field::Password] = "real-" + e[Field::Account];
        table.appendEntries(before);
        table.setPasswordsHidden(hidden);
        table.setRowSelected(1, true, false);
        table.setRowSelected(3, true, false);
        // The spies start after the filling, hiding and selecting, so they count only what the
        // sort sends.
        QSignalSpy resets(&table, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&table, &QAbstractItemModel::dataChanged);
        QSignalSpy inserts(&table, &QAbstractItemModel::rowsInserted);

        sortByInitial(table, 2, false);

        // The groups are A {3}, B {2} and Y {1, 4}.
        const QList<int> origins{3, 2, 1, 4};
        verifyRowsCameFrom(table, before, origins);
        // The reset is the whole notice: a sort that rewrote cells or added rows one by one would
        // show up in the two counts below.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(inserts.size(), 0);
        QCOMPARE(table.selectedCount(), 0);
        for (int r = 1; r <= 4; ++r) {
            QCOMPARE(table.cellText(r, EntryTable::PasswordColumn), hidden ? MaskText : "real-" + table.cellText(r, 3));
            QCOMPARE(table.storedText(r, EntryTable::PasswordColumn), "real-" + table.cellText(r, 3));
        }
    }

    // Only an ASCII digit at the very start of a category counts, in whichever row it stands.
    void digitCheck_data() {
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<bool>("digit");
        QTest::newRow("digit in a later row") << QStringList{u"a"_s, u"7天"_s} << true;
        QTest::newRow("full-width digit is no digit") << QStringList{u"７天"_s} << false;
        QTest::newRow("digit inside") << QStringList{u"a1"_s, QString()} << false;
        QTest::newRow("empty table") << QStringList{} << false;
    }
    void digitCheck() {
        QFETCH(QStringList, categories);
        QFETCH(bool, digit);
        EntryTable table;
        table.appendEntries(entriesFor(categories));
        QCOMPARE(checkCategoryDigits(table), digit);
    }

    // Which row keeps the sort from running, and why: a digit anywhere goes before an empty category.
    void refusal_data() {
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<SortRefusal::Reason>("reason");
        QTest::addColumn<int>("row");
        // Rows count from 1, so 0 means that no row is at fault.
        QTest::newRow("sortable") << QStringList{u"b"_s, u"a"_s} << SortRefusal::Reason::None << 0;
        QTest::newRow("empty table") << QStringList{} << SortRefusal::Reason::None << 0;
        QTest::newRow("first digit row") << QStringList{u"a"_s, u"1"_s, u"2"_s} << SortRefusal::Reason::DigitCategory
                                         << 2;
        // Row 2 is empty and comes first, yet row 3 is reported: all rows are searched for a digit
        // before an empty category counts.
        QTest::newRow("digit after an empty one")
            << QStringList{u"a"_s, QString(), u"9z"_s} << SortRefusal::Reason::DigitCategory << 3;
        QTest::newRow("first empty row") << QStringList{u"a"_s, QString(), QString()}
                                         << SortRefusal::Reason::EmptyCategory << 2;
        QTest::newRow("full-width digit is no digit") << QStringList{u"７天"_s} << SortRefusal::Reason::None << 0;
    }
    void refusal() {
        QFETCH(QStringList, categories);
        QFETCH(SortRefusal::Reason, reason);
        QFETCH(int, row);
        EntryTable table;
        table.appendEntries(entriesFor(categories));
        const SortRefusal refusal = sortRefusal(table);
        QCOMPARE(refusal.reason, reason);
        QCOMPARE(refusal.row, row);
    }

    // The button: which presses sort, which refuse with which message, and when the direction flips.
    void press_data() {
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("nextDescending");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<int>("selectedRow"); // 0: none
        const QStringList five{u"bank"_s, u"游戏"_s, u"Apple"_s, u"邮箱"_s, u"Bz"_s};
        QTest::newRow("first press") << five << 1 << QStringList{u"Apple"_s, u"bank"_s, u"Bz"_s, u"游戏"_s, u"邮箱"_s}
                                     << true << QString() << 0;
        // The second press works on the result of the first, where 游戏 already stands before 邮箱 and
        // bank before Bz, so both pairs keep that order.
        QTest::newRow("second press") << five << 2 << QStringList{u"游戏"_s, u"邮箱"_s, u"bank"_s, u"Bz"_s, u"Apple"_s}
                                      << false << QString() << 0;
        QTest::newRow("empty table flips") << QStringList{} << 1 << QStringList{} << true << QString() << 0;
        // Holds a digit and an empty category at once, so it also shows which message wins. A
        // refusal leaves the rows as they were and the direction unflipped.
        const QStringList digit{u"bank"_s, u"3Q"_s, QString()};
        QTest::newRow("digit refuses") << digit << 1 << digit << false
                                       << u"账户类别开头不能有数字，否则排序时会出错。请更改一下名称"_s << 0;
        QStringList empty;
        // Forty rows of which 3 and 7 are empty; the refusal must select row 3, the first.
        for (int i = 1; i <= 40; ++i)
            empty.append(i == 3 || i == 7 ? QString() : u"z%1"_s.arg(i));
        QTest::newRow("first empty category")
            << empty << 1 << empty << false << u"有帐号类别为空，不能排序，请检查，并填上类别，进行备注"_s << 3;
        // Rows 3 and 7 are filled and row 35 is emptied instead, far below the rows a grid 200
        // pixels high can show.
        QStringList late = empty;
        late[2] = u"c"_s;
        late[6] = u"c"_s;
        late[34] = QString();
        QTest::newRow("empty category out of view")
            << late << 1 << late << false << u"有帐号类别为空，不能排序，请检查，并填上类别，进行备注"_s << 35;
    }
    void press() {
        QFETCH(QStringList, categories);
        QFETCH(int, presses);
        QFETCH(QStringList, after);
        QFETCH(bool, nextDescending);
        QFETCH(QString, message);
        QFETCH(int, selectedRow);
        EntryTable table;
        table.appendEntries(entriesFor(categories));
        // Selected beforehand, so that a refusal that leaves the selection alone can be told from
        // one that moves it.
        if (table.rowCount() >= 2)
            table.setRowSelected(2, true, false);
        EntryGrid grid(&table);
        grid.resize(600, 200);
        grid.show();
        MessageRecorder recorder;
        recorder.answer = 2;
        bool descending = false;

        // The same variable goes through all presses: sortTable reads the direction from it and
        // flips it unless it refuses.
        for (int i = 0; i < presses; ++i)
            sortTable(grid, descending);

        QCOMPARE(categoriesOf(table), after);
        QCOMPARE(descending, nextDescending);
        if (message.isEmpty()) {
            QVERIFY(recorder.messages.isEmpty());
            return;
        }
        QCOMPARE(recorder.messages.size(), 1);
        const MessageRequest& shown = recorder.messages.first();
        // The two refusals differ in title and buttons as well as in text. The first word of the
        // expected message tells which set applies.
        const bool digits = message.startsWith(u"账户"_s);
        QCOMPARE(shown.title, digits ? u"提示 :"_s : u"提示"_s);
        QCOMPARE(shown.text, message);
        QCOMPARE(shown.buttons, digits ? QStringList{u"确认"_s} : (QStringList{u"确认"_s, u"取消"_s}));
        if (selectedRow == 0) {
            QCOMPARE(table.isRowSelected(2), true); // untouched
            return;
        }
        // The row at fault must be the only one selected, so the mark set on row 2 before the
        // press has to be gone.
        for (int r = 1; r <= table.rowCount(); ++r)
            QCOMPARE(table.isRowSelected(r), r == selectedRow);
        // Row 35 starts outside the viewport, so a cell that meets it shows that the grid was
        // scrolled there.
        const QRect cell = grid.visualRect(table.index(selectedRow - 1, 1));
        QVERIFY(grid.viewport()->rect().intersects(cell));
    }
};

// EntryGrid is a widget, so these tests need a full application object, which QTEST_GUILESS_MAIN
// would not make.
QTEST_MAIN(TestCategorySort)
#include "TestCategorySort.moc"
