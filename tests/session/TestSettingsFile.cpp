/*
 * Checks the settings file both through SettingsFile and as raw bytes on disk. Each test first
 * creates a TestRunDirectory, in which SettingsFile::path() then lies, so it starts without a
 * settings file and shares nothing with the other tests. A write rewrites the whole file, so the
 * tests look after it at the other entries, their order and the layout as well as at the value
 * written. Refused writes must report false and leave what was there.
 */
#include "TestSupport.h"

#include "session/SettingsFile.h"
#include "text/Codepage.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so comparisons need
// expected bytes that are not empty.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Blank lines between sections are the writer's layout; entries, comments and their order are content.
QList<QByteArray> nonBlankLines(const QByteArray& bytes) {
    // split() also gives an empty part after the final line break; it is removed together with the
    // blank lines.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void missingFileReadsEmpty() {
        TestRunDirectory dir;
        QVERIFY(SettingsFile::readValue(SettingsFile::rememberAccountKey()).isEmpty());
        QVERIFY(!SettingsFile::readYes(SettingsFile::rememberAccountKey()));
        // Reading must not create the file as a side effect.
        QVERIFY(!QFileInfo::exists(SettingsFile::path()));
    }

    // The file is meant for every INI reader: sections, keys and values in GBK, nothing else around them.
    void bytesOnDiskAreCodePageText() {
        TestRunDirectory dir;
        QVERIFY(SettingsFile::writeYes(SettingsFile::rememberAccountKey(), true));
        QVERIFY(SettingsFile::writeValue(SettingsFile::accountKey(), cp(u"张三")));
        // Changes the first entry after a second section exists: the value has to be replaced in
        // its place, with the sections in the order they were first written.
        QVERIFY(SettingsFile::writeYes(SettingsFile::rememberAccountKey(), false));
        QCOMPARE(QFileInfo(SettingsFile::path()).fileName(), u"M配置.ini"_s);
        // Written as bytes instead of through cp(), so a mistake in the conversion cannot cancel
        // out on both sides. Two blank lines separate the sections.
        const QByteArray expected = QByteArray("[\xca\xc7\xb7\xf1\xb1\xa3\xb4\xe6]\n"
                                               "\xca\xc7\xb7\xf1\xb1\xa3\xb4\xe6=\xb7\xf1\n"
                                               "\n\n"
                                               "[\xd5\xcb\xba\xc5]\n"
                                               "\xd5\xcb\xba\xc5=\xd5\xc5\xc8\xfd\n");
        QCOMPARE(fileBytes(SettingsFile::path()), expected);
        // Rewriting a value does not let the layout drift.
        QVERIFY(SettingsFile::writeYes(SettingsFile::rememberAccountKey(), false));
        QCOMPARE(fileBytes(SettingsFile::path()), expected);
    }

    void otherEntriesAndOrderKept() {
        TestRunDirectory dir;
        const QByteArray before = cp(u"; 用户的注释\n"
                                     u"\n"
                                     u"[其他]\n"
                                     u"键=值\n"
                                     u"\n"
                                     u"[是否开机启动]\n"
                                     u"是否开机启动=是\n"
                                     u"\n"
                                     u"[尾]\n"
                                     u"a=1\n");
        writeBytes(SettingsFile::path(), before);
        QVERIFY(SettingsFile::writeValue(SettingsFile::autorunKey(), SettingsFile::no()));
        QVERIFY(SettingsFile::writeValue(SettingsFile::accountKey(), "bob"));
        QByteArray expected = before;
        // An existing entry changes where it stands, while the account section, not there before,
        // is added at the end.
        expected.replace(cp(u"是否开机启动=是"), cp(u"是否开机启动=否"));
        expected += cp(u"[账号]\n账号=bob\n");
        QCOMPARE(nonBlankLines(fileBytes(SettingsFile::path())), nonBlankLines(expected));
        QCOMPARE(SettingsFile::readValue(cp(u"其他"), cp(u"键")), cp(u"值"));
    }

    void onlyExactYesCountsAsYes_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << cp(u"是否保存=是") << true;
        QTest::newRow("yes with blanks around, as INI readers trim") << cp(u"是否保存 =  是 ") << true;
        QTest::newRow("the digit 1") << cp(u"是否保存=1") << false;
        QTest::newRow("no") << cp(u"是否保存=否") << false;
        QTest::newRow("yes twice") << cp(u"是否保存=是是") << false;
        // The right character in the wrong encoding has different bytes and must not count as yes.
        QTest::newRow("yes in UTF-8") << (cp(u"是否保存=") + QStringView(u"是").toUtf8()) << false;
        QTest::newRow("empty") << cp(u"是否保存=") << false;
        QTest::newRow("key missing") << cp(u"别的=是") << false;
    }
    void onlyExactYesCountsAsYes() {
        QFETCH(QByteArray, line);
        QFETCH(bool, yes);
        TestRunDirectory dir;
        // The section header is the same in every case, so only the entry line decides the result.
        writeBytes(SettingsFile::path(), cp(u"[是否保存]\n") + line + '\n');
        QCOMPARE(SettingsFile::readYes(SettingsFile::rememberAccountKey()), yes);
    }

    void valuesComeBackAsWritten_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("leading blank") << QByteArray(" bob");
        QTest::newRow("trailing blank") << QByteArray("bob ");
        QTest::newRow("Chinese and four-byte") << cp(u"名字😀");
        QTest::newRow("equals and semicolon") << QByteArray("a=b;c");
        QTest::newRow("replaces a longer value") << QByteArray("x");
        QTest::newRow("in quotes") << QByteArray("\"bob\"");
        // Quotes that enclose a value are often stripped by INI readers; here they belong to the
        // value and have to survive, together with the blank between them.
        QTest::newRow("a lone quote at each end, blank inside") << QByteArray("\" \"");
        QTest::newRow("quote at the start only") << QByteArray("\"bob");
    }
    void valuesComeBackAsWritten() {
        QFETCH(QByteArray, value);
        TestRunDirectory dir;
        // The longer value goes in first, so any remainder of it after the second write would show
        // up in the comparison.
        QVERIFY(SettingsFile::writeValue(SettingsFile::accountKey(), "a much longer earlier value"));
        QVERIFY(SettingsFile::writeValue(SettingsFile::accountKey(), value));
        QCOMPARE(SettingsFile::readValue(SettingsFile::accountKey()), value);
        // Writing another entry rewrites the whole file, this value too.
        QVERIFY(SettingsFile::writeYes(SettingsFile::autorunKey(), true));
        QCOMPARE(SettingsFile::readValue(SettingsFile::accountKey()), value);
    }

    // A value with a line break would inject entries; a file that cannot be read must not be replaced by
    // one holding only the new value.
    void refusedWritesLeaveFileAsItWas() {
        TestRunDirectory dir;
        QVERIFY(SettingsFile::writeValue(SettingsFile::accountKey(), "bob"));
        const QByteArray before = fileBytes(SettingsFile::path());
        // Written as it is, this value would end its own line and add a section that switches
        // another setting to yes.
        QVERIFY(!SettingsFile::writeValue(SettingsFile::accountKey(), cp(u"x\n[是否保存]\n是否保存=是")));
        QCOMPARE(fileBytes(SettingsFile::path()), before);

        QVERIFY(QFile::remove(SettingsFile::path()));
        QVERIFY(QDir(dir.path()).mkdir(u"M配置.ini"_s)); // exists, but cannot be read as a file
        // With a directory in the file's place the old content cannot be read, so the write must
        // fail and leave the directory standing.
        QVERIFY(!SettingsFile::writeValue(SettingsFile::accountKey(), "bob"));
        QVERIFY(QFileInfo(SettingsFile::path()).isDir());
        QVERIFY(SettingsFile::readValue(SettingsFile::accountKey()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "TestSettingsFile.moc"
