#include "entries/FieldWidths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// The companion's import replaces a store's whole content by a file's rows, as a save of the imported table
// does. A file without a single "--" has no rows, and cells longer than their field would lose their ends:
// both are refused unless --force, which then names the cells it cut.

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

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

QByteArray row(const QByteArray& password) {
    return "mail--alice--" + password + "--138--a@example.com--110--name--https://a.example--";
}

} // namespace

class TestCompanionImport : public QObject {
    Q_OBJECT
private slots:
    void importRefusesLosses_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("storedRows");
        const QByteArray overlong(Fields::spec(Field::Password).bytes + 44, 'x');
        QTest::newRow("no \"--\" would empty the store")
            << "a large file of no entries"_ba << false << 1 << u"delete the 3 entries of the store"_s << 3;
        QTest::newRow("no \"--\", forced") << "a large file of no entries"_ba << true << 0 << QString() << 0;
        QTest::newRow("a cell longer than its field")
            << row("short") + row(overlong) << false << 1 << u"row 2 密码 (300 bytes, 256 kept)"_s << 3;
        QTest::newRow("a cell longer than its field, forced")
            << row("short") + row(overlong) << true << 0 << u"cut 1 cells to their field: row 2 密码"_s << 2;
        QTest::newRow("rows that fit") << row("short") << false << 0 << QString() << 1;
    }
    void importRefusesLosses() {
        QFETCH(QByteArray, file);
        QFETCH(bool, force);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(int, storedRows);
        QTemporaryDir dir;
        const QString store = dir.filePath(u"run"_s);
        QCOMPARE(companion({u"make-store"_s, store, u"3"_s}).exitCode, 0);
        const QString input = dir.filePath(u"in.txt"_s);
        QFile in(input);
        QVERIFY(in.open(QIODevice::WriteOnly) && in.write(file) == file.size());
        in.close();

        QStringList arguments{u"import"_s, store, input};
        if (force)
            arguments.prepend(u"--force"_s);
        const Run imported = companion(arguments);
        QCOMPARE(imported.exitCode, exitCode);
        const QString err = QString::fromUtf8(imported.err);
        QVERIFY2(said.isEmpty() ? err.isEmpty() : err.contains(said), qPrintable(err));

        const Run exported = companion({u"export"_s, store, dir.filePath(u"out.txt"_s)});
        QCOMPARE(exported.exitCode, 0);
        QCOMPARE(exported.out.trimmed().toInt(), storedRows);
    }
};

QTEST_MAIN(TestCompanionImport)
#include "TestCompanionImport.moc"
