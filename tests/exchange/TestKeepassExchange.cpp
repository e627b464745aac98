/*
 * Checks that password entries survive the trip through KeePass 2 XML, the KeePass family's CSV
 * and Bitwarden's CSV, both in memory and through the import and export actions of the table. One
 * fixed set of awkward rows is the source for most tests: it is written out, read back, and
 * compared field by field or cell by cell. One-time codes are compared by the digits they produce
 * where an address may be spelled differently. The last two tests hand files to the keepassxc-cli
 * program and are skipped when it is not installed. Helpers that return a value stop the whole run
 * with qFatal, because the QtTest checks can only leave a void function.
 */
#include "EntryPrinting.h"
#include "TestSupport.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "exchange/CsvExchange.h"
#include "exchange/ExchangeFlow.h"
#include "exchange/KeepassEntry.h"
#include "exchange/KeepassXml.h"
#include "kit/FileDialogs.h"
#include "passwords/OneTimeCode.h"
#include "text/Codepage.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// QtTest keeps the values of a data table by metatype, so EntryList has to be known as one before
// it can be a column.
Q_DECLARE_METATYPE(EntryList)

namespace {

// The exports must pass this address on letter for letter, while one import case gives the same
// secret in lower case under another label to see that the two count as one code.
const QString kWxCode = u"otpauth://totp/wx:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&period=30&digits=6"_s;

// The fields by name, in the code page; a row identity of sixteen bytes made of one.
struct Row {
    QString category = {}, account = {}, password = {}, address = {}, notes = {}, group = {};
    QString phone = {}, email = {}, idNumber = {}, idName = {};
    // Zero means no identity. An id of 1 becomes sixteen bytes of 0x01, which the XML cases write
    // as the UUID AQEBAQEBAQEBAQEBAQEBAQ== and the CSV cases as 32 hex digits.
    char id = 0;
};
// Fields a test leaves out of the Row become empty text, so an expected entry also asserts that
// nothing was put in the fields it does not name.
Entry entryOf(const Row& row) {
    Entry entry;
    entry[Field::Category] = cp(row.category);
    entry[Field::Account] = cp(row.account);
    entry[Field::Password] = cp(row.password);
    entry[Field::Address] = cp(row.address);
    entry[Field::Notes] = cp(row.notes);
    entry[Field::Group] = cp(row.group);
    entry[Field::Phone] = cp(row.phone);
    entry[Field::Email] = cp(row.email);
    entry[Field::IdNumber] = cp(row.idNumber);
    entry[Field::IdName] = cp(row.idName);
    // The identity stays empty here instead of becoming sixteen zero bytes; xmlOfTheFamily takes
    // an empty one as "do not compare".
    if (row.id != 0)
        entry[Field::RowId] = QByteArray(RowIdBytes, row.id);
    return entry;
}

// Rows a move out must keep: nested groups, a group of its own and none, a code by address and by a bare
// secret, the bound fields, multi-line notes, the characters XML and CSV escape, Chinese and a character
// outside GBK.
EntryList movingRows() {
    // Tests address these rows by position: row 0 is record 1 of a CSV, after the header. The
    // titles and the ids must stay distinct, since rows are matched by title against the tool's
    // CSV and sorted by id after an XML round trip.
    return {entryOf({.category = u"微信"_s,
                     .account = u"wx_alice"_s,
                     .password = u"p,\"w\" <1>&'"_s,
                     .address = u"https://weixin.qq.com"_s,
                     .notes = u"备用手机 139\n第二行\n"_s + kWxCode,
                     .group = u"社交"_s,
                     .phone = u"13800000000"_s,
                     .email = u"alice@example.com"_s,
                     .id = 1}),
            entryOf({.category = u"招商银行"_s,
                     .account = u"6225"_s,
                     .password = u"密码😀"_s,
                     .address = u"https://cmbchina.com"_s,
                     .notes = u"TOTP: JBFHX9CSUMMI2IFV"_s,
                     .group = u"银行/信用卡"_s,
                     .id = 2}),
            entryOf({.category = u"无分组"_s, .account = u"x"_s, .password = u"y"_s, .id = 3})};
}

// keepassxc-cli, the KeePass family's command-line tool, with its password on stdin.
class KeepassCli {
public:
    // findExecutable gives an empty path when the program is not on the search path, and present()
    // relies on that.
    KeepassCli() : m_program(QStandardPaths::findExecutable(u"keepassxc-cli"_s)) {}
    bool present() const { return !m_program.isEmpty(); }
    // Runs one command to its end and returns its standard output. A failure to start, a run over
    // 60 seconds, a crash and a non-zero exit code all end the test program, so callers never see
    // partial output.
    QByteArray run(const QStringList& arguments, const QByteArray& input) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the tool run on a machine without a display.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process.setProcessEnvironment(environment);
        process.start(m_program, arguments);
        process.write(input);
        // Closing the channel after the input gives the tool an end of file, so a prompt beyond
        // the lines supplied cannot wait for more until the timeout.
        process.closeWriteChannel();
        // The order matters: exit status and exit code mean something only once the process has
        // finished.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            qFatal("keepassxc-cli %s failed: %s", qPrintable(arguments.join(u' ')),
                   process.readAllStandardError().constData());
        return process.readAllStandardOutput();
    }
    // A database made of an XML file, under the password "pw".
    void importXml(const QString& xml, const QString& database) const {
        // The new password is asked for twice, hence two lines of input. The -t value is the
        // target decryption time in milliseconds, kept low so that each later command opens the
        // database quickly.
        run({u"import"_s, u"-q"_s, u"-p"_s, u"-t"_s, u"100"_s, xml, database}, "pw\npw\n");
    }
    // The -t option makes show print the current one-time code; trimmed() takes off the line end
    // so that the bare digits can be compared.
    QByteArray code(const QString& database, const QString& entry) const {
        return run({u"show"_s, u"-q"_s, u"-t"_s, database, entry}, "pw\n").trimmed();
    }

