/*
 * Checks what a table search finds, in which order, and where stepping then leads, by filling a
 * fresh EntryTable with small hand-made rows and comparing matches, counts and positions. Rows and
 * positions are numbered from 1, and 0 stands for no row or no match. A TableSearch object keeps
 * its matches and current position between calls, so the stepping tests search first and step
 * afterwards. The static functions, which answer for one row or give bare row numbers, are held
 * against the same kind of expectations.
 */
#include "TestSupport.h"

#include "entries/EntryTable.h"
#include "exchange/TextExchange.h"
#include "notebook/TableSearch.h"
#include "text/Codepage.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Test data columns travel as QVariant, so these types are declared at global scope before
// addColumn and QFETCH name them.
Q_DECLARE_METATYPE(EntryList)
Q_DECLARE_METATYPE(TableSearch::Outcome)

namespace {

// Rows as the table shows them while passwords are hidden: column 4 holds the mask.
EntryList maskedRows() {
    // The table's first column is the row number, so the third value here lands in column 4. The
    // mask is stored as the password itself, which lets "***" match even the last row, where the
    // other values are empty.
    return {entryFrom({cp(u"邮箱"), "Mail", MaskText, "", "a@example.com", "", cp(u"张三"), ""}),
            entryFrom({cp(u"银行"), "bank", MaskText, "", "", "", cp(u"李四"), ""}),
            entryFrom({"", "", MaskText, "", "", "", "", ""})};
}

// Rows with a tag in the category; keyword "tag" matches the rows whose number is in tagged.
EntryList taggedRows(int count, const QList<int>& tagged) {
    // Counting starts at 1 to agree with the match numbers: taggedRows(8, {2, 5, 7}) puts "tag"
    // into rows 2, 5 and 7 and "other" into the rest. The names acct1, acct2 and so on do not
    // contain the keyword.
    EntryList rows;
    for (int row = 1; row <= count; ++row)
        rows.append(entryFrom({tagged.contains(row) ? "tag" : "other", "acct" + QByteArray::number(row)}));
    return rows;
}

// Rows for the forgiving ways; the notes are the last cell.
EntryList forgivingRows() {
    // Row 1 pairs a Chinese name with icbc in lower case, row 2 has ICBC in upper case and PIN in
    // its password, row 3 has PIN in its notes, row 4 names the bank in its notes alone, and row 5
    // has characters with two readings. Moving a row shifts the numbers expected in
    // forgivingMatchesFollowExactOnes_data.
    return {entryFrom({cp(u"工商银行"), "icbc", "pw-one", "", "", "", cp(u"张三")}),
            entryFrom({cp(u"ICBC卡"), "acct2", "PIN-two"}),
            entryFrom({cp(u"邮箱"), "mail", "hunter2", "", "", "", "", "", "PIN 1234"}),
            entryFrom({cp(u"游戏"), "gamer", "x", "", "", "", "", "", cp(u"密保：工商银行")}),
            entryFrom({cp(u"银行"), cp(u"长城卡"), "y"})};
}

} // namespace

