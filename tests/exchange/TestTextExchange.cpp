/*
 * Checks the plain text exchange format, in which eight cells make a row and "--" ends each cell,
 * first on bytes in memory, then on files, then through exportTable and importTable on a real
 * grid. The tests come as pairs: a slot ending in _data fills a table of cases, and the slot of
 * the same name runs once per case and reads them by column name. No state passes from one test to
 * another, since each builds its own table and temporary folder. In the grid tests a DialogAnswer
 * stands in for the file dialog and a MessageRecorder for the message boxes, and both must exist
 * before the export or import is called.
 */
#include "FileSizeLimit.h"
#include "TestSupport.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "exchange/ExchangeFlow.h"
#include "exchange/TextExchange.h"
#include "kit/FileDialogs.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/RunDirectory.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Qt Test carries the cells of a data table as QVariant, so a type used in addColumn and QFETCH
// has to be known to the meta-type system. The list of pairs has its own declaration for the same
// reason.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(EntryList)
Q_DECLARE_METATYPE(QList<TextExchange::ReplacePair>)

namespace {

// Two rows with Chinese text, an empty cell and characters that are no trouble for the format.
EntryList twoRows() {
    // The second row carries a lone LF in its password and two empty cells, so an export of these
    // rows shows both a line feed kept inside a cell and four dashes in a row where a cell is
    // empty. Neither row has notes, so exporting them raises no question.
    return {entryFrom({cp(u"邮箱"), "alice", "pw-1", "13800000000", "alice@example.com", "110101199001011234",
                       cp(u"张三"), "https://mail.example.com/"}),
            entryFrom({cp(u"银行"), "bob", "p\nw", "", "bob@example.com", "", cp(u"李四"), "https://bank.example/"})};
}

// The separator follows the last cell too: cells(2) is "c1--c2--". Text appended to the result
// therefore starts a new cell and does not lengthen the last one.
QByteArray cells(int count) {
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "c" + QByteArray::number(i) + "--";
    return text;
}

// Fills the eight fields in index order with consecutive numbers: numberedEntry(9) holds c9 to
// c16, which is what the second group of eight in cells(17) reads as.
Entry numberedEntry(int first) {
    Entry e;
    for (int i = 0; i < 8; ++i)
        e[Fields::at(std::size_t(i))] = "c" + QByteArray::number(first + i);
    return e;
}

// Row i starts at 8 * i, so the first row holds c0 to c7 and the second c8 to c15. No number comes
// twice, so a lost, repeated or swapped piece of the export shows up in a comparison.
EntryList numberedRows(int count) {
    EntryList rows;
    for (int i = 0; i < count; ++i)
        rows.append(numberedEntry(8 * i));
    return rows;
}

// An existing file in a folder the program may write to, next to which no temporary file can be made: its
// name leaves no room for the suffix of one. Root ignores permissions, a name length limit it does not.
QString fileWithNoRoomBeside(const QString& folder) {
    // The name is 250 + 4 = 254 characters long. With the usual limit of 255 bytes for a file name
    // the file itself can be created, but one character is all that could still be added to its
    // name.
    return folder + u'/' + QString(250, u'k') + u".txt"_s;
}

} // namespace

// Qt Test finds the tests through the meta-object, as private slots, so a new test has to stand in
// this section to be run. A slot ending in _data is not run as a test of its own.
class TestTextExchange : public QObject {
    Q_OBJECT
private slots:
    // The expected rows follow from three rules that work together: CRLF pairs are dropped, "--"
    // ends a cell, and neither is looked for inside a multi-byte character. Groups of fewer than
    // eight cells give no row.
    void parsesImportFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<EntryList>("expected");

