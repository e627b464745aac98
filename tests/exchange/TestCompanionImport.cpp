/*
 * Runs the companion program as a separate process and checks what its import command does to a
 * store: exit code, words on standard error and the number of rows left afterwards. Each data row
 * gives a file's name and bytes, the rows the store starts with and the expected outcome. The test
 * makes a store, writes the file, imports it and then counts the rows through the export command,
 * so it sees only what the program shows from outside.
 */
#include "entries/FieldWidths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// The companion's import replaces a store's whole content by a file's rows, as a save of the imported table
// does. A file without a single "--" has no rows, and cells longer than their field would lose their ends:
// both are refused unless --force, which then names the cells it cut. A CSV file is read as CSV, by its
// extension, with the layout its header names or the columns the mapping window would start from.

namespace {

struct Run {
    // -1 stands for a run that did not end normally, so a crash cannot pass for an expected 0 or
    // 1.
    int exitCode = -1;
    QByteArray out, err;
};

// Waits up to two minutes, then reads both output channels, which QProcess has buffered meanwhile.
// waitForFinished() also returns false when the program could not be started, so that case ends
// the test run here too.
Run companion(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(COMPANION), arguments);
    Run run;
    if (!process.waitForFinished(120000))
        qFatal("the companion did not finish");
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Gives one row of eight cells, each closed by "--", the last one included; rows can therefore be
// joined without a separator.
QByteArray row(const QByteArray& password) {
    return "mail--alice--" + password + "--138--a@example.com--110--name--https://a.example--";
}

} // namespace

class TestCompanionImport : public QObject {
    Q_OBJECT
private slots:
    void importRefusesLosses_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("madeRows");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("storedRows");
        // 44 bytes over the width: the messages below expect 300 bytes with 256 kept.
        const QByteArray overlong(Fields::spec(Field::Password).bytes + 44, 'x');
        const QString text = u"in.txt"_s;
        const QString csv = u"in.csv"_s;
        QTest::newRow("no \"--\" would empty the store") << text << "a large file of no entries"_ba << 3 << false << 1
                                                         << u"delete the 3 entries of the store"_s << 3;
        QTest::newRow("no \"--\", forced")
            << text << "a large file of no entries"_ba << 3 << true << 0 << QString() << 0;
        // The overlong cell is in the second row, hence "row 2". The refusal is for the whole
        // file: the row that fits is not stored either, and the three old ones stay.
        QTest::newRow("a cell longer than its field")
            << text << row("short") + row(overlong) << 3 << false << 1 << u"row 2 密码 (300 bytes, 256 kept)"_s << 3;
        QTest::newRow("a cell longer than its field, forced") << text << row("short") + row(overlong) << 3 << true << 0
                                                              << u"cut 1 cells to their field: row 2 密码"_s << 2;
        QTest::newRow("rows that fit") << text << row("short") << 3 << false << 0 << QString() << 1;

        const QByteArray keePass = "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\r\n"_ba;
        const QByteArray keePassRow = "\"Root/mail\",\"mail\",\"alice\",\"pw1\",\"https://a.example\",\"\"\r\n"_ba;
        QTest::newRow("CSV of a known layout over an empty store")
            << csv << keePass + keePassRow + keePassRow << 0 << false << 0 << QString() << 2;
        QTest::newRow("CSV of a layout it guesses")
            << csv << "site,user,password\r\nmail,alice,pw1\r\n"_ba << 0 << false << 0 << QString() << 1;
        QTest::newRow("CSV of no entry") << csv << "site,user,password\r\n"_ba << 0 << false << 1
                                         << u"the CSV file holds no entry; nothing was imported"_s << 0;
        // The quote opened before mail is never closed. No wording is expected here, so the test
        // only asks that something is said.
        QTest::newRow("CSV that does not parse")
            << csv << "site,user\r\n\"mail,alice\r\n"_ba << 3 << false << 1 << QString() << 3;
        // The notes are a field past the eight shown ones; their cell is named by the schema like any other.
        const int notes = Fields::spec(Field::Notes).bytes;
        const QByteArray longNotes =
            "site,user,password,备注\r\nmail,alice,pw1,"_ba + QByteArray(notes + 8, 'n') + "\r\n";
        QTest::newRow("CSV with notes longer than their field")
            << csv << longNotes << 0 << false << 1 << u"row 1 备注 (%1 bytes, %2 kept)"_s.arg(notes + 8).arg(notes)
            << 0;
        QTest::newRow("CSV with notes longer than their field, forced")
            << csv << longNotes << 0 << true << 0 << u"cut 1 cells to their field: row 1 备注"_s << 1;

        const QString xml = u"in.xml"_s;
        const QByteArray keePassXml = "<?xml version=\"1.0\"?><KeePassFile><Root><Group><Name>Root</Name>"
                                      "<Entry><String><Key>Title</Key><Value>mail</Value></String></Entry>"
                                      "<Entry><String><Key>Title</Key><Value>bank</Value></String></Entry>"
                                      "</Group></Root></KeePassFile>"_ba;
        QTest::newRow("KeePass 2 XML") << xml << keePassXml << 0 << false << 0 << QString() << 2;
        QTest::newRow("KeePass 2 XML of no entry")
            << xml << "<KeePassFile><Root><Group><Name>Root</Name></Group></Root></KeePassFile>"_ba << 3 << false << 1
            << u"the XML file holds no entry; nothing was imported"_s << 3;
        // The closing tags after the last entry's end tag take 29 bytes and that end tag 8, so
        // cutting 40 bytes also takes 3 from the last closing String tag. The document then ends
        // inside a tag.
        QTest::newRow("KeePass 2 XML cut short")
            << xml << keePassXml.chopped(40) << 3 << false << 1 << u"KeePass 2 XML"_s << 3;
    }
    void importRefusesLosses() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, file);
        QFETCH(int, madeRows);
        QFETCH(bool, force);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(int, storedRows);
        QTemporaryDir dir;
        const QString store = dir.filePath(u"run"_s);
        QCOMPARE(companion({u"make-store"_s, store, QString::number(madeRows)}).exitCode, 0);
        const QString input = dir.filePath(fileName);
        QFile in(input);
        QVERIFY(in.open(QIODevice::WriteOnly) && in.write(file) == file.size());
        // Closing flushes the buffered bytes to disk, which has to happen before the other process
        // reads the file.
        in.close();

        // The option goes in front of the command word, giving --force import store file.
        QStringList arguments{u"import"_s, store, input};
        if (force)
            arguments.prepend(u"--force"_s);
        const Run imported = companion(arguments);
        QCOMPARE(imported.exitCode, exitCode);
        const QString err = QString::fromUtf8(imported.err);
        // With success and no expected words, standard error must be empty. With expected words it
        // must contain them, whatever the exit code. A refusal without expected words must still
        // say something.
        if (exitCode == 0 || !said.isEmpty())
            QVERIFY2(said.isEmpty() ? err.isEmpty() : err.contains(said), qPrintable(err));
        else
            QVERIFY2(!err.isEmpty(), "refused without a word");

        // Export prints the number of rows it wrote on standard output, which tells the store's
        // content after a refused import as well as after a successful one.
        const Run exported = companion({u"export"_s, store, dir.filePath(u"out.txt"_s)});
        QCOMPARE(exported.exitCode, 0);
        QCOMPARE(exported.out.trimmed().toInt(), storedRows);
    }
};

QTEST_MAIN(TestCompanionImport)
#include "TestCompanionImport.moc"