// Each test builds its own table and search, so none depends on another having run. Qt Test calls
// a slot once for each row of the _data slot that shares its name.
class TestTableSearch : public QObject {
    Q_OBJECT
private slots:
    void search_data() {
        // Each row below streams its values in the order of these columns, and QFETCH must ask for
        // the same types.
        QTest::addColumn<EntryList>("rows");
        QTest::addColumn<QByteArray>("keyword");
        QTest::addColumn<TableSearch::Outcome>("outcome");
        QTest::addColumn<MatchList>("matches");
        using O = TableSearch::Outcome;
        const EntryList rows = maskedRows();
        QTest::newRow("exact case") << rows << QByteArray("Mail") << O::Found << MatchList{1};
        QTest::newRow("another case is found too") << rows << QByteArray("mail") << O::Found << MatchList{1};
        // The first row holds xa--by and so contains a--b. In the second an empty cell lies
        // between, which puts four dashes between a and b, and it must not match.
        QTest::newRow("spans the separator between two cells")
            << EntryList{entryFrom({"xa", "by"}), entryFrom({"a", "", "b"})} << QByteArray("a--b") << O::Found
            << MatchList{1};
        QTest::newRow("three asterisks match every masked row")
            << rows << QByteArray("***") << O::Found << MatchList{1, 2, 3};
        QTest::newRow("Chinese keyword") << rows << cp(u"李四") << O::Found << MatchList{2};
        // The full-width space is a character like others: it is neither refused as an ASCII space
        // is nor skipped, so the row without it stays out.
        QTest::newRow("full-width space is searched as typed")
            << EntryList{entryFrom({cp(u"张　三")}), entryFrom({cp(u"张三")})} << cp(u"张　三") << O::Found
            << MatchList{1};
        // 癆 is B0 41: its trail byte is the letter A, which must not start a match.
        QTest::newRow("no match inside a double-byte character")
            << EntryList{entryFrom({cp(u"癆BC")}), entryFrom({cp(u"癆") + "ABC"})} << QByteArray("ABC") << O::Found
            << MatchList{2};
        // A refused keyword leaves no matches, hence an inactive search at position 0.
        // unusableSearches_data adds "a b", with the space in the middle, to the refused ones.
        QTest::newRow("empty keyword refused") << rows << QByteArray() << O::RefusedKeyword << MatchList{};
        QTest::newRow("leading ASCII space refused") << rows << QByteArray(" Mail") << O::RefusedKeyword << MatchList{};
        QTest::newRow("trailing ASCII space refused")
            << rows << QByteArray("Mail ") << O::RefusedKeyword << MatchList{};
        QTest::newRow("empty table") << EntryList{} << QByteArray("Mail") << O::EmptyTable << MatchList{};
    }
    void search() {
        QFETCH(EntryList, rows);
        QFETCH(QByteArray, keyword);
        QFETCH(TableSearch::Outcome, outcome);
        QFETCH(MatchList, matches);
        EntryTable table;
        table.appendEntries(rows);
        TableSearch search;
        QCOMPARE(search.search(table, keyword), outcome);
        QCOMPARE(search.matches(), matches);
        // A search is active exactly when it has matches. A successful one starts at position 1,
        // so 0 cannot be mistaken for a match.
        QCOMPARE(search.searchActive(), !matches.isEmpty());
        QCOMPARE(search.currentMatch(), matches.isEmpty() ? 0 : 1);
    }

