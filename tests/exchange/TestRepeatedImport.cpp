#include "TestSupport.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/TableEdit.h"
#include "entries/TableHistory.h"
#include "exchange/ExchangeFlow.h"
#include "exchange/RepeatedRows.h"
#include "kit/FileDialogs.h"
#include "notebook/StoreMerge.h"
#include "text/Codepage.h"

#include <QSet>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using Answer = RepeatedRows::Answer;

const QString Question = u"表格中已经有了"_s;
const QStringList Buttons{u"跳过这些行"_s, u"替换表格中的行"_s, u"两者都保留"_s};

// Twenty rows as a user keeps them: Chinese text, some notes, an empty cell.
EntryList twentyRows() {
    EntryList rows;
    for (int i = 1; i <= 20; ++i) {
        Entry e;
        e[Field::Category] = cp(i % 2 ? u"邮箱" : u"银行");
        e[Field::Account] = "user" + QByteArray::number(i);
        e[Field::Password] = cp(u"密码") + QByteArray::number(i * 7);
        e[Field::Email] = i % 3 ? "u" + QByteArray::number(i) + "@example.com" : QByteArray();
        e[Field::Address] = "https://site" + QByteArray::number(i) + ".example/";
        if (i % 4 == 0)
            e[Field::Notes] = cp(u"备注第") + QByteArray::number(i) + cp(u"行");
        rows.append(e);
    }
    return rows;
}

QList<QByteArray> identities(const EntryTable& table) {
    QList<QByteArray> ids;
    for (int row = 1; row <= table.rowCount(); ++row)
        ids << table.rowId(row).toByteArray();
    return ids;
}