private:
    QString m_program;
};

// The code keepassxc-cli shows for an entry and ours for its notes, at the same moment (asked again when a
// period ended meanwhile).
void compareCodes(const KeepassCli& cli, const QString& database, const QString& path, const QByteArray& notes) {
    // The notes must hold a usable secret, as its period is a divisor below. A failed check leaves
    // only this helper, and the calling test runs on to its next line although it is already
    // marked as failed.
    const OneTimeCode::Found ours = OneTimeCode::find(notes);
    QCOMPARE(ours.kind, OneTimeCode::Found::Kind::Secret);
    // The tool reads the clock itself, somewhere between the two readings. With a period of 30,
    // readings of 59 and 60 fall in periods 1 and 2, so its code could belong to either and it is
    // asked again. After three such retries the fourth answer is compared regardless, so the loop
    // always ends.
    for (int attempt = 0;; ++attempt) {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QByteArray shown = cli.code(database, path);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        if (before / ours.secret.period != after / ours.secret.period && attempt < 3)
            continue;
        // Both readings lie in one period here, save on that last attempt, so the later one stands
        // for the moment the tool used.
        QCOMPARE(shown, OneTimeCode::code(ours.secret, after));
        return;
    }
}

// The rows of a group tree come in its order, each group's together: compared by their identities.
EntryList byIdentity(EntryList entries) {
    // The list is taken by value, so the caller's order stays as it was. Entries with equal
    // identities would have no defined order among themselves, so this suits only lists whose ids
    // differ.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a[Field::RowId] < b[Field::RowId]; });
    return entries;
}

// The header is kept as record 0, so a file of three rows gives four records.
QList<CsvExchange::Record> csvRecords(const QByteArray& bytes) {
    const CsvExchange::Parsed parsed = CsvExchange::parse(CsvExchange::decode(bytes));
    if (!parsed.error.isEmpty())
        qFatal("unexpected parse error: %s", qPrintable(parsed.error));
    return parsed.records;
}

// Both parts go in as raw markup, and the declaration promises UTF-8, so callers turn the result
// into bytes with toUtf8().
QString xmlFile(const QString& meta, const QString& root) {
    return u"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<KeePassFile><Meta>"_s + meta +
           u"</Meta><Root>"_s + root + u"</Root></KeePassFile>\n"_s;
}
// Nothing is escaped here: a value with an ampersand must arrive as &amp;. The two-argument arg()
// fills both places in one pass, so a percent sign in the key or value is not taken for a
// placeholder.
QString xmlString(const QString& key, const QString& value) {
    return u"<String><Key>%1</Key><Value>%2</Value></String>"_s.arg(key, value);
}

} // namespace

// QtTest runs each private slot as a test, and a slot whose name ends in _data first fills the
// table that its namesake is then run over, once per row. The tests share no members, so each can
// be run alone.
class TestKeepassExchange : public QObject {
    Q_OBJECT
private slots:
    // Our XML file brings every field back exactly, the group and the row identity among them.
    void xmlReadsBackWhole_data() {
        QTest::addColumn<EntryList>("entries");
        QTest::newRow("groups, codes and bound fields") << movingRows();
        // XML parsers turn a raw CR LF or a lone CR into LF, so these notes come back equal only
        // if the writer protects the CR. The blanks around the category and the two final line
        // ends show whether anything trims on the way.
        Entry lineBreaks =
            entryOf({.category = u" 空格 "_s, .notes = u"a\r\nb\rc\n\n"_s, .group = u"a/b/c"_s, .id = 4});
        QTest::newRow("line breaks of every kind, spaces at the ends, a deep group") << EntryList{lineBreaks};
        // An empty table must still give a document that reads without error, rather than an empty
        // file.
        QTest::newRow("no rows") << EntryList{};
    }
    void xmlReadsBackWhole() {
        QFETCH(EntryList, entries);
        // Starts as true, so an export that never sets the flag fails the check below.
        bool unconvertible = true;
        const QByteArray xml = KeepassXml::exportBytes(entries, &unconvertible);
        QVERIFY(!unconvertible);
        const KeepassXml::Imported read = KeepassXml::read(xml);
        QCOMPARE(read.error, QString());
        // The identities are part of the comparison as well as its sort key, so a lost or changed
        // one fails here.
        QCOMPARE(byIdentity(read.entries), byIdentity(entries));
    }