    // Exact matches first in row order, then those of another case, then by pinyin, then in the notes; counts
    // are exact, case, pinyin, notes.
    void forgivingMatchesFollowExactOnes_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<MatchList>("matches");
        QTest::addColumn<QList<int>>("counts");
        // A row is counted once, under one kind, so the four counts add up to the number of
        // matches. For ICBC, row 2 is exact and row 1 matches by case, which gives 2, 1 rather
        // than row order.
        QTest::newRow("ICBC: exact, then lower case")
            << false << u"ICBC"_s << MatchList{2, 1} << QList<int>{1, 1, 0, 0};
        QTest::newRow("icbc: exact, then upper case")
            << false << u"icbc"_s << MatchList{1, 2} << QList<int>{1, 1, 0, 0};
        // Full-width letters match ordinary ones, but not as exact: both rows count under the
        // second kind and so come in row order.
        QTest::newRow("full-width keyword") << false << u"ＩＣＢＣ"_s << MatchList{1, 2} << QList<int>{0, 2, 0, 0};
        // The notes are a kind of their own however they match: row 4 is found there by initials,
        // yet counts as notes and not as pinyin.
        QTest::newRow("initials, then the notes") << false << u"gsyh"_s << MatchList{1, 4} << QList<int>{0, 0, 1, 1};
        QTest::newRow("whole syllables") << false << u"gongshang"_s << MatchList{1, 4} << QList<int>{0, 0, 1, 1};
        QTest::newRow("a name by initials") << false << u"zs"_s << MatchList{1} << QList<int>{0, 0, 1, 0};
        // 银行 can be read yin hang, so yinh is one whole syllable and the first letter of the next.
        // A match may begin inside a cell: in row 1 it starts at the third character of 工商银行.
        QTest::newRow("polyphone by its other reading")
            << false << u"yinh"_s << MatchList{1, 5, 4} << QList<int>{0, 0, 2, 1};
        // 长 reads zhang or chang; only the second lets c, c, k fit 长城卡.
        QTest::newRow("polyphone, zhang or chang") << false << u"cck"_s << MatchList{5} << QList<int>{0, 0, 1, 0};
        // Both ways mix within one keyword: g and s stand for 工 and 商, while 银行 is matched as
        // written.
        QTest::newRow("mixed Chinese and Latin") << false << u"gs银行"_s << MatchList{1, 4} << QList<int>{0, 0, 1, 1};
        QTest::newRow("Chinese: exact, then the notes")
            << false << u"银行"_s << MatchList{1, 5, 4} << QList<int>{2, 0, 0, 1};
        // Row 2 has PIN in its password and row 3 in its notes. Hiding removes the first and
        // leaves the second; once shown, row 2 comes first as an exact match.
        QTest::newRow("hidden password: only the notes") << true << u"PIN"_s << MatchList{3} << QList<int>{0, 0, 0, 1};
        QTest::newRow("shown password: exact, then the notes")
            << false << u"PIN"_s << MatchList{2, 3} << QList<int>{1, 0, 0, 1};
        QTest::newRow("hidden password not by another case")
            << true << u"HUNTER"_s << MatchList{} << QList<int>{0, 0, 0, 0};
        QTest::newRow("shown password by another case")
            << false << u"HUNTER"_s << MatchList{3} << QList<int>{0, 1, 0, 0};
        // The keyword strings together readings from different cells, which must not add up to a
        // match.
        QTest::newRow("keyword longer than every cell")
            << false << u"gongshangyinhangzhangsanchangchengka"_s << MatchList{} << QList<int>{0, 0, 0, 0};
    }
    void forgivingMatchesFollowExactOnes() {
        QFETCH(bool, hidden);
        QFETCH(QString, keyword);
        QFETCH(MatchList, matches);
        QFETCH(QList<int>, counts);
        EntryTable table;
        table.appendEntries(forgivingRows());
        // Hiding is set before the search, since the result depends on what the cells show at that
        // moment.
        table.setPasswordsHidden(hidden);
        TableSearch search;
        QCOMPARE(search.search(table, cp(keyword)),
                 matches.isEmpty() ? TableSearch::Outcome::NoMatch : TableSearch::Outcome::Found);
        QCOMPARE(search.matches(), matches);
        const QList<int> found{search.count(MatchKind::Exact), search.count(MatchKind::IgnoringCase),
                               search.count(MatchKind::Pinyin), search.count(MatchKind::Notes)};
        QCOMPARE(found, counts);
        // The row-at-a-time answer agrees with the search for each row.
        const SearchKeyword ready(cp(keyword));
        // The keyword is prepared once and used for all rows. Both questions are also put to the
        // rows that must not match.
        for (int row = 1; row <= table.rowCount(); ++row) {
            QCOMPARE(TableSearch::matchRow(table, row, ready) != MatchKind::None, matches.contains(row));
            // The filter's quicker question gives the same answer.
            QCOMPARE(ready.isIn(TextExchange::rowText(table, row), table.notes(row)), matches.contains(row));
        }
    }

    // A large table is searched in parts on several cores: the same rows spread far apart, with other rows
    // between them, come in the same order and counts as close together.
    void partsKeepTheOrder_data() {
        QTest::addColumn<QString>("keyword");
        for (const QString& keyword : {u"ICBC"_s, u"icbc"_s, u"gsyh"_s, u"yinh"_s, u"银行"_s, u"PIN"_s})
            QTest::newRow(qPrintable(keyword)) << keyword;
    }
    void partsKeepTheOrder() {
        QFETCH(QString, keyword);
        // Row r of the small table lands at (r - 1) * 20000 + 1, so the five rows stand at 1,
        // 20001, 40001, 60001 and 80001 of 100000. For ICBC the matches 2, 1 become 20001, 1.
        constexpr int Gap = 20000;
        const EntryList close = forgivingRows();
        EntryList spread;
        for (const Entry& entry : close) {
            spread.append(entry);
            // The gap includes the row itself, so 19999 fillers follow it. Their texts must
            // contain none of the keywords, or the expected rows would no longer hold.
            for (int k = 1; k < Gap; ++k)
                spread.append(entryFrom({"other", "acct"}));
        }
        EntryTable closeTable, spreadTable;
        closeTable.appendEntries(close);
        spreadTable.appendEntries(spread);
        TableSearch closeSearch, spreadSearch;
        // Both searches run inside this comparison; the lines below read what they leave behind.
        QCOMPARE(spreadSearch.search(spreadTable, cp(keyword)), closeSearch.search(closeTable, cp(keyword)));
        MatchList expected;
        // Filled in match order and not sorted, so parts joined merely by ascending row would fail
        // for ICBC.
        for (const int row : closeSearch.matches())
            expected.append((row - 1) * Gap + 1);
        QCOMPARE(spreadSearch.matches(), expected);
        for (const MatchKind kind : {MatchKind::Exact, MatchKind::IgnoringCase, MatchKind::Pinyin, MatchKind::Notes})
            QCOMPARE(spreadSearch.count(kind), closeSearch.count(kind));
    }

    // What is searched is what the cells show, cell texts only ever joined by "--": not the real password
    // while it is hidden, nor two neighbouring cells run together.
    void searchesWhatTheCellsShow_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QByteArray>("keyword");
        QTest::addColumn<MatchList>("matches");
        QTest::newRow("hidden password is not searched") << true << QByteArray("secret") << MatchList{};
        QTest::newRow("shown password is") << false << QByteArray("secret") << MatchList{2};
        // Row 1 would hold bc if ab and cd met. In the next case row 3 would hold yz if its hidden
        // password were left out and y met zz.
        QTest::newRow("cells next to each other do not run together") << false << QByteArray("bc") << MatchList{};
        QTest::newRow("nor across a hidden password") << true << QByteArray("yz") << MatchList{};
        QTest::newRow("the cells after a hidden password") << true << QByteArray("zz") << MatchList{3};
        // Row 1 has no password and still matches: an empty one is masked too.
        QTest::newRow("the mask, while hidden") << true << QByteArray("**") << MatchList{1, 2, 3};
        QTest::newRow("a cell and the separator after it") << false << QByteArray("ab-") << MatchList{1};
        QTest::newRow("the separator and the cell after it") << true << QByteArray("--zz") << MatchList{3};
    }
    void searchesWhatTheCellsShow() {
        QFETCH(bool, hidden);
        QFETCH(QByteArray, keyword);
        QFETCH(MatchList, matches);
        EntryTable table;
        table.appendEntries(
            {entryFrom({"ab", "cd"}), entryFrom({"x", "y", "secret"}), entryFrom({"", "y", "z", "zz"})});
        table.setPasswordsHidden(hidden);
        QCOMPARE(TableSearch::findRows(table, keyword), matches);
    }

    // Steps: n = next, p = previous; each gives the position and the row it selects.
    void stepsWrapAround_data() {
        QTest::addColumn<QList<int>>("tagged");
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QList<int>>("positions");
        // The search already stands at position 1, so the first n leads to 2 and the third wraps
        // from 3 to 1. In the same way the first p below wraps from 1 to 3.
        QTest::newRow("three matches forward") << QList<int>{2, 5, 7} << QByteArray("nnn") << QList<int>{2, 3, 1};
        QTest::newRow("three matches back from the first")
            << QList<int>{2, 5, 7} << QByteArray("pp") << QList<int>{3, 2};
        QTest::newRow("one match stays") << QList<int>{4} << QByteArray("npn") << QList<int>{1, 1, 1};
    }
    void stepsWrapAround() {
        QFETCH(QList<int>, tagged);
        QFETCH(QByteArray, steps);
        QFETCH(QList<int>, positions);
        EntryTable table;
        table.appendEntries(taggedRows(8, tagged));
        TableSearch search;
        QCOMPARE(search.search(table, "tag"), TableSearch::Outcome::Found);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const TableSearch::Step step = steps[i] == 'n' ? search.next(table) : search.previous(table);
            QCOMPARE(step.position, positions[i]);
            // Positions count from 1 and the list from 0. tagged must be ascending, because the
            // matches come in row order: position 3 of {2, 5, 7} is row 7.
            QCOMPARE(step.row, tagged[positions[i] - 1]);
            QCOMPARE(search.currentMatch(), positions[i]);
        }
    }

    void newSearchStartsAtTheFirstMatch() {
        EntryTable table;
        // Row 3 gets both the tag and the password, so it belongs to both searches. The first
        // search is left at position 3; a position carried over into the second would show at
        // once, as that one must begin at 1.
        EntryList rows = taggedRows(10, {1, 2, 3, 4, 5});
        for (int row : {3, 6, 8, 10})
            rows[row - 1][Field::Password] = "four";
        table.appendEntries(rows);
        TableSearch search;
        QCOMPARE(search.search(table, "tag"), TableSearch::Outcome::Found);
        QCOMPARE(search.matches().size(), 5);
        search.next(table);
        QCOMPARE(search.next(table).position, 3);
        // A new table shows its passwords until told to hide them, so the password text can be
        // found.
        QCOMPARE(search.search(table, "four"), TableSearch::Outcome::Found);
        QCOMPARE(search.matches(), (MatchList{3, 6, 8, 10}));
        QCOMPARE(search.currentMatch(), 1);
        QCOMPARE(search.next(table).row, 6);
        QCOMPARE(search.previous(table).row, 3);
    }

    // What is left of the last search after an unusable one.
    void unusableSearches_data() {
        QTest::addColumn<QByteArray>("keyword");
        QTest::addColumn<bool>("clearTable");
        QTest::addColumn<bool>("stillActive");
        QTest::newRow("no match ends the search") << QByteArray("nothing") << false << false;
        QTest::newRow("refused keyword ends the search") << QByteArray("a b") << false << false;
        // The search stands at position 2 when the table is emptied. It stays there, so the next
        // step wraps to position 1; had it started afresh at 1, the step would lead to 2.
        QTest::newRow("empty table keeps it") << QByteArray("tag") << true << true;
    }
    void unusableSearches() {
        QFETCH(QByteArray, keyword);
        QFETCH(bool, clearTable);
        QFETCH(bool, stillActive);
        EntryTable table;
        table.appendEntries(taggedRows(4, {1, 3}));
        TableSearch search;
        search.search(table, "tag");
        search.next(table);
        if (clearTable)
            table.clearRows();
        search.search(table, keyword);
        QCOMPARE(search.searchActive(), stillActive);
        const TableSearch::Step step = search.next(table);
        QCOMPARE(step.position, stillActive ? 1 : 0);
        QCOMPARE(step.row, 0); // inactive, or the stored row is gone with the table
    }

    // The matches stay 2 and 6 after the deletion. The first step reaches position 2, whose row 6
    // is past the end, and gives 0; the second wraps to position 1 and gives row 2. A vanished row
    // thus neither ends the search nor blocks the next step.
    void staleMatchSelectsNothing() {
        EntryTable table;
        table.appendEntries(taggedRows(6, {2, 6}));
        TableSearch search;
        search.search(table, "tag");
        table.setRowSelected(5, true, true);
        table.deleteSelectedRows(); // row 6 is now gone, row 2 still exists
        QCOMPARE(search.next(table).row, 0);
        QCOMPARE(search.next(table).row, 2);
    }
};

// No widgets take part, so a main without a GUI application is enough. The .moc include follows
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestTableSearch)
#include "TestTableSearch.moc"