// Answers the repeated-import question with the caption given (none: closes the box) and every other message
// with its first button, and keeps what was asked.
class Answers {
public:
    explicit Answers(std::optional<QString> caption)
        : m_presenter(&setMessagePresenter, [this, caption](const MessageRequest& request) {
              messages.append(request);
              if (!request.text.contains(Question))
                  return 1;
              return caption ? int(request.buttons.indexOf(*caption)) + 1 : 0;
          }) {}
    QList<MessageRequest> messages;
    QList<MessageRequest> questions() const {
        QList<MessageRequest> asked;
        for (const MessageRequest& m : messages)
            if (m.text.contains(Question))
                asked << m;
        return asked;
    }

private:
    ScopedOverride<MessagePresenter> m_presenter;
};

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TestRepeatedImport : public QObject {
    Q_OBJECT
private slots:
    // The table's own export imported again, as a text file, a CSV file and a KeePass 2 XML file: asked once with the
    // count, then skipped, replaced or kept as new rows, in one undo step; closing the question imports nothing.
    void ownExportImportedAgain_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("editRowThree"); // its password, after the export
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<int>("asked"); // the count the question names; 0: no question
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("rowThreeAsExported");

        const std::optional<QString> skip = Buttons[0], replace = Buttons[1], both = Buttons[2], closed;
        QTest::newRow("text, skip") << u"a.txt"_s << false << skip << 20 << 20 << true;
        QTest::newRow("text, replace") << u"a.txt"_s << false << replace << 20 << 20 << true;
        QTest::newRow("text, keep both") << u"a.txt"_s << false << both << 20 << 40 << true;
        QTest::newRow("text, question closed") << u"a.txt"_s << false << closed << 20 << 20 << true;
        // The text file has no identities: the edited row's old cells are a row the table does not hold.
        QTest::newRow("text, edited row, skip") << u"a.txt"_s << true << skip << 19 << 21 << false;
        QTest::newRow("csv, skip") << u"a.csv"_s << false << skip << 20 << 20 << true;
        QTest::newRow("csv, replace") << u"a.csv"_s << false << replace << 20 << 20 << true;
        QTest::newRow("csv, keep both") << u"a.csv"_s << false << both << 20 << 40 << true;
        QTest::newRow("csv, question closed") << u"a.csv"_s << false << closed << 20 << 20 << true;
        // By identity: the edited row is the same row, and the answer says which version stays.
        QTest::newRow("csv, edited row, skip") << u"a.csv"_s << true << skip << 20 << 20 << false;
        QTest::newRow("csv, edited row, replace") << u"a.csv"_s << true << replace << 20 << 20 << true;
        QTest::newRow("csv, edited row, keep both") << u"a.csv"_s << true << both << 20 << 40 << false;
        QTest::newRow("xml, skip") << u"a.xml"_s << false << skip << 20 << 20 << true;
        QTest::newRow("xml, keep both") << u"a.xml"_s << false << both << 20 << 40 << true;
        QTest::newRow("xml, edited row, replace") << u"a.xml"_s << true << replace << 20 << 20 << true;
    }
    void ownExportImportedAgain() {
        QFETCH(QString, fileName);
        QFETCH(bool, editRowThree);
        QFETCH(std::optional<QString>, answer);
        QFETCH(int, asked);
        QFETCH(int, rows);
        QFETCH(bool, rowThreeAsExported);

        TestRunDirectory run;
        EntryTable table;
        EntryGrid grid(&table);
        TableHistory history(table);
        table.appendEntries(twentyRows());
        const QString path = run.filePath(fileName);
        DialogAnswer dialog(path);
        {
            Answers exportAnswers(std::nullopt);
            exportTable(nullptr, grid);
        }
        const QByteArray exportedPassword = table.storedText(3, Field::Password).toByteArray();
        if (editRowThree)
            history.record(CellEdit::set(table, 3, EntryTable::PasswordColumn, "typed-later"));
        const EntryList before = table.entries();
        const QList<QByteArray> idsBefore = identities(table);

        Answers answers(answer);
        history.record(importTable(nullptr, grid));

        const QList<MessageRequest> questions = answers.questions();
        QCOMPARE(questions.size(), asked > 0 ? 1 : 0);
        if (asked > 0) {
            QVERIFY2(questions[0].text.contains(u"%1行"_s.arg(asked)), qPrintable(questions[0].text));
            QCOMPARE(questions[0].buttons, Buttons);
            QCOMPARE(questions[0].defaultButton, 1);
        }
        QCOMPARE(table.rowCount(), rows);
        QCOMPARE(table.storedText(3, Field::Password).toByteArray(),
                 rowThreeAsExported ? exportedPassword : QByteArray("typed-later"));
        const QList<QByteArray> ids = identities(table);
        QCOMPARE(ids.first(20), idsBefore); // the table's rows keep their places and identities
        QCOMPARE(QSet<QByteArray>(ids.begin(), ids.end()).size(), ids.size());
        for (int row = 1; row <= 20; ++row) {
            const Entry e = table.entry(row);
            QCOMPARE(e[Field::Notes], before[row - 1][Field::Notes]); // the text file brings no notes to lose them
            if (row != 3)
                QCOMPARE(e, before[row - 1]);
        }
        for (int row = 21; row <= rows; ++row) {
            // New rows at the end, as the file has them (a text file without the notes).
            Entry e = table.entry(row);
            Entry expected = twentyRows()[(row - 21 + (rows == 21 ? 2 : 0)) % 20];
            if (fileName.endsWith(u".txt"_s))
                expected[Field::Notes].clear();
            e[Field::RowId].clear();
            QCOMPARE(e, expected);
        }

        // One step of the history: undone, the table is as before the import; redone, as after it.
        const EntryList after = table.entries();
        if (table.entries() != before) {
            history.undo();
            QCOMPARE(table.entries(), before);
            history.redo();
            QCOMPARE(table.entries(), after);
        } else {
            QCOMPARE(history.count(), editRowThree ? 1 : 0);
        }
    }

    // Rows kept twice stay two rows when the store changed on another computer meanwhile: the merge of a save
    // matches by identity, and the rows kept have identities of their own.
    void keptRowsStayApartInAMerge_data() {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("text") << u"a.txt"_s;
        QTest::newRow("csv") << u"a.csv"_s;
        QTest::newRow("xml") << u"a.xml"_s;
    }
    void keptRowsStayApartInAMerge() {
        QFETCH(QString, fileName);
        TestRunDirectory run;
        EntryTable table;
        EntryGrid grid(&table);
        table.appendEntries(twentyRows());
        const StoreMerge::Rows saved = StoreMerge::rowsOf(table);
        DialogAnswer dialog(run.filePath(fileName));
        {
            Answers exportAnswers(std::nullopt);
            exportTable(nullptr, grid);
        }
        Answers answers(Buttons[2]);
        importTable(nullptr, grid);
        QCOMPARE(table.rowCount(), 40);

        StoreMerge::Rows theirs = saved;
        Entry added;
        added[Field::Category] = cp(u"游戏");
        added[Field::Account] = "other";
        StoreMerge::Rows another = StoreMerge::rowsOf(EntryList{added});
        another[0].identity = StoreMerge::newIdentity();
        theirs += another;
        const StoreMerge::Rows ours = StoreMerge::rowsOf(table);
        const StoreMerge::Result result = StoreMerge::merge(StoreMerge::Base::of(saved), ours, theirs);
        QVERIFY(result.conflicts.isEmpty());
        QSet<QByteArray> merged;
        for (const StoreMerge::Result::Item& item : result.items) {
            const bool fromOurs = item.source == StoreMerge::Result::Source::Ours;
            merged << (fromOurs ? (item.identityOf >= 0 ? theirs[item.identityOf].identity : ours[item.index].identity)
                                : theirs[item.index].identity);
        }
        QCOMPARE(result.items.size(), 41);
        QCOMPARE(merged.size(), 41);
        StoreMerge::wipe(theirs);
    }

    // The rule itself: what counts as held already, by identity first and then by every field the file brings.
    void findsRepeats_data() {
        QTest::addColumn<bool>("allFields");
        QTest::addColumn<QList<int>>("changedFields"); // of the imported copy of row 2, by Fields::index
        QTest::addColumn<bool>("keepIdentity");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<int>("byIdentity");
        const int notes = int(Fields::index(Field::Notes)), password = int(Fields::index(Field::Password));
        QTest::newRow("same rows, same identities") << true << QList<int>{} << true << 3 << 3;
        QTest::newRow("same identity, other cells") << true << QList<int>{password} << true << 3 << 3;
        QTest::newRow("new identities, same cells") << true << QList<int>{} << false << 3 << 0;
        QTest::newRow("new identities, one cell differs") << true << QList<int>{password} << false << 2 << 0;
        QTest::newRow("new identities, notes differ") << true << QList<int>{notes} << false << 2 << 0;
        QTest::newRow("notes not brought by the file") << false << QList<int>{notes} << false << 3 << 0;
        QTest::newRow("a shown cell still counts") << false << QList<int>{password} << false << 2 << 0;
    }
    void findsRepeats() {
        QFETCH(bool, allFields);
        QFETCH(QList<int>, changedFields);
        QFETCH(bool, keepIdentity);
        QFETCH(int, repeats);
        QFETCH(int, byIdentity);
        EntryTable table;
        table.appendEntries(twentyRows().first(3));
        EntryList copies = table.entries();
        for (Entry& e : copies)
            if (!keepIdentity)
                e[Field::RowId].clear();
        for (const int field : changedFields)
            copies[1][Fields::at(std::size_t(field))] += "x";
        EntryTable imported;
        imported.appendEntries(copies);
        const RepeatedRows::Carried carried =
            allFields ? RepeatedRows::Carried::AllFields : RepeatedRows::Carried::ShownFields;
        const RepeatedRows::Found found = RepeatedRows::find(table, imported, carried);
        QCOMPARE(found.count(), repeats);
        QCOMPARE(found.byIdentity, byIdentity);
        for (const RepeatedRows::Repeat& repeat : found.repeats)
            QCOMPARE(repeat.table, repeat.imported);
    }
};

QTEST_MAIN(TestRepeatedImport)
#include "TestRepeatedImport.moc"