        const QByteArray exported = TextExchange::exportBytes(twoRows());
        QTest::newRow("two rows on one line") << exported << twoRows();
        // The line break goes in right after the first row's closing separator and again at the
        // end of the file. Dropping the pairs leaves the very bytes of the one-line export, so the
        // same two rows are expected.
        QByteArray lines = exported;
        lines.insert(TextExchange::rowText(twoRows()[0]).size(), "\r\n");
        lines.append("\r\n");
        QTest::newRow("one entry per CRLF line") << lines << twoRows();
        // The end of the text closes a cell as a separator would, so "c8" counts as the eighth
        // cell and completes the row.
        QTest::newRow("last cell without its separator") << cells(7) + "c8" << EntryList{numberedEntry(1)};
        // 17 = 2 * 8 + 1: two full rows, and one cell left over that cannot fill a third.
        QTest::newRow("17 cells: the 17th is ignored") << cells(17) << EntryList{numberedEntry(1), numberedEntry(9)};
        QTest::newRow("7 cells: nothing") << cells(7) << EntryList{};
        QTest::newRow("empty file") << QByteArray() << EntryList{};
        // The four dashes are two separators with nothing between them. The empty cell has to keep
        // its place, or c to h would each move one field to the left.
        QTest::newRow("empty cell between two others")
            << QByteArray("a----c--d--e--f--g--h--") << EntryList{entryFrom({"a", "", "c", "d", "e", "f", "g", "h"})};
        QTest::newRow("CRLF inside a cell is lost, lone LF and CR stay")
            << QByteArray("a\r\nb--x\ny--p\rq--4--5--6--7--8--")
            << EntryList{entryFrom({"ab", "x\ny", "p\rq", "4", "5", "6", "7", "8"})};
        // "more" begins a ninth cell, and the zero byte ends the text there. The eight good cells
        // behind it would make a second row if the reader went on to the end of the array.
        QTest::newRow("a zero byte ends the text")
            << cells(8) + QByteArray("more", 4) + QByteArray(1, '\0') + cells(8) << EntryList{numberedEntry(1)};
        QTest::newRow("separator bytes never cut a double-byte character")
            << cp(u"癆--") + cells(7) << EntryList{entryFrom({cp(u"癆"), "c1", "c2", "c3", "c4", "c5", "c6", "c7"})};
        // "\x81-" is one double-byte character, so its "-" is no half of a separator.
        QTest::newRow("trail byte - before a separator")
            << QByteArray("\x81---") + cells(7)
            << EntryList{entryFrom({"\x81-", "c1", "c2", "c3", "c4", "c5", "c6", "c7"})};
        // 0x81 takes the CR as its second byte, so the LF after it stands alone and there is no
        // pair to drop. Searching the raw bytes for CRLF would damage the character.
        QTest::newRow("trail byte CR keeps its LF")
            << QByteArray("\x81\r\n--") + cells(7)
            << EntryList{entryFrom({"\x81\r\n", "c1", "c2", "c3", "c4", "c5", "c6", "c7"})};
        // Without the pairs the text is "a--b--" followed by six cells, eight in all. A reader
        // working in one pass has to remember the first dash across one dropped pair, and in the
        // second place across two in a row.
        QTest::newRow("dropped CRLF joins a separator")
            << QByteArray("a-\r\n-b-\r\n\r\n-") + cells(6)
            << EntryList{entryFrom({"a", "b", "c1", "c2", "c3", "c4", "c5", "c6"})};
        // Only the second CR belongs to the pair. The first one stays in the cell, which reads
        // "a\rb".
        QTest::newRow("CR before CRLF") << QByteArray("a\r\r\nb--") + cells(7)
                                        << EntryList{entryFrom({"a\rb", "c1", "c2", "c3", "c4", "c5", "c6", "c7"})};
        // The leftmost two dashes are the separator, and the third opens the next cell, giving
        // "-b".
        QTest::newRow("three dashes") << QByteArray("a---b--") + cells(6)
                                      << EntryList{entryFrom({"a", "-b", "c1", "c2", "c3", "c4", "c5", "c6"})};
        // The dropped pair leaves nothing after the eighth separator, so no ninth cell begins.
        QTest::newRow("only a CRLF after the last separator") << cells(8) + "\r\n" << EntryList{numberedEntry(1)};
        // The eighth cell is surrounded by line breaks and has no separator. Both pairs go, and
        // the end of the text closes it as "z".
        QTest::newRow("CRLF only, then a last cell")
            << cells(7) + "\r\nz\r\n"
            << EntryList{entryFrom({"c1", "c2", "c3", "c4", "c5", "c6", "c7", "z"})};
        QTest::newRow("four-byte character before a separator")
            << cp(u"😀") + "--" + cells(7) << EntryList{entryFrom({cp(u"😀"), "c1", "c2", "c3", "c4", "c5", "c6", "c7"})};
        // A lead byte with nothing after it has no second byte to take. It is kept as a cell of
        // one byte, and the reader must not look past the end for its partner.
        QTest::newRow("lead byte at the very end")
            << cells(7) + "\x81" << EntryList{entryFrom({"c1", "c2", "c3", "c4", "c5", "c6", "c7", "\x81"})};
    }
    // Both readings: the plain one (drop the pairs, then split) and the table's one-pass reader.
    void parsesImportFiles() {
        // The two readers have to agree on every case of the data table, so a change to the rules
        // of one needs the same change in the other.
        QFETCH(QByteArray, file);
        QFETCH(EntryList, expected);
        QCOMPARE(TextExchange::parseImport(file), expected);
        EntryTable table;
        // One row is in the table beforehand, which makes the last comparison show that the import
        // appends below existing rows and does not replace them. The number returned counts the
        // new rows only.
        table.appendEntries({numberedEntry(100)});
        QCOMPARE(TextExchange::importInto(table, file), int(expected.size()));
        QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(EntryList{numberedEntry(100)} + expected));
    }

    // The format cannot carry every text: these are the losses it is known for.
    void documentedLosses_data() {
        // Shows what the reader makes of cells that contain the format's own marks, as exported
        // without any escaping.
        QTest::addColumn<Entry>("original");
        QTest::addColumn<Entry>("readBack");
        // "a--b" is written as it is and read as two cells, which makes nine. The later values
        // move one field on, and the ninth cell, "8", is dropped.
        QTest::newRow("a cell holding -- splits and shifts the later cells")
            << entryFrom({"a--b", "2", "3", "4", "5", "6", "7", "8"})
            << entryFrom({"a", "b", "2", "3", "4", "5", "6", "7"});
        // The export puts "a-" and its separator together as "a---2". The first two dashes are
        // read as the separator, so the third goes to the next cell.
        QTest::newRow("a cell ending in - gives it to the next cell")
            << entryFrom({"a-", "2", "3", "4", "5", "6", "7", "8"})
            << entryFrom({"a", "-2", "3", "4", "5", "6", "7", "8"});
        QTest::newRow("a cell holding CRLF loses it") << entryFrom({"a\r\nb", "2", "3", "4", "5", "6", "7", "8"})
                                                      << entryFrom({"ab", "2", "3", "4", "5", "6", "7", "8"});
    }
    void documentedLosses() {
        QFETCH(Entry, original);
        QFETCH(Entry, readBack);
        // One row goes out and exactly one must come back: the extra cell of a split row is too
        // little to make a second.
        const EntryList parsed = TextExchange::parseImport(TextExchange::exportBytes(EntryList{original}));
        QCOMPARE(parsed.size(), 1);
        QCOMPARE(parsed.first(), readBack);
    }

    // Rows follow one another with no line break, and an empty cell shows as "----", as after the
    // second row's password. The list, the table and the single-row form have to give the same
    // bytes, because other tests use one to check another.
    void exportBytesAreRowTextsBackToBack() {
        EntryTable table;
        table.appendEntries(twoRows());
        const QByteArray expected = cp(u"邮箱") +
                                    "--alice--pw-1--13800000000--alice@example.com--110101199001011234--" +
                                    cp(u"张三") + "--https://mail.example.com/--" + cp(u"银行") +
                                    "--bob--p\nw----bob@example.com----" + cp(u"李四") + "--https://bank.example/--";
        QCOMPARE(TextExchange::exportBytes(table), expected);
        QCOMPARE(TextExchange::exportBytes(twoRows()), expected);
        QCOMPARE(TextExchange::rowText(table, 2), TextExchange::rowText(twoRows()[1]));
        // An empty table gives no bytes at all, not a lone separator or line break.
        QCOMPARE(TextExchange::exportBytes(EntryTable()), QByteArray());
    }

    // A count of -1 sets no limit, and the start is counted from 1.
    void replacePairs_data() {
        using Pairs = QList<TextExchange::ReplacePair>;
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Pairs>("pairs");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QByteArray>("expected");
        // The second pair works on the result of the first: "abc" becomes "bbc" and then "ccc".
        // Matching both pairs against the original text would give "bcc".
        QTest::newRow("pairs apply one after the other") << QByteArray("abc") << Pairs{{"a", "b"}, {"b", "c"}}
                                                         << qsizetype(-1) << qsizetype(1) << false << QByteArray("ccc");
        // An empty search text would match at every position, so such a pair is passed over, and
        // so are the blank pairs after it.
        QTest::newRow("an empty find changes nothing") << QByteArray("abc") << Pairs{{"", "x"}, {}, {}, {}, {}}
                                                       << qsizetype(-1) << qsizetype(1) << false << QByteArray("abc");
        QTest::newRow("case-sensitive") << QByteArray("aAa") << Pairs{{"a", "-"}} << qsizetype(-1) << qsizetype(1)
                                        << false << QByteArray("-A-");
        QTest::newRow("ignoring case") << QByteArray("aAa") << Pairs{{"a", "-"}} << qsizetype(-1) << qsizetype(1)
                                       << true << QByteArray("---");
        // Replacing begins at the third byte, and the two bytes before it stay in the result:
        // "aabb", not "bb".
        QTest::newRow("from a 1-based start")
            << QByteArray("aaaa") << Pairs{{"a", "b"}} << qsizetype(-1) << qsizetype(3) << false << QByteArray("aabb");
        QTest::newRow("start 0 counts as 1")
            << QByteArray("aaaa") << Pairs{{"a", "b"}} << qsizetype(-1) << qsizetype(0) << false << QByteArray("bbbb");
        QTest::newRow("at most count") << QByteArray("aaaa") << Pairs{{"a", "b"}} << qsizetype(2) << qsizetype(1)
                                       << false << QByteArray("bbaa");
        // Case is ignored here, so a search byte by byte could hit the second byte of the Chinese
        // character. Only the real letter after it may change.
        QTest::newRow("a trail byte is not a letter")
            << cp(u"癆A") << Pairs{{"A", "x"}} << qsizetype(-1) << qsizetype(1) << true << cp(u"癆x");
    }
    void replacePairs() {
        QFETCH(QByteArray, text);
        QFETCH(QList<TextExchange::ReplacePair>, pairs);
        QFETCH(qsizetype, count);
        QFETCH(qsizetype, start);
        QFETCH(bool, ignoreCase);
        QFETCH(QByteArray, expected);
        QCOMPARE(TextExchange::replacePairs(text, pairs, count, start, ignoreCase), expected);
    }

    // The write fails before the target is touched, because its new contents cannot be prepared
    // beside it. The caller gets false and a non-empty error text, and the old bytes stay.
    void failedWriteKeepsTheOldFile() {
        QTemporaryDir dir;
        const QString keep = fileWithNoRoomBeside(dir.path());
        writeAll(keep, "old contents");
        QString error;
        QVERIFY(!TextExchange::writeFile(keep, "new contents", &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(keep), QByteArray("old contents"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary file left behind
    }

    // The export written piece by piece gives the whole text's bytes wherever the pieces end.
    void exportInPiecesIsTheWholeText_data() {
        // The piece size must have no effect on the file. The cases place the ends of pieces
        // inside rows, cells, separators and characters.
        QTest::addColumn<EntryList>("rows");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<qsizetype>("pieceBytes");
        QTest::newRow("empty table") << EntryList{} << false << qsizetype(16);
        QTest::newRow("passwords shown") << twoRows() << false << TextExchange::ExportPieceBytes;
        QTest::newRow("passwords hidden give the mask") << twoRows() << true << TextExchange::ExportPieceBytes;
        // With 7 bytes a piece, the ends fall among stray lead bytes, a zero byte and a four-byte
        // character. The writer has to pass such bytes on unchanged, even where reading the file
        // back would give other cells.
        QTest::newRow("cells the code page cannot read or the import would cut")
            << EntryList{entryFrom(
                   {"a--b", "ends-", QByteArray("z\0y", 3), "\x81", "\xff\xfe\x80", "a\r\nb", cp(u"😀"), ""})}
            << false << qsizetype(7);
        // The first row of two takes 104 bytes.
        QTest::newRow("a row across the end of a piece") << twoRows() << true << qsizetype(100);
        // The first cell is 1000 bytes against pieces of 64, so it alone fills more than 15 of
        // them. The last cell, of 130 bytes, does the same at the end of the row.
        QTest::newRow("a cell longer than a piece")
            << EntryList{entryFrom({QByteArray(1000, 'x'), "u", "p", "", "", "", "", QByteArray(130, 'y')})} << false
            << qsizetype(64);
        // The extreme case: separators and double-byte characters are cut in the middle too, so
        // nothing may rely on a piece holding a whole one.
        QTest::newRow("a byte a piece") << twoRows() << false << qsizetype(1);
        // The 800,000 cells come to 7,088,890 bytes: 4,688,890 digits, and three more bytes a cell
        // for the "c" and the separator.
        QTest::newRow("rows across the default piece")
            << numberedRows(100'000) << false << TextExchange::ExportPieceBytes;
    }
    void exportInPiecesIsTheWholeText() {
        QFETCH(EntryList, rows);
        QFETCH(bool, hidden);
        QFETCH(qsizetype, pieceBytes);
        EntryTable table;
        table.appendEntries(rows);
        table.setPasswordsHidden(hidden);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.txt"_s);
        // Old bytes left behind the end of a shorter export would show in the comparison, as for
        // the empty table, whose file must have no bytes.
        writeAll(path, QByteArray(4096, 'o')); // longer than some of the new files
        QString error;
        QVERIFY2(TextExchange::writeExport(path, table, &error, AtomicFile::kOwnerOnly, pieceBytes), qPrintable(error));
        // Both sides read the same table, so with hidden passwords the mask is expected on both.
        QCOMPARE(readAll(path), TextExchange::exportBytes(table));
        // Qt repeats the owner's bits as the user's.
        QCOMPARE(QFileInfo(path).permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The name list also shows that no helper file stays in the folder after a successful
        // write.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"out.txt"_s});
    }

    // A file that stops growing part-way, as on a disk that fills up while the pieces go out.
    void exportFailingPartWayKeepsTheOldFile_data() {
        QTest::addColumn<qint64>("limit");
        // The twenty rows take 850 bytes: 160 cells with 370 digits between them, plus 160 * 3.
        // The limits are thus 10, 192 and 849. With pieces of 64 bytes, 192 is the end of the
        // third, and 849 fails only in the last, which holds 18 bytes.
        const qint64 whole = TextExchange::exportBytes(numberedRows(20)).size();
        QTest::newRow("within the first piece") << qint64(10);
        QTest::newRow("after some pieces") << qint64(64 * 3);
        QTest::newRow("one byte short of the whole") << whole - 1;
    }
    void exportFailingPartWayKeepsTheOldFile() {
        QFETCH(qint64, limit);
        EntryTable table;
        table.appendEntries(numberedRows(20));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.txt"_s);
        // The old file is written before the limit applies, since its own 13 bytes would already
        // exceed the smallest limit of 10.
        writeAll(path, "old--export--");
        QString error;
        bool written = false;
        {
            // The limit is held by an object in a block of its own, so that it covers the export
            // and ends before the results are checked. Where no limit can be set, the test is
            // skipped, because the export would then succeed.
            const FileSizeLimit fileSize{rlim_t(limit)};
            if (!fileSize.active())
                QSKIP("this machine cannot limit the size of files");
            written = TextExchange::writeExport(path, table, &error, AtomicFile::kOwnerOnly, 64);
        }
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(path), QByteArray("old--export--"));
        // Hidden files are listed too, so that an unfinished file with a leading dot in its name
        // would be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"out.txt"_s});
    }

    // The two buttons, through the real grid, with dialogs and messages answered by the test.
    void exportWritesTheFileAndReports_data() {
        // The rows have no notes and no cells the format would change, so the report of success is
        // the only message expected.
        QTest::addColumn<EntryList>("rows");
        QTest::newRow("two rows") << twoRows();
        QTest::newRow("empty table gives a zero-byte file") << EntryList{};
    }
    void exportWritesTheFileAndReports() {
        QFETCH(EntryList, rows);
        TestRunDirectory run;
        EntryTable table;
        table.appendEntries(rows);
        EntryGrid grid(&table);
        const QString path = run.filePath(u"out.txt"_s);
        // The empty table makes this strict: the file has to end up with zero bytes, not with the
        // older text.
        writeAll(path, "an older, longer file that must be truncated");
        DialogAnswer dialog(path);
        MessageRecorder messages;

        exportTable(nullptr, grid);

        QCOMPARE(readAll(path), TextExchange::exportBytes(rows));
        QCOMPARE(dialog.requests.size(), 1);
        const FileDialogRequest& request = dialog.requests.first();
        QCOMPARE(request.kind, FileDialogRequest::Kind::Save);
        // The dialog opens in the program's run directory, which TestRunDirectory points to a
        // temporary folder for the test.
        QCOMPARE(request.initialFolder, RunDirectory::path());
        QCOMPARE(request.filter,
                 u"文本文件（*.txt）(*.txt);;CSV 文件（*.csv）(*.csv);;Bitwarden CSV 文件（*.csv）(*.csv);;"
                 u"KeePass 2 XML 文件（*.xml）(*.xml)"_s);
        // The suffix belongs to the first entry of the filter, the text format.
        QCOMPARE(request.defaultSuffix, u"txt"_s);
        QCOMPARE(messages.messages.size(), 1);
        const MessageRequest& message = messages.messages.first();
        QCOMPARE(message.title, u"提示"_s);
        QCOMPARE(message.text, u"保存成功"_s);
        QCOMPARE(message.buttons, QStringList{u"确认"_s});
        QCOMPARE(message.defaultButton, 0);
        QCOMPARE(message.autoCloseMs, 0);
    }

    // An empty target stands for the long file name, which can be built only once the run
    // directory exists. An empty "before" means that no old file is written and none is compared.
    void exportFailureIsReportedAndLosesNothing_data() {
        QTest::addColumn<QString>("target"); // relative to the run directory
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("parent is a regular file") << u"plain/out.txt"_s << QByteArray();
        QTest::newRow("existing file, no room for a temporary file") << QString() << QByteArray("old contents");
        QTest::newRow("target is a folder") << u"folder"_s << QByteArray();
    }
    void exportFailureIsReportedAndLosesNothing() {
        QFETCH(QString, target);
        QFETCH(QByteArray, before);
        TestRunDirectory run;
        // This regular file takes the place of a parent folder in the first case. It is created in
        // the other cases too, and must come through all of them unchanged.
        writeAll(run.filePath(u"plain"_s), "a file, not a folder");
        QVERIFY(QDir(run.path()).mkdir(u"folder"_s));
        const QString path = target.isEmpty() ? fileWithNoRoomBeside(run.path()) : run.filePath(target);
        if (!before.isEmpty())
            writeAll(path, before);
        EntryTable table;
        table.appendEntries(twoRows());
        EntryGrid grid(&table);
        DialogAnswer dialog(path);
        MessageRecorder messages;

        exportTable(nullptr, grid);

        // A failure gives one message, with no report of success before or after it.
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().title, u"提示"_s);
        QVERIFY(messages.messages.first().text.contains(u"保存失败"_s));
        QVERIFY(messages.messages.first().text != u"保存成功"_s);
        if (!before.isEmpty())
            QCOMPARE(readAll(path), before);
        QCOMPARE(readAll(run.filePath(u"plain"_s)), QByteArray("a file, not a folder"));
    }

    // Before writing, the export names the rows that would not come back as they are, and the user chooses.
    void exportNamesRowsThatWouldChange_data() {
        // The answers are button numbers counted from 1: 1 goes on, 2 cancels, and 0 is a box
        // closed without a choice, which has to count as a cancel.
        QTest::addColumn<EntryList>("rows");
        QTest::addColumn<QString>("named"); // empty: no question
        QTest::addColumn<int>("answer");
        const EntryList clean = twoRows();
        // Copies the first good row and changes one cell, chosen by field index, so that a row
        // named in the question can only be named for that cell.
        const auto with = [&](int field, const QByteArray& text) {
            Entry e = clean[0];
            e[Fields::at(std::size_t(field))] = text;
            return e;
        };
        // Rows 1 and 3 are good and the other five each have one fault, so the question must name
        // 2, 4, 5, 6 and 7. The phone cell is given its length of 4, because the constructor
        // without one would stop at the zero byte and lose the "8".
        const EntryList troubled{clean[0],
                                 with(2, "pass--word"),
                                 clean[1],
                                 with(7, "www.example.com/-"),
                                 with(1, "acct\x81"),
                                 with(4, "a\r\nb"),
                                 with(3, QByteArray("13\0"
                                                    "8",
                                                    4))};
        QTest::newRow("rows that come back: no question") << clean << QString() << 0;
        QTest::newRow("\"--\" inside, a trailing \"-\", a stray lead byte, CRLF, a zero byte; go on")
            << troubled << u"第2、4、5、6、7行"_s << 1;
        QTest::newRow("the same, cancelled") << troubled << u"第2、4、5、6、7行"_s << 2;
        QTest::newRow("closed without an answer") << troubled << u"第2、4、5、6、7行"_s << 0;
        // What counts is the text that goes into the file. The mask reads back as it was written,
        // so there is nothing to ask.
        QTest::newRow("a hidden password exports its mask, which comes back")
            << EntryList{with(2, MaskText)} << QString() << 0;
    }
    void exportNamesRowsThatWouldChange() {
        QFETCH(EntryList, rows);
        QFETCH(QString, named);
        QFETCH(int, answer);
        TestRunDirectory run;
        EntryTable table;
        table.appendEntries(rows);
        EntryGrid grid(&table);
        const QString path = run.filePath(u"out.txt"_s);
        writeAll(path, "earlier export");
        DialogAnswer dialog(path);
        MessageRecorder messages;
        messages.answer = answer;

        exportTable(nullptr, grid);

        const bool asked = !named.isEmpty();
        const bool written = !asked || answer == 1;
        // A question that is accepted is followed by the report of success, which makes two
        // messages. A refused question stands alone, and so does a report without a question.
        QCOMPARE(messages.messages.size(), written ? 1 + int(asked) : 1);
        if (asked) {
            const MessageRequest& question = messages.messages.first();
            QCOMPARE(question.title, u"提示"_s);
            QVERIFY2(question.text.startsWith(named + u"的内容"_s), qPrintable(question.text));
            QCOMPARE(question.buttons, (QStringList{u"继续导出"_s, u"取消"_s}));
        }
        // After a refusal the earlier file must still be there byte for byte, so the question has
        // to come before the file is opened for writing.
        QCOMPARE(readAll(path), written ? TextExchange::exportBytes(rows) : QByteArray("earlier export"));
        if (written)
            QCOMPARE(messages.messages.last().text, u"保存成功"_s);
        QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(rows));
    }

    // Notes have no place in the "--" file: the export says so once, whatever the number of rows with notes,
    // and the file keeps its exact format.
    void exportSaysOnceThatNotesStayBehind_data() {
        // The lists hold row numbers counted from 1, as setNotes and notes take them.
        QTest::addColumn<QList<int>>("notedRows");
        QTest::addColumn<int>("answer");
        QTest::newRow("no notes: no question") << QList<int>{} << 0;
        QTest::newRow("two rows with notes, go on") << QList<int>{1, 2} << 1;
        QTest::newRow("one row with notes, cancelled") << QList<int>{2} << 2;
    }
    void exportSaysOnceThatNotesStayBehind() {
        QFETCH(QList<int>, notedRows);
        QFETCH(int, answer);
        TestRunDirectory run;
        EntryTable table;
        table.appendEntries(twoRows());
        for (const int row : notedRows)
            table.setNotes(row, cp(u"备用邮箱\nTOTP: GEZDGNBV"));
        EntryGrid grid(&table);
        const QString path = run.filePath(u"out.txt"_s);
        writeAll(path, "earlier export");
        DialogAnswer dialog(path);
        MessageRecorder messages;
        messages.answer = answer;

        exportTable(nullptr, grid);

        const bool asked = !notedRows.isEmpty();
        const bool written = !asked || answer == 1;
        QCOMPARE(messages.messages.size(), asked && written ? 2 : 1);
        if (asked) {
            const MessageRequest& question = messages.messages.first();
            QCOMPARE(question.title, u"提示"_s);
            // The text is compared in full and has no row number or count in it, so it is the same
            // for one row with notes as for two.
            QCOMPARE(question.text, u"文本文件不保存备注：导出的文件里不会有任何一行的备注。要连同备注一起导出，"
                                    u"请选择 CSV 文件。是否继续导出？"_s);
            QCOMPARE(question.buttons, (QStringList{u"继续导出"_s, u"取消"_s}));
        }
        // The expected bytes come from rows that never had notes: going on leaves the notes out
        // and adds no ninth cell. The table itself keeps them, as the last loop checks.
        QCOMPARE(readAll(path), written ? TextExchange::exportBytes(twoRows()) : QByteArray("earlier export"));
        for (const int row : notedRows)
            QCOMPARE(table.notes(row), cp(u"备用邮箱\nTOTP: GEZDGNBV"));
    }

    // Cells longer than their fields: the import names them first; going on keeps what the fields hold.
    void importNamesOverlongCells_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("go on") << 1;
        QTest::newRow("cancel") << 2;
    }
    void importNamesOverlongCells() {
        QFETCH(int, answer);
        TestRunDirectory run;
        // The password is 300 bytes for a field of 256. The address is 20 + 1100 = 1120 bytes for
        // a field of 1024.
        Entry longPassword = twoRows()[0];
        longPassword[Field::Password] = QByteArray(300, 'p');
        Entry longAddress = twoRows()[1];
        longAddress[Field::Address] = "https://example.com/" + QByteArray(1100, 'a');
        const QString path = run.filePath(u"in.txt"_s);
        // A first row the table does not hold, so that the import asks nothing about rows it holds already.
        Entry fresh = twoRows()[0];
        // The new account makes this row differ from the table's first. It will be row 3, which
        // puts the two overlong rows at 4 and 5.
        fresh[Field::Account] = "carol";
        writeAll(path, TextExchange::exportBytes(EntryList{fresh, longPassword, longAddress}));
        EntryTable table;
        table.appendEntries(twoRows());
        EntryGrid grid(&table);
        DialogAnswer dialog(path);
        MessageRecorder messages;
        messages.answer = answer;

        importTable(nullptr, grid);

        QCOMPARE(messages.messages.size(), 1);
        // The rows are named by the place they will have in the table, not by their place in the
        // file: the file's second row comes after two existing ones and one new one, so it is row
        // 4.
        QVERIFY2(messages.messages.first().text.startsWith(u"第4行“密码”、第5行“网址”的内容超过可保存的长度"_s),
                 qPrintable(messages.messages.first().text));
        QCOMPARE(messages.messages.first().buttons, (QStringList{u"继续"_s, u"取消"_s}));
        if (answer != 1) {
            QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(twoRows()));
            return;
        }
        // Two rows were there and three came in. An overlong cell is cut at the end of its field,
        // and the row is kept, with its account cell in column 3 unharmed.
        QCOMPARE(table.rowCount(), 5);
        QCOMPARE(table.cellText(4, EntryTable::PasswordColumn), QByteArray(256, 'p'));
        QCOMPARE(table.cellText(5, EntryTable::AddressColumn), longAddress[Field::Address].first(1024));
        QCOMPARE(table.cellText(5, 3), longAddress[Field::Account]);
    }

    void cancelledDialogsChangeNothing() {
        TestRunDirectory run;
        EntryTable table;
        table.appendEntries(twoRows());
        EntryGrid grid(&table);
        // No path means that the dialog was cancelled. Both calls have to stop there without a
        // message, a change to the table or a file in the run directory.
        DialogAnswer dialog(std::nullopt);
        MessageRecorder messages;

        exportTable(nullptr, grid);
        importTable(nullptr, grid);

        QCOMPARE(dialog.requests.size(), 2);
        QCOMPARE(dialog.requests[1].kind, FileDialogRequest::Kind::Open);
        QCOMPARE(dialog.requests[1].initialFolder, RunDirectory::path());
        // Opening starts on every type it reads.
        QCOMPARE(dialog.requests[1].filter,
                 u"可导入的文件（*.txt *.csv *.xml）(*.txt *.csv *.xml);;文本文件（*.txt）(*.txt);;"
                 u"CSV 文件（*.csv）(*.csv);;KeePass 2 XML 文件（*.xml）(*.xml)"_s);
        // A suffix is only for names typed when saving; opening asks for a file that exists.
        QCOMPARE(dialog.requests[1].defaultSuffix, QString());
        QVERIFY(messages.messages.isEmpty());
        QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(twoRows()));
        QCOMPARE(QDir(run.path()).entryList(QDir::Files), QStringList());
    }

    // The exported file is its owner's to read and write again, and no one else's: as a normal user, an
    // export over the last one and its import both work.
    void roundTripThroughAFile_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("text file") << u"both.txt"_s;
        QTest::newRow("CSV file") << u"both.csv"_s;
    }
    void roundTripThroughAFile() {
        QFETCH(QString, name);
        TestRunDirectory run;
        EntryTable table;
        table.appendEntries(twoRows());
        EntryGrid grid(&table);
        DialogAnswer dialog(run.filePath(name));
        MessageRecorder messages;

        exportTable(nullptr, grid);
        // The first export is kept so that the second, written over it, can be compared byte for
        // byte. The second call also shows that the narrow permissions of the first file do not
        // stop its owner from replacing it.
        const QByteArray first = readAll(run.filePath(name));
        exportTable(nullptr, grid);
        QCOMPARE(QFile::permissions(run.filePath(name)) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(readAll(run.filePath(name)), first);
        if (name.endsWith(u".csv"_s))
            return; // the CSV file's import and its layouts are the CSV test's
        // The exports have added messages of their own, so their number is noted here and the
        // check at the end counts only what the import asks.
        const qsizetype exportMessages = messages.messages.size();
        messages.answer = 3; // both kept, when asked about the rows the table holds already
        importTable(nullptr, grid);

        for (const MessageRequest& m : std::as_const(messages.messages))
            QVERIFY2(!m.text.contains(u"无法"_s) && !m.text.contains(u"失败"_s), qPrintable(m.text));
        QCOMPARE(table.rowCount(), 4);
        QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(twoRows() + twoRows()));
        // Column 1 shows the row number, so the imported rows have to continue the count at 3 and
        // 4.
        QCOMPARE(table.cellText(3, 1), QByteArray("3"));
        QCOMPARE(table.cellText(4, 1), QByteArray("4"));
        QCOMPARE(table.cellText(4, EntryTable::LinkColumn), linkText());
        // The import asks only about the two rows it repeats.
        QCOMPARE(messages.messages.size(), exportMessages + 1);
        QVERIFY2(messages.messages.last().text.startsWith(u"要导入的2行在表格中已经有了"_s),
                 qPrintable(messages.messages.last().text));
    }

    // Masked import: the new rows show the mask and keep their real passwords; the rows before are unchanged,
    // and the last row is in view at once.
    void maskedImportKeepsEveryPassword_data() {
        // The existing rows differ from the imported ones, so no question about repeated rows
        // comes up and no message at all is expected.
        QTest::addColumn<int>("existing");
        QTest::newRow("empty table") << 0;
        QTest::newRow("into masked rows") << 2;
        QTest::newRow("below many rows") << 60;
    }
    void maskedImportKeepsEveryPassword() {
        QFETCH(int, existing);
        TestRunDirectory run;
        const QString path = run.filePath(u"in.txt"_s);
        writeAll(path, TextExchange::exportBytes(twoRows()));
        EntryTable table;
        EntryList before;
        // Every old row has a password of its own, "real1", "real2" and so on, so a password moved
        // to another row or replaced by the mask would be found at the end.
        for (int i = 1; i <= existing; ++i)
            before.append(entryFrom({"old", "acct", "real" + QByteArray::number(i), "", "", "", "", ""}));
        table.appendEntries(before);
        // The passwords are hidden before the import, so the new rows are added to a table that is
        // already masked.
        table.setPasswordsHidden(true);
        EntryGrid grid(&table);
        // At 300 pixels high the grid cannot show 62 rows at once, so the last one is in view only
        // if the import scrolled to it. The window must be on screen first, or the positions
        // compared below would mean little.
        grid.resize(600, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        DialogAnswer dialog(path);
        MessageRecorder messages;

        importTable(nullptr, grid);

        QCOMPARE(table.rowCount(), existing + 2);
        for (int row = 1; row <= table.rowCount(); ++row)
            QCOMPARE(table.cellText(row, EntryTable::PasswordColumn), MaskText);
        // Model indexes count rows from 0 while the table's own methods count from 1, hence the
        // minus one.
        const QRect last = grid.visualRect(table.index(table.rowCount() - 1, 1));
        QVERIFY(grid.viewport()->rect().contains(last));
        // Showing the passwords again brings back the stored ones. A mask saved in place of a
        // password would fail the comparison that follows.
        table.setPasswordsHidden(false);
        QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(before + twoRows()));
        QVERIFY(messages.messages.isEmpty());
    }

    // The third case can be read but holds seven cells, one too few for a row. The import then
    // adds nothing and says nothing, unlike a read error, which gets one message.
    void importOfAFileThatCannotBeRead_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reported");
        QTest::newRow("missing file") << u"gone.txt"_s << true;
        QTest::newRow("a folder") << u"folder"_s << true;
        QTest::newRow("readable, fewer than eight cells") << u"short.txt"_s << false;
    }
    void importOfAFileThatCannotBeRead() {
        QFETCH(QString, name);
        QFETCH(bool, reported);
        TestRunDirectory run;
        QVERIFY(QDir(run.path()).mkdir(u"folder"_s));
        writeAll(run.filePath(u"short.txt"_s), cells(7));
        EntryTable table;
        table.appendEntries(twoRows());
        EntryGrid grid(&table);
        DialogAnswer dialog(run.filePath(name));
        MessageRecorder messages;

        importTable(nullptr, grid);

        QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(twoRows()));
        QCOMPARE(messages.messages.size(), reported ? 1 : 0);
        if (reported) {
            QCOMPARE(messages.messages.first().title, u"提示"_s);
            QVERIFY(messages.messages.first().text.contains(u"无法读取"_s));
        }
    }
};

// Supplies the main function that runs the slots. The class with Q_OBJECT is declared in a source
// file and not in a header, so the moc output is included at the end, after the class is complete.
QTEST_MAIN(TestTextExchange)
#include "TestTextExchange.moc"