    // The last two columns count what the import leaves behind: entries in the recycle bin, and
    // attachments, which have no field to go to.
    void xmlOfTheFamily_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<int>("recycled");
        QTest::addColumn<int>("attachments");
        // This UUID is that of the group named 垃圾 in the first case, so the bin has to be found by
        // its UUID and not by its name.
        const QString bin = u"<RecycleBinEnabled>True</RecycleBinEnabled>"
                            u"<RecycleBinUUID>AAAAAAAAAAAAAAAAAAAAAw==</RecycleBinUUID>"_s;
        // Strings without a field of their own are to end up in the notes as "key: value" lines,
        // in file order and with the tags last; the empty one leaves no line. The history holds an
        // older copy with the same UUID and another title, which must neither become a row nor
        // overwrite this one.
        const QString wx = u"<Entry><UUID>AQEBAQEBAQEBAQEBAQEBAQ==</UUID>"_s + xmlString(u"Title"_s, u"微信"_s) +
                           xmlString(u"UserName"_s, u"wx_alice"_s) + xmlString(u"Password"_s, u"pw"_s) +
                           xmlString(u"Notes"_s, u"第一行\n第二行"_s) + xmlString(u"PIN"_s, u"1234"_s) +
                           xmlString(u"otp"_s, u"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV"_s) +
                           xmlString(u"Empty"_s, {}) +
                           u"<Tags>聊天;手机</Tags>"
                           u"<Binary><Key>a.txt</Key><Value Ref=\"0\"/></Binary>"
                           u"<History><Entry><UUID>AQEBAQEBAQEBAQEBAQEBAQ==</UUID>"_s +
                           xmlString(u"Title"_s, u"旧标题"_s) + u"</Entry></History></Entry>"_s;
        // The name of the outermost group is not part of a path: 我的数据库 is dropped and 社交 and 社交/旧
        // remain. Bob's entry has no title and takes the name of its group, 旧, as its category.
        // The one entry in the bin and the one Binary give the counts 1 and 1.
        QTest::newRow("strings without a field, tags, an attachment, history, the bin by its UUID")
            << xmlFile(bin, u"<Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>我的数据库</Name>"
                            u"<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>社交</Name>"_s +
                                wx +
                                u"<Group><UUID>AAAAAAAAAAAAAAAAAAAABA==</UUID><Name>旧</Name>"
                                u"<Entry><UUID>BAQEBAQEBAQEBAQEBAQEBA==</UUID>"_s +
                                xmlString(u"UserName"_s, u"bob"_s) +
                                u"</Entry></Group></Group>"
                                u"<Group><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Name>垃圾</Name>"
                                u"<Entry><UUID>AgICAgICAgICAgICAgICAg==</UUID>"_s +
                                xmlString(u"Title"_s, u"删掉的"_s) + u"</Entry></Group></Group>"_s)
            << EntryList{entryOf({.category = u"微信"_s,
                                  .account = u"wx_alice"_s,
                                  .password = u"pw"_s,
                                  .notes = u"第一行\n第二行\nPIN: 1234\notp: otpauth://totp/x?secret=JBFHX9CSUMMI2IFV\n"
                                           u"Tags: 聊天;手机"_s,
                                  .group = u"社交"_s,
                                  .id = 1}),
                         entryOf({.category = u"旧"_s, .account = u"bob"_s, .group = u"社交/旧"_s, .id = 4})}
            << 1 << 1;
        // The otp string has another label, another order of parameters and a lower-case secret,
        // yet it is the code the notes already hold, so no "otp:" line is added. An entry directly
        // in the root gets an empty group.
        QTest::newRow("the bin by its name when none is named; a code already in the notes; the root's own entry")
            << xmlFile({},
                       u"<Group><Name>Root</Name><Entry>"_s + xmlString(u"Title"_s, u"根"_s) +
                           xmlString(u"Notes"_s, QString(kWxCode).replace(u"&"_s, u"&amp;"_s)) +
                           xmlString(u"otp"_s,
                                     u"otpauth://totp/other?digits=6&amp;secret=gezdgnbvgy3tqojqgezdgnbvgy3tqojq"_s) +
                           u"</Entry><Group><Name>Recycle Bin</Name><Entry>"_s + xmlString(u"Title"_s, u"x"_s) +
                           u"</Entry></Group></Group>"_s)
            << EntryList{entryOf({.category = u"根"_s, .notes = kWxCode})} << 1 << 0;
        // The same group name as in the case before, but Meta says the bin is off: the entry is
        // imported under "Recycle Bin" and nothing is counted as recycled.
        QTest::newRow("a bin that is switched off is a group like any")
            << xmlFile(u"<RecycleBinEnabled>False</RecycleBinEnabled>"_s,
                       u"<Group><Name>Root</Name><Group><Name>Recycle Bin</Name><Entry>"_s +
                           xmlString(u"Title"_s, u"x"_s) + u"</Entry></Group></Group>"_s)
            << EntryList{entryOf({.category = u"x"_s, .group = u"Recycle Bin"_s})} << 0 << 0;
    }
    void xmlOfTheFamily() {
        QFETCH(QString, xml);
        QFETCH(EntryList, entries);
        QFETCH(int, recycled);
        QFETCH(int, attachments);
        const KeepassXml::Imported read = KeepassXml::read(xml.toUtf8());
        QCOMPARE(read.error, QString());
        QCOMPARE(read.recycled, recycled);
        QCOMPARE(read.attachments, attachments);
        // A different count ends the test here, which keeps the indexing in the loop within both
        // lists.
        QCOMPARE(read.entries.size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            Entry got = read.entries[i];
            // These entries have no UUID in the file, so whatever identity the reader gives them
            // is left out of the comparison.
            if (entries[i][Field::RowId].isEmpty())
                got[Field::RowId].clear();
            QCOMPARE(got, entries[i]);
        }
    }

    // A file we cannot read whole adds nothing and says why.
    void unreadableXmlAddsNothing_data() {
        // The second column is a fragment that the error must contain, not the whole message.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("message");
        QTest::newRow("not XML") << "Group,Title\n"_ba << u"第1行"_s;
        // The closing tags of Root and KeePassFile and the line end are 22 bytes and the Entry tag
        // is 7, so cutting 30 also takes the ">" of the closing Name tag. The file ends inside a
        // tag, after a beginning that was well formed.
        QTest::newRow("cut short") << xmlFile({}, u"<Group><Name>Root</Name><Entry>"_s).toUtf8().chopped(30)
                                   << u"有误"_s;
        QTest::newRow("another XML file")
            << "<?xml version=\"1.0\"?><html><body/></html>"_ba << u"不是 KeePass 2 XML 文件"_s;
        // A protected value is ciphertext that only its database can open. Taken as plain text it
        // would become a wrong password without a word, so the whole file is refused.
        QTest::newRow("values sealed inside a database")
            << xmlFile({}, u"<Group><Name>Root</Name><Entry><String><Key>Password</Key>"
                           u"<Value Protected=\"True\">c2VjcmV0</Value></String></Entry></Group>"_s)
                   .toUtf8()
            << u"加密的值"_s;
    }
    void unreadableXmlAddsNothing() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, message);
        const KeepassXml::Imported read = KeepassXml::read(xml);
        QVERIFY2(read.error.contains(message), qPrintable(read.error));
        QVERIFY(read.entries.isEmpty());

        // The same bytes again through the import action, over a table that already has rows:
        // those must be unchanged, and the user must be told exactly once.
        TestRunDirectory run;
        const QString path = run.filePath(u"in.xml"_s);
        writeAll(path, xml);
        EntryTable table;
        table.appendEntries(movingRows());
        EntryGrid grid(&table);
        // The prepared file choice and the message recorder must exist before importTable runs,
        // since it asks for its file and reports its result through them.
        DialogAnswer dialog(path);
        MessageRecorder messages;
        importTable(nullptr, grid);
        QCOMPARE(table.entries(), movingRows());
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY2(messages.messages.first().text.contains(u"没有导入任何内容"_s),
                 qPrintable(messages.messages.first().text));
    }

    // The export's file type decides the layout: the XML and each CSV warn first and are the owner's alone.
    void exportFollowsTheChosenType_data() {
        // The kind is the word the warning must begin with, and the last column is the exact start
        // of the file, which tells the layouts apart.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("begins");
        QTest::newRow("KeePass 2 XML")
            << u"out.xml"_s << u"KeePass 2 XML 文件（*.xml）(*.xml)"_s << u"XML"_s
            << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<KeePassFile>"_ba;
        QTest::newRow("Bitwarden CSV")
            << u"out.csv"_s << u"Bitwarden CSV 文件（*.csv）(*.csv)"_s << u"CSV"_s
            << "\"folder\",\"favorite\",\"type\",\"name\",\"notes\",\"fields\",\"reprompt\",\"login_uri\","
               "\"login_username\",\"login_password\",\"login_totp\"\r\n"_ba;
        QTest::newRow("CSV of the KeePass family")
            << u"out.csv"_s << u"CSV 文件（*.csv）(*.csv)"_s << u"CSV"_s << "\"Group\",\"Title\",\"Username\""_ba;
        // Name and type disagree here, and the name wins, so the passwords are still announced as
        // a CSV in plain text.
        QTest::newRow("a .csv name under the text file's type is still CSV")
            << u"out.csv"_s << u"文本文件（*.txt）(*.txt)"_s << u"CSV"_s << "\"Group\",\"Title\",\"Username\""_ba;
    }
    void exportFollowsTheChosenType() {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, kind);
        QFETCH(QByteArray, begins);
        TestRunDirectory run;
        EntryTable table;
        table.appendEntries(movingRows());
        EntryGrid grid(&table);
        const QString path = run.filePath(name);
        DialogAnswer dialog(path, filter);
        MessageRecorder messages;
        exportTable(nullptr, grid);
        // The file types are offered as one string joined by ";;". The prepared answer must be one
        // of them, or the test would choose a type the user never sees.
        QVERIFY(dialog.requests.first().filter.split(u";;"_s).contains(filter));
        // The order is fixed: the warning comes first, while the user can still decline, and the
        // success message second.
        QCOMPARE(messages.messages.size(), 2);
        QVERIFY2(messages.messages[0].text.startsWith(kind + u"文件中的所有密码都是明文"_s),
                 qPrintable(messages.messages[0].text));
        QCOMPARE(messages.messages[1].text, u"保存成功"_s);
        const QByteArray bytes = readAll(path);
        QVERIFY2(bytes.startsWith(begins), bytes.left(200).constData());
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The mask drops the file type bits and leaves the permissions; 0600 is reading and
        // writing for the owner alone.
        QCOMPARE(status.st_mode & 0777, 0600u);

        // Declined, nothing is written.
        QVERIFY(QFile::remove(path));
        messages.answer = 2;
        exportTable(nullptr, grid);
        QVERIFY(!QFileInfo::exists(path));
    }

    // The address the files give for the notes' code: the notes' own, or one made of a bare base32 secret.
    void codeAddressOfTheNotes_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QByteArray>("address");
        // The address ends at the blank: the words after it on the same line must not become part
        // of it.
        QTest::newRow("an address among other lines")
            << u"x"_s << u"恢复码 1\n"_s + kWxCode + u" 旧的\n"_s << kWxCode.toUtf8();
        // Blanks and the hyphen are dropped and the letters raised, so "jbsw y3dp-ehpk3pxp"
        // becomes JBSWY3DPEHPK3PXP. The category becomes the label as percent-encoded UTF-8, three
        // bytes for each of the two characters, and a bare secret gets a period of 30 and 6
        // digits. The colon after the label is the full-width one.
        QTest::newRow("a bare secret under an import's label, in any case and with spaces")
            << u"邮箱"_s << u"备注\nlogin_totp： jbsw y3dp-ehpk3pxp"_s
            << "otpauth://totp/%E9%82%AE%E7%AE%B1?secret=JBFHX9CSUMMI2IFV&period=30&digits=6"_ba;
        // The label cannot be left empty, so a fixed name takes the place of the missing category.
        QTest::newRow("no category") << QString() << u"TOTP: JBFHX9CSUMMI2IFV"_s
                                     << "otpauth://totp/Velkaro?secret=JBFHX9CSUMMI2IFV&period=30&digits=6"_ba;
        QTest::newRow("a label before no base32") << u"x"_s << u"TOTP: 不是密钥"_s << QByteArray();
        QTest::newRow("a label before nothing") << u"x"_s << u"TOTP:"_s << QByteArray();
        QTest::newRow("no code") << u"x"_s << u"密码提示: 生日"_s << QByteArray();
    }
    void codeAddressOfTheNotes() {
        QFETCH(QString, category);
        QFETCH(QString, notes);
        QFETCH(QByteArray, address);
        const Entry entry = entryOf({.category = category, .notes = notes});
        QCOMPARE(KeepassEntry::codeAddress(entry), address);
        // Without an address there is no code to compare, and the check above has already shown
        // that none was made up.
        if (address.isEmpty())
            return;
        // The code of the address is the one the notes give.
        const OneTimeCode::Found ours = OneTimeCode::find(entry[Field::Notes]);
        const OneTimeCode::Found made = OneTimeCode::find(address);
        QCOMPARE(made.kind, OneTimeCode::Found::Kind::Secret);
        // A fixed time is used for both, so unlike the comparison with the tool this one cannot be
        // upset by a period ending in between.
        QCOMPARE(OneTimeCode::code(made.secret, 1700000000), OneTimeCode::code(ours.secret, 1700000000));
    }

    // Bitwarden's layout: the group as the folder, the bound fields as custom fields, the code's address.
    void bitwardenCells() {
        const QList<CsvExchange::Record> records = csvRecords(CsvExchange::bitwardenBytes(movingRows()));
        QCOMPARE(records.size(), 4);
        const QList<QByteArray> wx = records[1].cells;
        // The cells stand in the order of Bitwarden's header. The bound phone and mail go into the
        // fields cell as "name: value" lines, so the notes cell stays exactly the entry's own
        // notes, and the last cell repeats the address found in them.
        QCOMPARE(wx,
                 (QList<QByteArray>{cp(u"社交"), "", "login", cp(u"微信"), cp(u"备用手机 139\n第二行\n"_s + kWxCode),
                                    cp(u"绑定手机号: 13800000000\n绑定邮箱: alice@example.com"), "0",
                                    "https://weixin.qq.com", "wx_alice", cp(u"p,\"w\" <1>&'"), cp(kWxCode)}));
        QCOMPARE(records[2].cells[0], cp(u"银行/信用卡"));
        // These notes hold only a bare secret, so the address is built from it, with the
        // category's four characters as twelve escaped bytes.
        QCOMPARE(records[2].cells[10], "otpauth://totp/%E6%8B%9B%E5%95%86%E9%93%B6%E8%A1%8C?secret=JBFHX9CSUMMI2IFV"
                                       "&period=30&digits=6"_ba);
        QCOMPARE(records[3].cells[0], QByteArray());

        // Our own import reads it as Bitwarden's: the folder becomes the group again.
        const CsvExchange::ColumnMap map = CsvExchange::recognise(records.first().cells);
        QCOMPARE(map.format, CsvExchange::Format::Bitwarden);
        // The header record is passed along but gives no entry, so entry 1 is the second row,
        // records[2].
        const CsvExchange::Imported back = CsvExchange::toEntries(records, map);
        QCOMPARE(back.entries[1][Field::Group], cp(u"银行/信用卡"));
        QCOMPARE(back.entries[1][Field::Category], cp(u"招商银行"));
    }

    // The KeePass family's cells of our CSV export: the group path, the category as the title, the notes with
    // the bound fields after them, the code's address; and an earlier export of ours still reads whole.
    void csvCellsOfTheFamily() {
        const QList<CsvExchange::Record> records = csvRecords(CsvExchange::exportBytes(movingRows()));
        QCOMPARE(records.size(), 4);
        // The first seven cells are the ones the family knows: group, title, user name, password,
        // URL, notes and TOTP. Unlike in Bitwarden's layout, the bound fields are appended to the
        // notes here, with a full-width colon.
        QCOMPARE(
            records[1].cells.first(7),
            (QList<QByteArray>{
                cp(u"Root/社交"), cp(u"微信"), "wx_alice", cp(u"p,\"w\" <1>&'"), "https://weixin.qq.com",
                cp(u"备用手机 139\n第二行\n"_s + kWxCode + u"\n绑定手机号：13800000000\n绑定邮箱：alice@example.com"_s),
                cp(kWxCode)}));
        QCOMPARE(records[2].cells.first(7),
                 (QList<QByteArray>{cp(u"Root/银行/信用卡"), cp(u"招商银行"), "6225", cp(u"密码😀"),
                                    "https://cmbchina.com", "TOTP: JBFHX9CSUMMI2IFV",
                                    "otpauth://totp/%E6%8B%9B%E5%95%86%E9%93%B6%E8%A1%8C?secret=JBFHX9CSUMMI2IFV"
                                    "&period=30&digits=6"}));
        // A row without a group is written as plain "Root", which tells it from a row in a group
        // when read back.
        QCOMPARE(records[3].cells.first(2), (QList<QByteArray>{"Root", cp(u"无分组")}));
        const CsvExchange::ColumnMap map = CsvExchange::recognise(records.first().cells);
        QCOMPARE(map.format, CsvExchange::Format::Velkaro);
        const CsvExchange::Imported back = CsvExchange::toEntries(records, map);
        QCOMPARE(back.unplacedColumns, QStringList());
        // The lists are compared without sorting, since a CSV keeps the order of the table. The
        // notes must come back without the bound fields that were appended to them in the Notes
        // cell.
        QCOMPARE(back.entries, movingRows());

        // Before groups were kept, the group repeated the category and the notes held the bound fields alone.
        const QByteArray earlier =
            u"\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
            u"\"Created\",\"绑定手机号\",\"绑定邮箱\",\"绑定身份证\",\"身份证姓名\",\"备注\",\"行标识\"\r\n"
            u"\"邮箱\",\"邮箱\",\"a\",\"p\",\"\",\"绑定手机号：139\",\"\",\"\",\"\",\"\",\"139\",\"\",\"\",\"\","
            u"\"自己的备注\",\"01010101010101010101010101010101\"\r\n"_s.toUtf8();
        const QList<CsvExchange::Record> old = csvRecords(earlier);
        const CsvExchange::Imported oldBack = CsvExchange::toEntries(old, CsvExchange::recognise(old.first().cells));
        QCOMPARE(oldBack.unplacedColumns, QStringList());
        Entry expected = entryOf({.category = u"邮箱"_s,
                                  .account = u"a"_s,
                                  .password = u"p"_s,
                                  .notes = u"自己的备注"_s,
                                  .phone = u"139"_s,
                                  .id = 1});
        QCOMPARE(oldBack.entries, EntryList{expected});
    }

    // The KeePass family's own tool reads our XML into a database whose codes are ours, exports it back
    // whole, and exports as CSV the cells our CSV export writes.
    void keepassxcReadsAndWritesOurFiles() {
        const KeepassCli cli;
        if (!cli.present())
            QSKIP("keepassxc-cli is not installed: the files are not tried with the KeePass family's own tool");
        // The directory and the database in it are removed when the test returns, also on a failed
        // check.
        QTemporaryDir dir;
        const QString xml = dir.filePath(u"ours.xml"_s);
        const QString database = dir.filePath(u"db.kdbx"_s);
        const EntryList rows = movingRows();
        writeAll(xml, KeepassXml::exportBytes(rows));
        cli.importXml(xml, database);

        // The tool addresses an entry by its group path and title, without the name of the root
        // group.
        compareCodes(cli, database, u"社交/微信"_s, rows[0][Field::Notes]);
        compareCodes(cli, database, u"银行/信用卡/招商银行"_s, rows[1][Field::Notes]);

        const KeepassXml::Imported back =
            KeepassXml::read(cli.run({u"export"_s, u"-q"_s, u"-f"_s, u"xml"_s, database}, "pw\n"));
        QCOMPARE(back.error, QString());
        QCOMPARE(back.recycled, 0);
        // The tool writes the entries as its group tree has them, so both sides are sorted first.
        // Equal identities show that the row ids went through the database as UUIDs.
        QCOMPARE(byIdentity(back.entries), byIdentity(rows));

        // Their CSV beside ours: the same header, and the same cells where both know them.
        const QList<CsvExchange::Record> theirs =
            csvRecords(cli.run({u"export"_s, u"-q"_s, u"-f"_s, u"csv"_s, database}, "pw\n"));
        const QList<CsvExchange::Record> ours = csvRecords(CsvExchange::exportBytes(rows));
        // Our header may go on with columns of our own; only its beginning, as long as theirs, has
        // to match.
        QCOMPARE(ours.first().cells.first(theirs.first().cells.size()), theirs.first().cells);
        QCOMPARE(theirs.size(), ours.size());
        // Record 0 is the header, so record r belongs to rows[r - 1].
        for (qsizetype r = 1; r < ours.size(); ++r) {
            const QList<QByteArray>& mine = ours[r].cells;
            // Their order is the tree's; ours the table's.
            const auto same = std::find_if(theirs.begin() + 1, theirs.end(),
                                           [&mine](const CsvExchange::Record& t) { return t.cells[1] == mine[1]; });
            QVERIFY(same != theirs.end());
            const QList<QByteArray>& their = same->cells;
            QCOMPARE(their.first(5), mine.first(5)); // Group, Title, Username, Password, URL
            const Entry& entry = rows[r - 1];
            QCOMPARE(their[5], entry[Field::Notes]); // their notes are the entry's own; the bound fields are strings
            // Either both files give a code for the entry or neither does. The addresses
            // themselves may be spelled differently, so they are compared by what they mean.
            QCOMPARE(their[6].isEmpty(), mine[6].isEmpty());
            if (!mine[6].isEmpty())
                QVERIFY2(KeepassEntry::sameCode(their[6], mine[6]), their[6].constData());
        }
    }

    // What the KeePass family's tool exports of a database it made and changed comes into the table whole,
    // through the import button; the entry it moved to its recycle bin stays out.
    void keepassxcExportComesIn() {
        const KeepassCli cli;
        if (!cli.present())
            QSKIP("keepassxc-cli is not installed: the files are not tried with the KeePass family's own tool");
        QTemporaryDir dir;
        // The tool sets no code of its own; a file of the family brings one.
        const QString start = dir.filePath(u"start.xml"_s);
        // The code has 8 digits, so an import or a comparison that fell back to 6 would fail
        // below. The second entry exists only to be removed later.
        writeAll(start, xmlFile({}, u"<Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Passwords</Name>"
                                    u"<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>工作</Name>"
                                    u"<Group><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Name>邮箱</Name>"
                                    u"<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEQ==</UUID>"_s +
                                        xmlString(u"Title"_s, u"公司邮箱"_s) + xmlString(u"UserName"_s, u"carol"_s) +
                                        xmlString(u"Password"_s, u"mail-pw"_s) +
                                        xmlString(u"URL"_s, u"https://mail.example.com"_s) +
                                        xmlString(u"Notes"_s, u"恢复码 42\n第二行"_s) +
                                        xmlString(u"otp"_s, u"otpauth://totp/mail:carol?secret=JBFHX9CSUMMI2IFV&amp;"
                                                            u"period=30&amp;digits=8"_s) +
                                        u"</Entry></Group>"
                                        u"<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEg==</UUID>"_s +
                                        xmlString(u"Title"_s, u"旧账号"_s) + u"</Entry></Group></Group>"_s)
                            .toUtf8());
        const QString database = dir.filePath(u"db.kdbx"_s);
        // The commands build on each other: the import creates the database, the group must exist
        // before an entry is added to it, and the export comes last so that it holds all the
        // changes.
        cli.importXml(start, database);
        cli.run({u"mkdir"_s, u"-q"_s, database, u"个人"_s}, "pw\n");
        // Two secrets are read from the input in turn: first the password that opens the database,
        // then, because of -p, the one for the new entry.
        cli.run({u"add"_s, u"-q"_s, u"-u"_s, u"dave"_s, u"--url"_s, u"https://bbs.example"_s, u"--notes"_s,
                 u"签名\n第二行"_s, u"-p"_s, database, u"个人/论坛"_s},
                "pw\nforum-pw\n");
        cli.run({u"rm"_s, u"-q"_s, database, u"工作/旧账号"_s}, "pw\n");
        const QString exported = dir.filePath(u"theirs.xml"_s);
        writeAll(exported, cli.run({u"export"_s, u"-q"_s, u"-f"_s, u"xml"_s, database}, "pw\n"));

        TestRunDirectory run;
        EntryTable table;
        table.appendEntries({entryOf({.category = u"旧"_s, .account = u"old"_s})});
        EntryGrid grid(&table);
        DialogAnswer dialog(exported);
        MessageRecorder messages;
        importTable(nullptr, grid);
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY2(messages.messages.first().text.contains(u"回收站中的1个条目没有导入"_s),
                 qPrintable(messages.messages.first().text));
        // One row was there before and two came in, the mail and the forum entry; the removed one
        // would make it four.
        QCOMPARE(table.rowCount(), 3);
        const EntryList rows = table.entries();
        // Finds a row by its category and returns a copy. A missing title ends the run, as there
        // would be no row to return.
        auto titled = [&rows](const QString& title) {
            const auto found = std::find_if(rows.begin(), rows.end(),
                                            [&title](const Entry& e) { return e[Field::Category] == cp(title); });
            if (found == rows.end())
                qFatal("no row %s", qPrintable(title));
            return *found;
        };
        const Entry mail = titled(u"公司邮箱"_s);
        // The tool may spell the otp address in its own way, so the expected notes are taken from
        // the row itself and this check covers the other fields. The notes are checked on their
        // own below, by their beginning and by the code they give.
        QCOMPARE(withoutRowId(mail), withoutRowId(entryOf({.category = u"公司邮箱"_s,
                                                           .account = u"carol"_s,
                                                           .password = u"mail-pw"_s,
                                                           .address = u"https://mail.example.com"_s,
                                                           .notes = Codepage::toUnicode(mail[Field::Notes]),
                                                           .group = u"工作/邮箱"_s})));
        // The UUID in the file becomes the row identity byte for byte.
        QCOMPARE(mail[Field::RowId], QByteArray::fromBase64("AAAAAAAAAAAAAAAAAAAAEQ=="));
        QVERIFY2(mail[Field::Notes].startsWith(cp(u"恢复码 42\n第二行\notp: otpauth://totp/")),
                 Codepage::toUnicode(mail[Field::Notes]).toUtf8().constData());
        compareCodes(cli, database, u"工作/邮箱/公司邮箱"_s, mail[Field::Notes]);
        // The tool chose the UUID of this entry when it was added, so it cannot be known here and
        // is left out.
        QCOMPARE(withoutRowId(titled(u"论坛"_s)), entryOf({.category = u"论坛"_s,
                                                           .account = u"dave"_s,
                                                           .password = u"forum-pw"_s,
                                                           .address = u"https://bbs.example"_s,
                                                           .notes = u"签名\n第二行"_s,
                                                           .group = u"个人"_s}));
    }
};

// The test class is declared in a source file, so its moc output has to be included after the
// class for the slots to be found and the file to link.
QTEST_MAIN(TestKeepassExchange)
#include "TestKeepassExchange.moc"
