/*
 * Covers the exchange of password tables as CSV, from bytes to table rows and back. The lower
 * tests follow the path decode(), parse(), recognise() and toEntries(); for large files their
 * result is the yardstick that CsvImport and the real import have to match. The upper tests drive
 * importTable() and exportTable() with file dialogs and messages answered by helpers, and press
 * the mapping window's buttons from a timer queued before the import starts. Table rows get
 * identities of their own, so comparisons strip these unless the file carried them.
 */
#include "EntryPrinting.h"
#include "TestSupport.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/FieldWidths.h"
#include "exchange/CsvExchange.h"
#include "exchange/CsvImport.h"
#include "exchange/CsvMappingWindow.h"
#include "exchange/CsvPreviewMask.h"
#include "exchange/ExchangeFlow.h"
#include "kit/FileDialogs.h"
#include "passwords/OneTimeCode.h"
#include "text/Codepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTableWidget>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using CsvExchange::Encoding;
using CsvExchange::Field;
using CsvExchange::Format;

// QTest keeps the values of data columns by their meta type, and the mapping window test takes a
// ColumnMap out of a signal's QVariant argument.
Q_DECLARE_METATYPE(EntryList)
Q_DECLARE_METATYPE(CsvExchange::Encoding)
Q_DECLARE_METATYPE(CsvExchange::Format)
Q_DECLARE_METATYPE(CsvExchange::ColumnMap)

namespace {

// Entries are held in the code page; the files below are written in UTF-8 like the programs that make them.
Entry entryOf(const QStringList& cells) {
    // Cells fill the fields in the order of Fields::at(). Fields without a cell stay empty and
    // cells beyond the entry's size are dropped, so a short list is enough for an entry that uses
    // only the first fields. A ninth cell lands in the notes, right after the eight shown fields.
    Entry entry;
    for (qsizetype i = 0; i < cells.size() && i < qsizetype(entry.size()); ++i)
        entry[Fields::at(std::size_t(i))] = cp(cells[i]);
    return entry;
}

// Rows that exercise the format: quotes, commas, both line breaks, spaces at either end, Chinese and a
// character outside GBK, empty cells, an e-mail shaped account whose bound e-mail is empty, an empty row.
EntryList awkwardRows() {
    // Other layouts copy an account shaped like an e-mail into the bound e-mail. The first row has
    // such an account with an empty bound e-mail, so a round trip through our own format shows
    // that nothing is filled in there.
    return {entryOf({u"邮箱"_s, u"alice@example.com"_s, u"p,\"w\"1"_s, u"13800000000"_s, QString(), QString(),
                     u"张三"_s, u"https://mail.example.com/"_s}),
            entryOf({u"银行 卡"_s, u" bob "_s, u"第一行\r\n第二行\n😀"_s, QString(), u"bob@example.com"_s,
                     u"110101199001011234"_s, QString(), QString(), u"备注 \"引号\", 逗号\r\nTOTP: GEZDGNBV\n"_s}),
            entryOf({QString(), u"x"_s}), Entry()};
}

// The notes replace whatever a ninth cell would have set, and an empty text leaves them empty.
Entry withNotes(const QStringList& cells, const QString& notes) {
    Entry entry = entryOf(cells);
    entry[Field::Notes] = cp(notes);
    return entry;
}

// Takes the entry by value, so calls can be nested around withNotes() or entryOf() without
// touching a shared entry.
Entry inGroup(Entry entry, const QString& group) {
    entry[Field::Group] = cp(group);
    return entry;
}

// The recognised format is kept beside the entries, so a test can check both from one reading.
struct Read {
    Format format;
    CsvExchange::Imported imported;
};
// Takes the same steps for each file: decode to the code page, parse, recognise the layout from
// the first record, convert. A parse error aborts the run, as QCOMPARE cannot leave a function
// that returns a value. The file must hold at least one record, since the first one is used as
// header.
Read readFile(const QByteArray& bytes) {
    const CsvExchange::Parsed parsed = CsvExchange::parse(CsvExchange::decode(bytes));
    if (!parsed.error.isEmpty())
        qFatal("unexpected parse error: %s", qPrintable(parsed.error));
    const CsvExchange::ColumnMap map = CsvExchange::recognise(parsed.records.first().cells);
    return {map.format, CsvExchange::toEntries(parsed.records, map)};
}

// Runs the CSV import of one file into a table through the real flow, dialogs and messages answered.
struct ImportRun {
    // The whole import happens inside this constructor: existing rows and the password mode are
    // set first, then importTable() runs to its end. A callback for the mapping window must
    // therefore be queued before an ImportRun is made, and the members are ready to inspect right
    // after it. The answer is the number of the button pressed in each message, 1 to go on and 2
    // to cancel.
    ImportRun(const QByteArray& file, EntryList existing = {}, bool masked = false, int answer = 1) {
        const QString path = run.filePath(u"in.csv"_s);
        writeAll(path, file);
        table.appendEntries(existing);
        table.setPasswordsHidden(masked);
        DialogAnswer dialog(path);
        messages.answer = answer;
        importTable(nullptr, grid);
    }
    // The order of these members matters: the grid is initialised with the table's address and is
    // destroyed before the table.
    TestRunDirectory run;
    EntryTable table;
    EntryGrid grid{&table};
    MessageRecorder messages;
};

// Presses the mapping window's buttons as soon as it shows, from inside its own event loop.
void whenMappingWindowShows(std::function<void(CsvMappingWindow&)> act) {
    // A zero timer fires only once an event loop runs, which is the loop the import enters for its
    // window. The callback is copied into the timer, but what it captures by reference must
    // outlive the import. If no visible mapping window is found, the run is aborted.
    QTimer::singleShot(0, [act] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<CsvMappingWindow*>(widget); window && window->isVisible())
                return act(*window);
        qFatal("the mapping window did not show");
    });
}

// Picks the item by the column number stored as its data and not by its position, since the list
// also holds an item for no column, whose data is -1.
void choose(CsvMappingWindow& window, Field field, int column) {
    auto* chooser = child<QComboBox>(window, u"组合框EX_"_s + Fields::title(field));
    chooser->setCurrentIndex(chooser->findData(column));
}

} // namespace

class TestCsvExchange : public QObject {
    Q_OBJECT
private slots:
    // Files written from each program's documented header, read into entries.
    void readsEachProgramsFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Format>("format");
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<QStringList>("unplaced");

        // Without a group column the slash cannot be a group path, so "My/Site" must not be
        // shortened to its last part.
        QTest::newRow("KeePass family without groups: a title with a slash stays whole")
            << "Title,Username,Password,URL,Notes\nMy/Site,u,p,https://x.example,\n"_ba << Format::KeePass
            << EntryList{entryOf({u"My/Site"_s, u"u"_s, u"p"_s, {}, {}, {}, {}, u"https://x.example"_s})}
            << QStringList();
        // The header names differ from the row above but lead to the same format. Inside quotes a
        // doubled quote stands for one, so the password cell reads a "b" c.
        QTest::newRow("KeePass 2 columns")
            << "Account,Login Name,Password,Web Site,Comments\r\nShop,carol,\"a \"\"b\"\" c\",https://shop.example,\r\n"_ba
            << Format::KeePass
            << EntryList{entryOf({u"Shop"_s, u"carol"_s, u"a \"b\" c"_s, {}, {}, {}, {}, u"https://shop.example"_s})}
            << QStringList();
        // The empty line after the header gives no record, while the line of three commas is a
        // record of four empty cells and comes in as an empty entry. The last record counts
        // although no line break ends it.
        QTest::newRow("no final line break, a blank line between records, an all-empty record")
            << "name,url,username,password\n\na,u,n,p\n,,,\nb,v,m,q"_ba << Format::Chromium
            << EntryList{entryOf({u"a"_s, u"n"_s, u"p"_s, {}, {}, {}, {}, u"u"_s}), Entry(),
                         entryOf({u"b"_s, u"m"_s, u"q"_s, {}, {}, {}, {}, u"v"_s})}
            << QStringList();
        // This goes through memory only; the round trip through a real file and table is tested
        // further down.
        QTest::newRow("Velkaro's own export")
            << CsvExchange::exportBytes(awkwardRows()) << Format::Velkaro << awkwardRows() << QStringList();
    }
    void readsEachProgramsFile() {
        QFETCH(QByteArray, file);
        QFETCH(Format, format);
        QFETCH(EntryList, entries);
        QFETCH(QStringList, unplaced);
        const Read read = readFile(file);
        QCOMPARE(read.format, format);
        QCOMPARE(read.imported.entries, entries);
        QCOMPARE(read.imported.unplacedColumns.join(u'|'), unplaced.join(u'|'));
    }

    // Hand-written files of each program's documented layout: the entry's own name is the category (its
    // group's last part when it has none), every other column lands in the notes under its own name, none is
    // reported as without a place, and the KeePass recycle bin stays out.
    void keepsEveryColumnOfEachLayout_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<Format>("format");
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<int>("recycled");
        const QString totp = u"otpauth://totp/wx:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&period=30&digits=6"_s;
        // In the expected notes a value of one line follows its column's name after a colon, while
        // a value of several lines starts on the line below the name. The third entry has no
        // notes, and its category equals its group.
        QTest::newRow("KeePassXC")
            << u"keepassxc.csv"_s << Format::KeePass
            << EntryList{inGroup(
                             withNotes(
                                 {u"微信"_s, u"wx_alice"_s, u"p,\"w\" 1"_s, {}, {}, {}, {}, u"https://weixin.qq.com"_s},
                                 u"Notes:\n备用手机 139\n第二行\nTOTP: "_s + totp +
                                     u"\nLast Modified: 2024-05-01T08:00:00Z\n"
                                     u"Created: 2024-01-01T08:00:00Z"_s),
                             u"社交"_s),
                         inGroup(withNotes(
                                     {u"招商银行"_s, u"6225"_s, u"密码😀"_s, {}, {}, {}, {}, u"https://cmbchina.com"_s},
                                     u"Icon: 12"_s),
                                 u"银行"_s),
                         inGroup(entryOf({u"银行"_s, u"bob"_s, u"b-pw"_s}), u"银行"_s)}
            << 1;
        // Only one address fits the address field; the further one is expected in the notes under
        // its column's name. The second entry's group keeps the whole path 银行/信用卡. The last entry
        // has no login at all and keeps its type in the notes.
        QTest::newRow("Bitwarden")
            << u"bitwarden.csv"_s << Format::Bitwarden
            << EntryList{inGroup(
                             withNotes({u"微信"_s, u"wx_alice"_s, u"pw1"_s, {}, {}, {}, {}, u"https://weixin.qq.com"_s},
                                       u"favorite: 1\nnotes: 备用手机 139\n"
                                       u"login_uri: https://wx.qq.com\nlogin_totp: JBSWY3DPEHPK3PXP"_s),
                             u"社交"_s),
                         inGroup(withNotes({u"信用卡"_s, u"bob"_s, u"pw2"_s, {}, {}, {}, {}, u"https://cmbchina.com"_s},
                                           u"fields:\n卡号: 6225\n有效期: 12/28"_s),
                                 u"银行/信用卡"_s),
                         withNotes({u"Wi-Fi 密码"_s}, u"type: note\nnotes:\n家里: abc\n公司: xyz"_s)}
            << 0;
        // An account shaped like an e-mail is also put into the bound e-mail, here for both
        // entries. The first entry expects empty notes, so an empty note column must not leave a
        // bare name behind.
        QTest::newRow("Chromium family") << u"chromium.csv"_s << Format::Chromium
                                         << EntryList{withNotes({u"GitLab"_s,
                                                                 u"alice@example.com"_s,
                                                                 u"pa,ss"_s,
                                                                 {},
                                                                 u"alice@example.com"_s,
                                                                 {},
                                                                 {},
                                                                 u"https://gitlab.com/users/sign_in"_s},
                                                                {}),
                                                      withNotes({u"Gmail"_s,
                                                                 u"bob@example.org"_s,
                                                                 u"x\"y"_s,
                                                                 {},
                                                                 u"bob@example.org"_s,
                                                                 {},
                                                                 {},
                                                                 u"https://accounts.google.com/"_s},
                                                                u"note: 恢复码: 1234"_s)}
                                         << 0;
        QTest::newRow("Firefox") << u"firefox.csv"_s << Format::Firefox
                                 << EntryList{withNotes({u"www.example.com"_s,
                                                         u"alice"_s,
                                                         u"pw,1 "_s,
                                                         {},
                                                         {},
                                                         {},
                                                         {},
                                                         u"https://user@www.example.com:8443"_s},
                                                        u"formActionOrigin: https://www.example.com\nguid: {1-2}\n"
                                                        u"timeCreated: 1700000000000\ntimeLastUsed: 1700000000001\n"
                                                        u"timePasswordChanged: 1700000000002"_s)}
                                 << 0;
        // The tags go to the notes and set no group. The one-time-code address is kept as text, so
        // a code can still be found in the notes later.
        QTest::newRow("1Password")
            << u"1password.csv"_s << Format::OnePassword
            << EntryList{withNotes({u"招商银行"_s, u"bob"_s, u"pw3"_s, {}, {}, {}, {}, u"https://cmbchina.com"_s},
                                   u"OTPAuth: otpauth://totp/cmb:bob?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n"
                                   u"Tags: 银行\nNotes:\n网银盾\n序列号 42"_s),
                         withNotes({u"Gmail"_s,
                                    u"carol@example.com"_s,
                                    u"pw4"_s,
                                    {},
                                    u"carol@example.com"_s,
                                    {},
                                    {},
                                    u"https://mail.google.com"_s},
                                   u"Favorite: true"_s)}
            << 0;
        // The third entry shows a group path whose last part equals the entry's category. The
        // second has neither account nor password and still comes in, with its text in the notes.
        QTest::newRow("LastPass")
            << u"lastpass.csv"_s << Format::LastPass
            << EntryList{inGroup(withNotes(
                                     {u"GitHub"_s, u"alice"_s, u"pw5"_s, {}, {}, {}, {}, u"https://github.com/login"_s},
                                     u"totp: JBSWY3DPEHPK3PXP\nextra: 恢复码 abcd\nfav: 1"_s),
                                 u"开发/工作"_s),
                         withNotes({u"Wi-Fi"_s}, u"extra: 家里 Wi-Fi: abc"_s),
                         inGroup(entryOf({u"邮箱"_s, u"dave"_s, u"pw6"_s, {}, {}, {}, {}, u"https://example.com"_s}),
                                 u"个人/邮箱"_s)}
            << 0;
    }
    void keepsEveryColumnOfEachLayout() {
        QFETCH(QString, fixture);
        QFETCH(Format, format);
        QFETCH(EntryList, entries);
        QFETCH(int, recycled);
        const Read read = readFile(readAll(QStringLiteral(VELKARO_TEST_DATA "/csv/") + fixture));
        QCOMPARE(read.format, format);
        QCOMPARE(read.imported.unplacedColumns, QStringList());
        QCOMPARE(read.imported.recycled, recycled);
        // The sizes are compared before the loop, which indexes both lists by the expected count.
        QCOMPARE(read.imported.entries.size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i)
            QCOMPARE(read.imported.entries[i], entries[i]);
    }

    void readsEachEncoding_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Encoding>("encoding");
        const QString text = u"name,url,username,password\r\n邮箱,https://mail.example.com,张三,\"密,码😀\"\r\n"_s;
        // Encoders made without the flag for it write no byte order mark, so the rows below put
        // the marks in front by hand where they want one.
        QStringEncoder le(QStringConverter::Utf16LE), be(QStringConverter::Utf16BE);
        QTest::newRow("UTF-8") << text.toUtf8() << Encoding::Utf8;
        QTest::newRow("UTF-8 with a mark") << "\xEF\xBB\xBF"_ba + text.toUtf8() << Encoding::Utf8WithBom;
        QTest::newRow("UTF-16 little-endian")
            << "\xFF\xFE"_ba + QByteArray(le.encode(text)) << Encoding::Utf16LittleEndian;
        QTest::newRow("UTF-16 big-endian") << "\xFE\xFF"_ba + QByteArray(be.encode(text)) << Encoding::Utf16BigEndian;
        // Without a mark, the zero bytes beside ASCII characters show the byte order: the leading
        // n is 6E 00 here and 00 6E in the big-endian row.
        QTest::newRow("UTF-16 little-endian without a mark")
            << QByteArray(le.encode(text)) << Encoding::Utf16LittleEndian;
        QTest::newRow("UTF-16 big-endian without a mark") << QByteArray(be.encode(text)) << Encoding::Utf16BigEndian;
        // These bytes are not well-formed UTF-8 and carry no mark, which is what makes the code
        // page the reading to expect.
        QTest::newRow("GB18030") << Codepage::fromUnicode(text) << Encoding::Gb18030;
    }
    void readsEachEncoding() {
        QFETCH(QByteArray, file);
        QFETCH(Encoding, encoding);
        Encoding used = Encoding::Utf8;
        const CsvExchange::Parsed parsed = CsvExchange::parse(CsvExchange::decode(file, &used));
        QCOMPARE(used, encoding);
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        const CsvExchange::ColumnMap map = CsvExchange::recognise(parsed.records.first().cells);
        QCOMPARE(map.format, Format::Chromium);
        // One expected entry serves all encodings, so the bytes a file was written in must leave
        // no trace in the result. The quoted comma and the character beyond the basic plane have
        // to survive each of them.
        QCOMPARE(
            CsvExchange::toEntries(parsed.records, map).entries,
            EntryList{entryOf({u"邮箱"_s, u"张三"_s, u"密,码😀"_s, {}, {}, {}, {}, u"https://mail.example.com"_s})});
    }

    // UTF-8 comes out in the code page as the converters make it, character for character: every character of
    // the Basic Multilingual Plane, one beyond it, and bytes that are no UTF-8 character (which become U+FFFD
    // where the file's mark says it is UTF-8), also in a file longer than one piece of the conversion, and in
    // one large enough to be converted in parts on several threads, whose every line then lies at some part's
    // edge or in a part the table cannot read alone.
    void utf8BecomesTheCodePage_data() {
        QTest::addColumn<QByteArray>("utf8");
        QString plane;
        // Starts behind ASCII and leaves out the surrogates, which are no characters by themselves
        // and could not be written as UTF-8.
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            plane.append(QChar(char16_t(c)));
            // Adds a cell and a line break after each code point divisible by 61, which gives a
            // conversion in parts places to cut at.
            if (c % 61 == 0)
                plane.append(u",a\n"_s);
        }
        QTest::newRow("every character of the plane") << plane.toUtf8();
        QTest::newRow("a character beyond the plane") << u"名字😀,密码\n"_s.toUtf8();
        QTest::newRow("a byte that is no character") << "\xE5\x90\x8D\xFF\xE5\xAD\x97,a\n"_ba;
        QTest::newRow("a character cut short") << "\xE5\x90,\xE5\n"_ba;
        QTest::newRow("an overlong form") << "\xC0\xAF\xE0\x80\xAF,a\n"_ba;
        // These are the three-byte forms of U+D800 and U+DFFF, which UTF-8 does not allow although
        // their bit pattern is otherwise regular.
        QTest::newRow("a surrogate's form") << "\xED\xA0\x80\xED\xBF\xBF,a\n"_ba;
        // The four bytes would stand for U+110000, one past the last code point U+10FFFF.
        QTest::newRow("past the plane's end") << "\xF4\x90\x80\x80,a\n"_ba;
    }
    void utf8BecomesTheCodePage() {
        QFETCH(QByteArray, utf8);
        // Enough copies to pass nine megabytes whatever the row's length. The 18 bytes of the row
        // with the character beyond the plane go 524288 times into 9437184, so 524289 copies are
        // made. The added one makes up for the division rounding down.
        const int inParts = int((9 << 20) / utf8.size()) + 1;
        for (const int copies : {1, 64, inParts}) {
            QByteArray file = "\xEF\xBB\xBF"_ba;
            file.reserve(3 + utf8.size() * copies);
            for (int i = 0; i < copies; ++i)
                file += utf8;
            // Qt's own decoder, followed by the code page conversion, gives the expected bytes
            // independently of decode(). Stateless means nothing is held back for a further call,
            // and the three mark bytes are cut off by hand.
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            const QString text = decoder.decode(QByteArrayView(file).sliced(3));
            const QByteArray expected = Codepage::fromUnicode(text);
            Encoding used = Encoding::Utf8;
            QCOMPARE(CsvExchange::decode(file, &used), expected);
            QCOMPARE(used, Encoding::Utf8WithBom);
            // Without the mark, a file with a bad byte would be read as GB18030 and not as UTF-8
            // with U+FFFD in its place. The unmarked comparison therefore runs only for rows that
            // are well-formed.
            if (!decoder.hasError()) {
                QCOMPARE(CsvExchange::decode(file.sliced(3), &used), expected);
                QCOMPARE(used, Encoding::Utf8);
            }
        }
    }

    // A large file converted in parts: a byte that is no UTF-8 only in its last part still makes the file
    // GB18030 when nothing marks it as UTF-8, and U+FFFD where the mark does; a file of one long line, which
    // cannot be cut, comes through whole.
    void largeFileIsConvertedInParts_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Encoding>("encoding");
        QByteArray lines;
        // The shift binds tighter than the comparison, so the loop runs until nine megabytes are
        // reached. Each record has a line break inside quotes, so a cut at a line's end can also
        // fall inside a cell.
        for (int i = 0; lines.size() < 9 << 20; ++i)
            lines += u"邮箱%1,https://mail%1.example.com,张三%1,\"密\n码é%1\"\n"_s.arg(i).toUtf8();
        const QByteArray bad = "\xE5\x90\x8D\xFF,u,n,p\n"_ba;
        QTest::newRow("a bad byte at the end") << lines + bad << Encoding::Gb18030;
        QTest::newRow("a bad byte at the end, marked UTF-8") << "\xEF\xBB\xBF" + lines + bad << Encoding::Utf8WithBom;
        QTest::newRow("a bad byte at the start") << bad + lines << Encoding::Gb18030;
        QByteArray line;
        // No line break is added anywhere, so however long the text grows it offers no place to
        // cut.
        while (line.size() < 9 << 20)
            line += u"名字,密码 "_s.toUtf8();
        QTest::newRow("one long line") << line << Encoding::Utf8;
    }
    void largeFileIsConvertedInParts() {
        QFETCH(QByteArray, file);
        QFETCH(Encoding, encoding);
        Encoding used = Encoding::Utf8;
        const QByteArray text = CsvExchange::decode(file, &used);
        QCOMPARE(used, encoding);
        // For the unmarked files with a bad byte, only the chosen encoding is checked. What
        // follows compares with a UTF-8 reading, which does not apply to them.
        if (encoding == Encoding::Gb18030)
            return;
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QByteArrayView utf8 = encoding == Encoding::Utf8WithBom ? QByteArrayView(file).sliced(3) : file;
        const QString expected = decoder.decode(utf8);
        QVERIFY(text == Codepage::fromUnicode(expected));
    }

    // A file large enough to be read in stretches on several threads reads as it does whole: the same rows in
    // the same order, the same group roots (a path of another root far into the file, in a later stretch, still
    // keeps every path whole), the same recycled records; and a fault anywhere gives the whole file's message.
    // Rows with identities of their own keep them; rows whose text outgrows the room reckoned for their stretch
    // (addresses listed in one cell, each of which the notes then name) still all come, in order.
    void largeFileReadsAsItDoesWhole_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Format>("format");
        constexpr int rows = 100000;
        // Builds the large file from row numbers alone, with -1 for a special row that is not
        // wanted. The other root changes only the group of one row, while a faulty line replaces
        // its row completely.
        const auto file = [](int otherRootAt, const QByteArray& faultyLine, int faultAt) {
            QByteArray text = "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\r\n";
            for (int i = 0; i < rows; ++i) {
                const QByteArray n = QByteArray::number(i);
                if (i == faultAt) {
                    text += faultyLine;
                    continue;
                }
                // The conditions are tried in order: the other root wins, then the recycle bin,
                // then the bare root. Row 102 fits both remainders, 5 for 97 and 3 for 11, and so
                // goes to the recycle bin.
                const QByteArray group = i == otherRootAt ? "Elsewhere/G"
                                                          : (i % 97 == 5   ? "Root/Recycle Bin"
                                                             : i % 11 == 3 ? "Root"
                                                                           : "Root/G" + QByteArray::number(i % 7));
                // Without a title the category is the group's own name, where the root shows.
                const QByteArray title = i % 3 == 0 ? QByteArray() : "t" + n;
                // Each row is hard to cut: its password holds a doubled quote and a comma, its
                // notes span three lines with quotes of their own, and rows end in turn with one
                // or two characters. A stretch that began at just any line break could start
                // inside a cell.
                text += "\"" + group + "\",\"" + title + "\",\"user" + n + "\",\"p\"\"w," + n + "\",https://s" + n +
                        ".example.com,\"" + QByteArray(cp(u"备注")) + n + "\r\n\"\"line\"\" two\nthree\"" +
                        (i % 2 ? "\r\n" : "\n");
                // A blank line after each thousandth row makes line numbers and row numbers drift
                // apart, which the comparison of messages and lines then covers.
                if (i % 1000 == 0)
                    text += "\r\n";
            }
            return text;
        };
        QTest::newRow("one root throughout") << file(-1, {}, -1) << Format::KeePass;
        // Row 80000 of 100000 is the only one with another root. From the rows before it the root
        // looks common to the whole file, so a judgement made on an early stretch alone would
        // wrongly drop it from the paths.
        QTest::newRow("another root far into the file") << file(rows * 4 / 5, {}, -1) << Format::KeePass;
        // The quote stands inside a cell that did not open with one, at row 75000, so the message
        // must give a line counted over all the text before it.
        QTest::newRow("a stray quote far into the file")
            << file(-1, "Root/G,t,u,p\"w,https://x,n\n", rows * 3 / 4) << Format::KeePass;
        // Five cells where the header has six.
        QTest::newRow("a row of another cell count far into the file")
            << file(-1, "Root/G,t,u,p,https://x\n", rows / 2) << Format::KeePass;
        QTest::newRow("a quote left open at the end")
            << file(-1, {}, -1) + "\"Root/G\",\"t\",\"u\",\"p\",\"x\",\"open" << Format::KeePass;
        EntryList own;
        for (int i = 0; i < rows; ++i) {
            Entry entry = entryOf({u"邮箱%1"_s.arg(i), u"user%1"_s.arg(i), u"p%1"_s.arg(i)});
            entry[Field::Notes] = cp(u"备注%1\n第二行"_s.arg(i));
            // Gives each row an identity derived from its number: nine digits, doubled to eighteen
            // characters and cut to size. first() needs RowIdBytes to be no more than those
            // eighteen.
            entry[Field::RowId] = QByteArray::number(100000000 + i).repeated(2).first(RowIdBytes);
            own.append(entry);
        }
        QTest::newRow("our own export, with row identities") << CsvExchange::exportBytes(own) << Format::Velkaro;
        QByteArray listed = "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password\n";
        // Up to row 20000 each cell lists a single address; after that it lists 40 more of four
        // bytes each with their comma. The early rows are thus no measure for the room the later
        // ones need. The loop goes by size and not by row count, to end above the threshold the
        // test checks.
        for (int i = 0; listed.size() < 10 << 20; ++i) {
            const QByteArray n = QByteArray::number(i);
            QByteArray addresses = "s" + n + ".example.com";
            // Past the middle, enough short addresses to outgrow what any room reckons for them.
            for (int a = 0; i > rows / 5 && a < 40; ++a)
                addresses += ",x.y";
            listed += "f,,login,n" + n + ",,,0,\"" + addresses + "\",u" + n + ",p" + n + "\n";
        }
        QTest::newRow("addresses beyond their room") << listed << Format::Bitwarden;
    }
    void largeFileReadsAsItDoesWhole() {
        QFETCH(QByteArray, file);
        QFETCH(Format, format);
        // Guards the test itself: with a smaller file it could pass without reading in stretches.
        QVERIFY(file.size() > 9 << 20);
        // The reading in one piece is the yardstick; CsvImport gets the same bytes afterwards.
        const CsvExchange::Parsed whole = CsvExchange::parse(CsvExchange::decode(file));
        QByteArray bytes = file;
        CsvImport import(bytes);
        QCOMPARE(import.error(), whole.error);
        // With the faulty files the equal message is the whole result, as there are no entries to
        // compare.
        if (!whole.error.isEmpty())
            return;
        // The head holds the header record and then the preview rows, hence one more than
        // PreviewRows.
        QCOMPARE(import.head().size(), CsvImport::PreviewRows + 1);
        for (qsizetype r = 0; r < import.head().size(); ++r) {
            QCOMPARE(import.head()[r].cells, whole.records[r].cells);
            QCOMPARE(import.head()[r].line, whole.records[r].line);
        }
        const CsvExchange::ColumnMap map = CsvExchange::recognise(import.head().first().cells);
        QCOMPARE(map.format, format);
        const CsvExchange::Imported expected = CsvExchange::toEntries(whole.records, map);
        EntryTable table;
        import.convert(map, table);
        QCOMPARE(table.rowCount(), expected.entries.size());
        // The table gives identities to rows that came without one, so they are stripped on both
        // sides here. Identities that the file itself carried are compared one by one below.
        QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(expected.entries));
        QCOMPARE(import.recycled(), expected.recycled);
        // Makes sure that the files with a recycle bin really exercised it; two equal counts of
        // zero would prove nothing.
        QVERIFY(import.recycled() > 0 || format != Format::KeePass);
        // Table rows are counted from 1 and the list from 0, so entry r is row r + 1.
        for (qsizetype r = 0; r < expected.entries.size(); ++r)
            if (!expected.entries[r][Field::RowId].isEmpty())
                QCOMPARE(table.rowId(int(r) + 1), expected.entries[r][Field::RowId]);
        QCOMPARE(import.unplacedColumns(), expected.unplacedColumns);
    }

    // Longer than the pieces UTF-8 is converted in: every line comes through, and a bad byte past the first
    // piece still tells that the file is not UTF-8.
    void longFileIsReadWhole_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<Encoding>("encoding");
        QTest::newRow("UTF-8 throughout") << QByteArray() << Encoding::Utf8;
        QTest::newRow("a byte UTF-8 does not have near the end") << "\xA1\xA1,u,n,p\n"_ba << Encoding::Gb18030;
    }
    void longFileIsReadWhole() {
        QFETCH(QByteArray, tail);
        QFETCH(Encoding, encoding);
        constexpr int rows = 12000;
        QByteArray file = "name,url,username,password\n";
        for (int i = 0; i < rows; ++i)
            file += u"邮箱%1,https://mail%1.example.com,张三%1,\"密\n码%1\"\n"_s.arg(i).toUtf8();
        // More than two pieces of 256 KB, so the text has both a first piece and others behind it.
        QVERIFY(file.size() > 2 * 256 * 1024);
        Encoding used = Encoding::Utf8;
        const CsvExchange::Parsed parsed = CsvExchange::parse(CsvExchange::decode(file + tail, &used));
        QCOMPARE(used, encoding);
        // The short tail decides the encoding of the entire file. Read as GB18030, the Chinese
        // text before it would not give the expected entries, so only the encoding is checked in
        // that case.
        if (encoding != Encoding::Utf8)
            return;
        QVERIFY(!parsed.unreadable);
        const CsvExchange::Imported imported =
            CsvExchange::toEntries(parsed.records, CsvExchange::recognise(parsed.records.first().cells));
        QCOMPARE(imported.entries.size(), rows);
        // First, middle and last row stand for the rest, together with the count above.
        for (int i : {0, rows / 2, rows - 1})
            QCOMPARE(imported.entries[i], entryOf({u"邮箱%1"_s.arg(i),
                                                   u"张三%1"_s.arg(i),
                                                   u"密\n码%1"_s.arg(i),
                                                   {},
                                                   {},
                                                   {},
                                                   {},
                                                   u"https://mail%1.example.com"_s.arg(i)}));
        QCOMPARE(imported.lines.last(), 2 + 2 * (rows - 1));
    }

    // A cell of megabytes grows the parser's buffer many times over: it comes through byte for byte, quotes
    // and line breaks unescaped.
    void longCellIsReadWhole() {
        QByteArray written, expected;
        // Builds the escaped and the plain text side by side: written doubles the quotes as a file
        // must, expected has them once. The loop stops by the plain text, so the cell in the file
        // is longer still.
        for (int i = 0; expected.size() < 5 * 1024 * 1024; ++i) {
            const QByteArray n = QByteArray::number(i);
            written += "line " + n + " says \"\"hi\"\",\r\n";
            expected += "line " + n + " says \"hi\",\r\n";
        }
        const CsvExchange::Parsed parsed =
            CsvExchange::parse("name,url,username,password\na,u,n,\"" + written + "\"\nb,v,m,q\n");
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        // Header, long record and a short one behind it. The last shows that the parser finds its
        // place again after the long cell.
        QCOMPARE(parsed.records.size(), 3);
        QVERIFY(parsed.records[1].cells[3] == expected);
        QCOMPARE(parsed.records[2].cells, (QList<QByteArray>{"b", "v", "m", "q"}));
    }

    // A file of many records is read and converted a batch at a time; it comes in exactly as the same records
    // taken at once do: a group root, a column without a place and a header-less first row are judged over
    // the whole file, not over the batch they fall in.
    void largeFileComesInAsOne_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("mapped");
        constexpr int rows = 10000;
        // The row function gets its number as text and a flag that is true for row 9995 only, near
        // the end of the 10000.
        auto build = [](const QByteArray& header, const std::function<QByteArray(const QByteArray&, bool)>& row) {
            QByteArray file = header;
            for (int i = 1; i <= rows; ++i)
                file += row(QByteArray::number(i), i == rows - 5);
            return file;
        };
        // An entry without a title takes the last part of its group; one right in the root group takes nothing
        // when every path starts with that root, and the root's name when some path does not.
        auto keePassRow = [](const QByteArray& n, const QByteArray& group) {
            // The title is left empty in each row, so the category has to come from the group and
            // any mistake about the common root shows in the entries.
            return group + ",,u" + n + ",p" + n + ",\n";
        };
        QTest::newRow("every group under one root")
            << build("Group,Title,Username,Password,URL\n",
                     [&](const QByteArray& n, bool) {
                         return keePassRow(n, n.toInt() % 3 == 0 ? "Root"_ba : "Root/mail" + n);
                     })
            << false;
        // Row 9995 is in another root, so the thousands of bare Root rows before it must take that
        // name as their category, though nothing before that row tells so.
        QTest::newRow("another root only near the end")
            << build("Group,Title,Username,Password,URL\n",
                     [&](const QByteArray& n, bool late) {
                         return keePassRow(n, late ? "Other/x"_ba : n.toInt() % 3 == 0 ? "Root"_ba : "Root/mail" + n);
                     })
            << false;
        // The extra column is empty in every row but 9995. It is to be reported as without a place
        // because of that single cell.
        QTest::newRow("a column without a place only near the end")
            << build("name,url,username,password,extra\n",
                     [](const QByteArray& n, bool late) {
                         return "s" + n + ",https://s" + n + ".example,u" + n + ",p" + n + "," + (late ? "x" : "") +
                                "\n";
                     })
            << false;
        // The first line is a record like the others, and the mapping window has to be told so.
        QTest::newRow("no header row") << build("s0,u0,p0,x\n", [](const QByteArray& n, bool late) {
            return "s" + n + ",u" + n + ",p" + n + "," + (late ? "x" : "") + "\n";
        }) << true;
    }
    void largeFileComesInAsOne() {
        QFETCH(QByteArray, file);
        QFETCH(bool, mapped);
        // The file is plain ASCII, which reads the same in UTF-8 and in the code page, so it can
        // be parsed without decoding first.
        const CsvExchange::Parsed whole = CsvExchange::parse(file);
        CsvExchange::ColumnMap map = CsvExchange::recognise(whole.records.first().cells);
        if (mapped) {
            // The map is captured by reference and overwritten with the window's own choice before
            // the button is pressed. The expected entries further down are thus converted with
            // exactly the map the import uses.
            whenMappingWindowShows([&map](CsvMappingWindow& window) {
                choose(window, Field::Category, 0);
                choose(window, Field::Account, 1);
                choose(window, Field::Password, 2);
                child<QCheckBox>(window, u"选择框EX_第一行是数据"_s)->setChecked(true);
                map = window.chosenMap();
                child<QPushButton>(window, u"按钮EX1_确认导入"_s)->click();
            });
        }
        ImportRun run(file);
        const CsvExchange::Imported expected = CsvExchange::toEntries(whole.records, map);
        // Keeps the comparison meaningful: two short or empty lists would also be equal.
        QVERIFY(expected.entries.size() > 8000);
        QCOMPARE(run.table.rowCount(), int(expected.entries.size()));
        QVERIFY(withoutRowIds(run.table.entries()) == withoutRowIds(expected.entries));
        // A column without a place is the only thing to report in these files, so there is one
        // message with it and none otherwise.
        QCOMPARE(run.messages.messages.size(), expected.unplacedColumns.isEmpty() ? 0 : 1);
        for (const QString& column : expected.unplacedColumns)
            QVERIFY2(run.messages.messages.first().text.contains(column),
                     qPrintable(run.messages.messages.first().text));
    }

    // A file that is not well-formed CSV is refused whole, with the line to look at.
    void malformedFileAddsNothing_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        const QByteArray header = "name,url,username,password\n";
        QTest::newRow("quote left open") << header + "a,u,n,p\nb,v,m,\"open\nand on\n"
                                         << u"第3行开始的单元格缺少结束的引号"_s;
        QTest::newRow("quote inside an unquoted cell") << header + "a,u,n,p\"q\n" << u"第2行的引号用法不对"_s;
        QTest::newRow("text after a closing quote") << header + "a,u,n,p\n\"b\"x,v,m,q\n" << u"第3行的引号用法不对"_s;
        QTest::newRow("a row short of cells") << header + "a,u,n,p\nb,v,m\n" << u"第3行有3个单元格，而标题行有4个"_s;
        QTest::newRow("a row with a cell too many, after a quoted line break") << header + "a,\"u\nu\",n,p\nb,v,m,q,r\n"
                                                                               << u"第4行有5个单元格，而标题行有4个"_s;
        // A carriage return by itself counts as a line's end, both for splitting records and for
        // counting lines.
        QTest::newRow("lines ended by a carriage return alone")
            << "name,url,username,password\ra,u,n,p\rb,v\r"_ba << u"第3行有2个单元格，而标题行有4个"_s;
        QTest::newRow("a quote left open over megabytes")
            << header + "a,u,n,p\nb,v,m,\"" + QByteArray(4 * 1024 * 1024, 'x') + "\n" + QByteArray(1024, 'y')
            << u"第3行开始的单元格缺少结束的引号"_s;
        // The byte array suffix keeps the zeros, because it takes the literal's full length and
        // does not stop at the first zero. The last row is short of cells too, yet the message has
        // to mention the encoding.
        QTest::newRow("zero bytes in no pattern of UTF-16")
            << header + "a,u,n,p\0\0\0x\nb,v\n"_ba << u"可能是程序无法识别的编码"_s;
        QTest::newRow("empty file") << QByteArray() << u"CSV文件是空的"_s;
        QTest::newRow("header only") << header << u"没有可导入的记录"_s;
    }
    void malformedFileAddsNothing() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        const EntryList existing{entryOf({u"旧"_s, u"old"_s})};
        // The table already holds a row and hides its passwords, so the test also shows that a
        // refused file leaves the old content as it was.
        ImportRun run(file, existing, true);
        QCOMPARE(withoutRowIds(run.table.entries()), withoutRowIds(existing));
        QCOMPARE(run.messages.messages.size(), 1);
        const MessageRequest& shown = run.messages.messages.first();
        QCOMPARE(shown.title, u"提示"_s);
        QVERIFY2(shown.text.contains(message), qPrintable(shown.text));
        QVERIFY(shown.text.contains(u"没有导入任何内容"_s));
    }

    // Export, then import into the table, in both password modes.
    void roundTripThroughAFile_data() {
        QTest::addColumn<bool>("masked");
        QTest::newRow("passwords shown") << false;
        QTest::newRow("passwords hidden") << true;
    }
    void roundTripThroughAFile() {
        QFETCH(bool, masked);
        TestRunDirectory run;
        EntryTable source;
        source.appendEntries(awkwardRows());
        EntryGrid sourceGrid(&source);
        const QString path = run.filePath(u"out.csv"_s);
        // The same path answers both the saving and the opening dialog, so the import reads
        // exactly what the export wrote.
        DialogAnswer dialog(path);
        MessageRecorder messages;

        exportTable(nullptr, sourceGrid);

        // The warning about clear text comes first and the report of success after it; the default
        // answer presses the button that goes on.
        QCOMPARE(messages.messages.size(), 2);
        QVERIFY(messages.messages[0].text.contains(u"明文"_s));
        QCOMPARE(messages.messages[0].buttons, (QStringList{u"继续导出"_s, u"取消导出"_s}));
        QCOMPARE(messages.messages[1].text, u"保存成功"_s);
        // The file holds passwords in clear text, so only its owner may read or write it. The mask
        // drops the file type bits that stat() returns along with the permissions.
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.startsWith("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\","));
        QVERIFY(bytes.contains(u"\"第一行\r\n第二行\n😀\""_s.toUtf8())); // UTF-8, line breaks kept in quotes

        // The target has a row of its own, so the import must append behind it; imported row r is
        // table row r + 1.
        EntryTable target;
        target.appendEntries({entryOf({u"旧"_s, u"old"_s, u"real"_s})});
        target.setPasswordsHidden(masked);
        EntryGrid grid(&target);
        importTable(nullptr, grid);

        QCOMPARE(messages.messages.size(), 2); // nothing to report on Velkaro's own file
        QCOMPARE(target.rowCount(), 1 + int(awkwardRows().size()));
        // Runs only with hidden passwords and starts behind the old row. The cells must show the
        // mask although the stored texts compared below are the real ones.
        for (int row = 2; masked && row <= target.rowCount(); ++row)
            QCOMPARE(target.cellText(row, EntryTable::PasswordColumn), MaskText);
        // Velkaro's own file brings back every text, the notes and each row's identity exactly.
        QCOMPARE(target.entries().mid(1), source.entries());
        QCOMPARE(withoutRowIds(source.entries()), awkwardRows());
        // storedText() gives the real password in both modes, unlike cellText(), which gives what
        // is shown.
        QCOMPARE(target.storedText(1, EntryTable::PasswordColumn), "real"_ba);
        QCOMPARE(target.cellText(2, 1), "2"_ba);
        // Row 4 is the third imported entry, which has an account but no address; its link cell
        // carries the usual text all the same.
        QCOMPARE(target.cellText(4, EntryTable::LinkColumn), linkText());
    }

    void declinedExportWritesNothing() {
        TestRunDirectory run;
        EntryTable table;
        table.appendEntries(awkwardRows());
        EntryGrid grid(&table);
        DialogAnswer dialog(run.filePath(u"out.csv"_s));
        MessageRecorder messages;
        // The second button is the one that cancels the export. One message is then expected, the
        // warning, and no report of success.
        messages.answer = 2;
        exportTable(nullptr, grid);
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY(!QFileInfo::exists(run.filePath(u"out.csv"_s)));
    }

    // Both dialogs offer both formats; a name without .csv keeps the text file, whatever it holds.
    void formatFollowsTheFileName() {
        TestRunDirectory run;
        EntryTable table;
        table.appendEntries(awkwardRows());
        EntryGrid grid(&table);
        // The name contains .CSV but ends in .txt, and only the ending counts.
        DialogAnswer dialog(run.filePath(u"out.CSV.txt"_s));
        MessageRecorder messages;
        exportTable(nullptr, grid);
        for (const MessageRequest& message : messages.messages)
            QVERIFY(!message.text.contains(u"明文"_s)); // the clear-text warning is the CSV file's
        QVERIFY(QFileInfo::exists(run.filePath(u"out.CSV.txt"_s)));
        QVERIFY(!readAll(run.filePath(u"out.CSV.txt"_s)).contains("\"Group\""));
        for (const FileDialogRequest& request : dialog.requests)
            QVERIFY(request.filter.startsWith(u"文本文件（*.txt）(*.txt);;CSV 文件（*.csv）(*.csv);;"_s));
        // The extension is compared without regard to case, and a folder named csv does not make a
        // CSV file.
        QVERIFY(CsvExchange::isCsvPath(u"/a/b/Passwords.Csv"_s));
        QVERIFY(!CsvExchange::isCsvPath(u"/a/csv/b.txt"_s));
    }

    // Cells that would not come in whole are named before anything is added; the user goes on or cancels.
    void misfitsAreNamedFirst_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("rowsAdded");
        QTest::newRow("go on") << 1 << 2 << 2;
        QTest::newRow("cancel at the first question") << 2 << 1 << 0;
    }
    void misfitsAreNamedFirst() {
        QFETCH(int, answer);
        QFETCH(int, messages);
        QFETCH(int, rowsAdded);
        // The width is taken from the schema, so one byte more is the smallest password that does
        // not fit.
        const int width = Fields::spec(Field::Password).bytes;
        const QByteArray longPassword(width + 1, 'x');
        // The mark makes the file UTF-8, so its bad byte becomes U+FFFD instead of turning the
        // whole file into GB18030. The literal is split after that byte because a hexadecimal
        // escape takes in all hex digits that follow, and the b of byte is one.
        const QByteArray file = "\xEF\xBB\xBFname,url,username,password\n"
                                "a,u,n," +
                                longPassword +
                                "\n"
                                "b,v,bad\xFF"
                                "byte,q\n";
        ImportRun run(file, {}, false, answer);
        QCOMPARE(run.messages.messages.size(), messages);
        // The first question names the cell with the unreadable byte by its line in the file, 3
        // with the header counted. The second names the overlong password by its row among the
        // entries, 1 with the header left out.
        const MessageRequest& unreadable = run.messages.messages.first();
        QVERIFY2(unreadable.text.contains(u"文件第3行“账号”"_s), qPrintable(unreadable.text));
        QVERIFY(!unreadable.text.contains(u"“密码”"_s));
        QCOMPARE(unreadable.buttons, (QStringList{u"继续导入"_s, u"取消导入"_s}));
        if (messages > 1)
            QVERIFY2(run.messages.messages[1].text.contains(u"第1行“密码”"_s),
                     qPrintable(run.messages.messages[1].text));
        QCOMPARE(run.table.rowCount(), rowsAdded);
        if (rowsAdded) {
            // Having agreed to both questions, the user gets the password cut to its width, and
            // the replacement character where the bad byte was.
            QCOMPARE(run.table.cellText(1, EntryTable::PasswordColumn), longPassword.first(width));
            QCOMPARE(run.table.cellText(2, 3), cp(u"bad\uFFFDbyte"));
        }
    }

    void mappingWindowChoosesColumns() {
        const QStringList header{u"站点"_s, u"用户名"_s, u"口令"_s, u"备注"_s};
        // One row is enough to see which columns are masked: its cells are read back after each
        // change of a chooser.
        const QList<QStringList> preview{{u"邮箱"_s, u"alice"_s, u"secret"_s, u"n"_s}};
        const CsvExchange::ColumnMap guess =
            CsvExchange::recognise({cp(u"站点"), cp(u"用户名"), cp(u"口令"), cp(u"备注")});
        // The header belongs to no known program, yet its columns are already guessed; the window
        // opens with those guesses chosen.
        QCOMPARE(guess.format, Format::Generic);
        CsvMappingWindow window(header, preview, guess);
        window.show();
        QCOMPARE(window.size(), QSize(560, 454));
        auto* table = child<QTableWidget>(window, u"超级列表框EX_预览"_s);
        QCOMPARE(table->columnCount(), 4);
        QCOMPARE(child<QComboBox>(window, u"组合框EX_账号"_s)->currentData().toInt(), 1); // guessed from 用户名
        QCOMPARE(child<QComboBox>(window, u"组合框EX_密码"_s)->currentData().toInt(), 2); // guessed from 口令
        QCOMPARE(table->item(0, 2)->text(), u"***********"_s);
        QCOMPARE(table->item(0, 1)->text(), u"alice"_s);

        // Taken for no field, the column still reads like passwords by its name; taken for another, it shows.
        choose(window, Field::Password, -1);
        QCOMPARE(table->item(0, 2)->text(), u"***********"_s);
        choose(window, Field::Phone, 2);
        QCOMPARE(table->item(0, 2)->text(), u"secret"_s);
        choose(window, Field::Phone, -1);
        // Brings the choice back to category, account and password. The account was never touched
        // and still has its guessed column.
        choose(window, Field::Category, 0);
        choose(window, Field::Password, 2);
        QCOMPARE(table->item(0, 2)->text(), u"***********"_s);
        // The spy has to exist before the click, as it records only signals sent after it was
        // made.
        QSignalSpy confirmed(&window, &CsvMappingWindow::confirmed);
        child<QPushButton>(window, u"按钮EX1_确认导入"_s)->click();
        QCOMPARE(confirmed.size(), 1);
        const auto map = confirmed.first().first().value<CsvExchange::ColumnMap>();
        // The first three shown fields took columns 0, 1 and 2. The phone was set to column 2 and
        // back to none, so its list must be empty again.
        QCOMPARE(map.fields[0].first().column, 0);
        QCOMPARE(map.fields[1].first().column, 1);
        QCOMPARE(map.fields[2].first().column, 2);
        QVERIFY(map.fields[3].isEmpty());
        QVERIFY(!window.isVisible());
    }

    // The Chinese names other programs and home-made sheets give their columns are guessed, each for its field,
    // the notes included; a name the table knows as its own comes first.
    void chineseHeadersAreGuessed_data() {
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QList<int>>("columns"); // per shown field in grid order, then the notes; -1 for none
        QTest::newRow("登录名, 口令, 备忘")
            << QStringList{u"名称"_s, u"登录名"_s, u"口令"_s, u"备忘"_s} << QList<int>{0, 1, 2, -1, -1, -1, -1, -1, 3};
        QTest::newRow("帐号, 密码, 链接, 备注") << QStringList{u"网站"_s, u"帐号"_s, u"密码"_s, u"链接"_s, u"备注"_s}
                                                << QList<int>{0, 1, 2, -1, -1, -1, -1, 3, 4};
        // The header's order has nothing to do with the fields' order: 说明 comes first in the file
        // but is the last number expected, the notes. No column fits the category, so it stays at
        // -1.
        QTest::newRow("用户名, 网址, 说明") << QStringList{u"说明"_s, u"网址"_s, u"用户名"_s, u"登录密码"_s}
                                            << QList<int>{-1, 2, 3, -1, -1, -1, -1, 1, 0};
        // Column 0 would do for the account and column 2 for the password, but 账号 and 密码 are the
        // fields' own names and win although they stand further right. The losing columns go to no
        // other field.
        QTest::newRow("own names before kin") << QStringList{u"用户名"_s, u"账号"_s, u"口令"_s, u"密码"_s}
                                              << QList<int>{-1, 1, 3, -1, -1, -1, -1, -1, -1};
        QTest::newRow("phone and mail") << QStringList{u"标题"_s, u"手机号码"_s, u"电子邮箱"_s, u"帐户"_s}
                                        << QList<int>{0, 3, -1, 1, 2, -1, -1, -1, -1};
    }
    void chineseHeadersAreGuessed() {
        QFETCH(QStringList, header);
        QFETCH(QList<int>, columns);
        QList<QByteArray> names;
        for (const QString& name : header)
            names << cp(name);
        const CsvExchange::ColumnMap map = CsvExchange::recognise(names);
        QCOMPARE(map.format, Format::Generic);
        QList<int> guessed;
        // Lists the chosen column of each shown field in grid order, then the notes, which the map
        // keeps in a member of their own. The result has nine numbers, laid out like the expected
        // ones.
        for (const Field field : Fields::kShown) {
            const QList<CsvExchange::Source>& sources = map.fields[Fields::index(field)];
            guessed << (sources.isEmpty() ? -1 : sources.first().column);
        }
        guessed << map.entryNotesColumn;
        QCOMPARE(guessed, columns);
    }

    // What the preview hides: the password's column, and until it is taken for another field, a column that
    // reads like passwords by its name or by every cell of it; other columns show as written.
    void previewMasksPasswordLikeColumns_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<bool>("looks");
        QTest::newRow("named 密码") << u"支付密码"_s << QStringList{u"123456"_s} << true;
        QTest::newRow("named Password") << u" Password "_s << QStringList{u"abc"_s} << true;
        // Without any cells, the name alone has to decide.
        QTest::newRow("named pwd") << u"wifi_pwd"_s << QStringList() << true;
        // Both filled cells mix capitals, small letters and digits. The empty cell between them
        // does not count against the column.
        QTest::newRow("mixed signs") << u"第3列"_s << QStringList{u"Tr0ub4dor"_s, QString(), u"x9#kLm2!"_s} << true;
        // The first cell reads like a password but the second does not, and one such cell is
        // enough to show the column.
        QTest::newRow("one cell plain") << u"col"_s << QStringList{u"Tr0ub4dor"_s, u"alice"_s} << false;
        QTest::newRow("letters and digits only") << u"col"_s << QStringList{u"alice2024"_s} << false;
        QTest::newRow("e-mail") << u"col"_s << QStringList{u"Alice.2024@example.com"_s} << false;
        QTest::newRow("address") << u"col"_s << QStringList{u"https://Example.com/a1"_s} << false;
        QTest::newRow("words") << u"col"_s << QStringList{u"Hello World 42"_s} << false;
        QTest::newRow("identity number") << u"身份证"_s << QStringList{u"11010119900101123X"_s} << false;
        QTest::newRow("too short") << u"col"_s << QStringList{u"A1!"_s} << false;
        QTest::newRow("empty column") << u"col"_s << QStringList{QString(), QString()} << false;
    }
    void previewMasksPasswordLikeColumns() {
        QFETCH(QString, name);
        QFETCH(QStringList, cells);
        QFETCH(bool, looks);
        QCOMPARE(CsvPreviewMask::looksLikePasswords(name, cells), looks);

        // In the window: a file of that column beside a site column, guessed as of no known layout.
        const QStringList header{u"site"_s, name};
        QList<QStringList> preview;
        for (const QString& cell : cells)
            preview << QStringList{u"s"_s, cell};
        // A column without cells still needs one preview row, because the checks below read the
        // items of row 0.
        if (preview.isEmpty())
            preview << QStringList{u"s"_s, QString()};
        // The guess is made by hand with only the category placed. The second column is therefore
        // taken for no field, and the window has to judge it by its name and cells.
        CsvExchange::ColumnMap guess;
        guess.fields[Fields::index(Field::Category)] = {CsvExchange::Source{0}};
        CsvMappingWindow window(header, preview, guess);
        auto* table = child<QTableWidget>(window, u"超级列表框EX_预览"_s);
        // True only if each row shows the stars. An empty cell in a masked column must show them
        // too, or the number of visible blanks would break the match.
        auto shownMasked = [&] {
            for (int r = 0; r < table->rowCount(); ++r)
                if (table->item(r, 1)->text() != u"***********"_s)
                    return false;
            return true;
        };
        QCOMPARE(shownMasked(), looks);
        // Chosen as the password the column is masked whatever it looks like; chosen as another
        // field it shows its cells as written, even if it reads like passwords.
        choose(window, Field::Password, 1);
        QVERIFY(shownMasked());
        choose(window, Field::Password, -1);
        choose(window, Field::IdName, 1);
        QCOMPARE(table->item(0, 1)->text(), preview.first().value(1));
        QCOMPARE(table->item(0, 0)->text(), u"s"_s);
    }

    // The recycle bin's entries stay out, and the import says how many before it adds the others.
    void recycleBinIsCountedInTheSummary_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("go on") << 1;
        QTest::newRow("cancel") << 2;
    }
    void recycleBinIsCountedInTheSummary() {
        QFETCH(int, answer);
        ImportRun run(readAll(QStringLiteral(VELKARO_TEST_DATA "/csv/keepassxc.csv")), {}, false, answer);
        QCOMPARE(run.messages.messages.size(), 1);
        QCOMPARE(run.messages.messages.first().text, u"回收站中的1个条目没有导入。\n是否继续导入？"_s);
        // The file's three other entries come in, or none after cancelling. The count of recycled
        // entries is thus told before the table changes.
        QCOMPARE(run.table.rowCount(), answer == 1 ? 3 : 0);
        // The file has no identities, so each imported row must have been given one of full
        // length.
        for (int row = 1; row <= run.table.rowCount(); ++row)
            QCOMPARE(run.table.rowId(row).size(), RowIdBytes);
    }

    // A file of thousands of columns: the mapping window previews the first fifty and a column that counts
    // the rest, while every column can still be chosen; the question about columns without a place names the
    // first few and counts them all, so that it still ends with what it asks.
    void manyColumnsAreCounted() {
        constexpr int columns = 3000;
        QByteArray header = u"站点,用户名,口令"_s.toUtf8(), row = "s,u,p";
        // Starts at 4 since three columns are named by hand; the last one is col3000, with index
        // 2999.
        for (int c = 4; c <= columns; ++c) {
            header += ",col" + QByteArray::number(c);
            row += ",x";
        }
        // These are filled in by the callback while the import runs. That run has ended when the
        // ImportRun is constructed, so they can be read right after it.
        int previewColumns = 0, choices = 0;
        QString lastTitle;
        whenMappingWindowShows([&](CsvMappingWindow& window) {
            auto* table = child<QTableWidget>(window, u"超级列表框EX_预览"_s);
            previewColumns = table->columnCount();
            lastTitle = table->horizontalHeaderItem(previewColumns - 1)->text();
            choices = child<QComboBox>(window, u"组合框EX_密码"_s)->count();
            choose(window, Field::Category, 0);
            choose(window, Field::Account, 1);
            // Moves the password from the guessed column 口令 to the very last one, far beyond what
            // the preview shows. 口令 is then left without a place and leads the list in the
            // question.
            choose(window, Field::Password, columns - 1);
            child<QPushButton>(window, u"按钮EX1_确认导入"_s)->click();
        });
        ImportRun run(header + "\n" + row + "\n");
        QCOMPARE(previewColumns, int(CsvMappingWindow::PreviewColumns) + 1);
        QCOMPARE(lastTitle, u"另有%1列未显示"_s.arg(columns - CsvMappingWindow::PreviewColumns));
        // One choice per column and one for none.
        QCOMPARE(choices, columns + 1);
        QCOMPARE(run.table.rowCount(), 1);
        QCOMPARE(run.table.storedText(1, EntryTable::PasswordColumn), "x"_ba); // the last column, chosen
        QCOMPARE(run.messages.messages.size(), 1);
        const QString question = run.messages.messages.first().text;
        // Three of the 3000 columns are placed, so the question must count 2997. That is 口令 and
        // col4 to col2999, of which only the first few are named.
        QVERIFY2(question.contains(u"口令、col4、col5"_s) && question.contains(u"等%1列"_s.arg(columns - 3)),
                 qPrintable(question.left(300)));
        QVERIFY(!question.contains(u"col20"_s));
        QVERIFY(question.endsWith(u"是否继续导入？"_s));
    }

    // A file of no known layout goes through the mapping window; an unchosen column is reported.
    void unknownLayoutIsMapped_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("firstRowIsData");
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<QString>("unplaced");
        // 说明 is guessed for the notes, and kept as written.
        const EntryList rows{
            withNotes({u"邮箱"_s, u"a@example.com"_s, u"pw1"_s, {}, u"a@example.com"_s}, u"备用\n第二行"_s),
            entryOf({u"银行"_s, u"b"_s, u"p\"2"_s})};
        QTest::newRow("confirmed") << true << false << rows << u"网址"_s;
        // When the first row is data, the columns have no names. The unplaced one is then called
        // by its position, 第4列, and the header's cells come in as an entry of their own.
        QTest::newRow("the first row is data too")
            << true << true << EntryList{withNotes({u"站点"_s, u"用户名"_s, u"口令"_s}, u"说明"_s)} + rows
            << u"第4列"_s;
        QTest::newRow("cancelled") << false << false << EntryList() << QString();
    }
    void unknownLayoutIsMapped() {
        QFETCH(bool, confirm);
        QFETCH(bool, firstRowIsData);
        QFETCH(EntryList, entries);
        QFETCH(QString, unplaced);
        whenMappingWindowShows([confirm, firstRowIsData](CsvMappingWindow& window) {
            // Two records follow the header although the text has three lines after it, as one
            // note contains a line break.
            QCOMPARE(child<QTableWidget>(window, u"超级列表框EX_预览"_s)->rowCount(), 2);
            QCOMPARE(child<QComboBox>(window, u"组合框EX_备注"_s)->currentData().toInt(), 4);
            choose(window, Field::Category, 0);
            choose(window, Field::Password, 2);
            // Takes the address away from its guessed column, which leaves 网址 without a place and
            // so gives the import something to report. The account is not set here and stays as
            // guessed from 用户名.
            choose(window, Field::Address, -1);
            child<QCheckBox>(window, u"选择框EX_第一行是数据"_s)->setChecked(firstRowIsData);
            child<QPushButton>(window, confirm ? u"按钮EX1_确认导入"_s : u"按钮EX1_取消"_s)->click();
        });
        ImportRun run(u"站点,用户名,口令,网址,说明\n邮箱,a@example.com,pw1,https://a.example,\"备用\n第二行\"\n"
                      u"银行,b,\"p\"\"2\",,\n"_s.toUtf8());
        // Cancelling the window leaves the table empty and raises no message.
        QCOMPARE(withoutRowIds(run.table.entries()), withoutRowIds(entries));
        QCOMPARE(run.messages.messages.size(), unplaced.isEmpty() ? 0 : 1);
        if (!unplaced.isEmpty())
            QVERIFY2(run.messages.messages.first().text.contains(unplaced),
                     qPrintable(run.messages.messages.first().text));
    }

    // What the KeePass family's own command-line tool exports, when it is installed here.
    void readsARealKeePassXcExport() {
        const QString cli = QStandardPaths::findExecutable(u"keepassxc-cli"_s);
        if (cli.isEmpty())
            QSKIP("keepassxc-cli is not installed");
        QTemporaryDir dir;
        const QString db = dir.filePath(u"db.kdbx"_s);
        // Each call is a process of its own that is given the password on standard input. Closing
        // the channel afterwards ends that input, so a prompt beyond the given lines cannot wait
        // forever, and the offscreen platform lets the tool run without a display.
        auto runCli = [&](const QStringList& arguments, const QByteArray& input) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
            process.setProcessEnvironment(environment);
            process.start(cli, arguments);
            process.write(input);
            process.closeWriteChannel();
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                qFatal("keepassxc-cli %s failed: %s", qPrintable(arguments.join(u' ')),
                       process.readAllStandardError().constData());
            return process.readAllStandardOutput();
        };
        // Groups, titles, notes, a one-time-code secret and the recycle bin, as the program keeps them.
        const QString xml = dir.filePath(u"db.xml"_s);
        // The recycle bin is known to the database by its identifier: the one named in the Meta
        // element is that of the group Recycle Bin. The entry inside it must be the one counted as
        // recycled.
        writeAll(xml, u"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                      "<KeePassFile><Meta><Generator>test</Generator><RecycleBinEnabled>True</RecycleBinEnabled>"
                      "<RecycleBinUUID>AAAAAAAAAAAAAAAAAAAAAw==</RecycleBinUUID></Meta><Root>"
                      "<Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>"
                      "<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>社交</Name>"
                      "<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEQ==</UUID>"
                      "<String><Key>Title</Key><Value>微信</Value></String>"
                      "<String><Key>UserName</Key><Value>wx_alice</Value></String>"
                      "<String><Key>Password</Key><Value>p,\"w\" 1</Value></String>"
                      "<String><Key>URL</Key><Value>https://weixin.qq.com</Value></String>"
                      "<String><Key>Notes</Key><Value>备用手机 139\n第二行</Value></String>"
                      "<String><Key>otp</Key><Value>otpauth://totp/wx:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
                      "&amp;period=30&amp;digits=6</Value></String></Entry>"
                      "<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEw==</UUID>"
                      "<String><Key>Title</Key><Value>招商银行</Value></String>"
                      "<String><Key>UserName</Key><Value>alice@example.com</Value></String>"
                      "<String><Key>Password</Key><Value>密码😀</Value></String></Entry></Group>"
                      "<Group><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Name>Recycle Bin</Name>"
                      "<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEg==</UUID>"
                      "<String><Key>Title</Key><Value>旧账号</Value></String>"
                      "<String><Key>UserName</Key><Value>old</Value></String>"
                      "<String><Key>Password</Key><Value>gone</Value></String></Entry></Group>"
                      "</Group></Root></KeePassFile>\n"_s.toUtf8());
        // The password is given twice because a new database asks for it and for its repetition;
        // the later calls only open the database and give it once.
        runCli({u"import"_s, u"-p"_s, xml, db}, "pw\npw\n");
        const QByteArray exported = runCli({u"export"_s, u"-f"_s, u"csv"_s, db}, "pw\n");

        const Read read = readFile(exported);
        QCOMPARE(read.format, Format::KeePass);
        QCOMPARE(read.imported.unplacedColumns, QStringList());
        QCOMPARE(read.imported.recycled, 1);
        QCOMPARE(read.imported.entries.size(), 2);
        const Entry& wx = read.imported.entries[0];
        // The notes hold times that the tool sets, so they cannot be written down here. The
        // entry's own notes are put into the expected one, which leaves the other fields to
        // compare, and the notes are checked separately below.
        QCOMPARE(
            withoutRowId(wx),
            inGroup(withNotes({u"微信"_s, u"wx_alice"_s, u"p,\"w\" 1"_s, {}, {}, {}, {}, u"https://weixin.qq.com"_s},
                              Codepage::toUnicode(wx[Field::Notes])),
                    u"社交"_s));
        const QString notes = Codepage::toUnicode(wx[Field::Notes]);
        QVERIFY2(notes.startsWith(u"Notes:\n备用手机 139\n第二行\nTOTP: otpauth://totp/"_s), qPrintable(notes));
        QVERIFY(notes.contains(u"\nLast Modified: "_s) && notes.contains(u"\nCreated: "_s));
        QCOMPARE(withoutRowId(read.imported.entries[1]),
                 inGroup(withNotes({u"招商银行"_s, u"alice@example.com"_s, u"密码😀"_s, {}, u"alice@example.com"_s},
                                   Codepage::toUnicode(read.imported.entries[1][Field::Notes])),
                         u"社交"_s));

        // The code from the imported notes is the one the source shows, in the same 30-second step.
        const OneTimeCode::Found found = OneTimeCode::find(wx[Field::Notes]);
        QCOMPARE(found.kind, OneTimeCode::Found::Kind::Secret);
        // A code changes every 30 seconds, so the tool's answer can be compared only if it began
        // and ended in the same step. With before at 59 and after at 61 the steps are 1 and 2, and
        // the call is repeated. After three repetitions the fourth answer is compared in any case.
        for (int attempt = 0;; ++attempt) {
            const qint64 before = QDateTime::currentSecsSinceEpoch();
            const QByteArray shown = runCli({u"show"_s, u"-t"_s, db, u"社交/微信"_s}, "pw\n").trimmed();
            const qint64 after = QDateTime::currentSecsSinceEpoch();
            if (before / 30 != after / 30 && attempt < 3)
                continue; // a step ended meanwhile
            QCOMPARE(shown, OneTimeCode::code(found.secret, after));
            break;
        }
    }
};

// Makes an application object with widget support, which the mapping window and its event loop
// need.
QTEST_MAIN(TestCsvExchange)
#include "TestCsvExchange.moc"
