/*
 * Exercises the Codepage functions on a multi-byte encoding in which a trail byte can equal an
 * ASCII letter, dash or backslash, so a plain byte search would hit the middle of a character.
 * Most checks are table-driven: a slot ending in _data fills rows, and Qt Test runs the slot of
 * the same name once per row. The searches are also compared with a slow reference, slowFind, on
 * pseudo-random texts; it takes its character starts from boundaries. The later slots cover
 * decoding, encoding and the checks for readable or cut-off text.
 */
#include "text/Codepage.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Cases are written as hex bytes, spaces allowed: "d6 d0 2d 2d".
QByteArray hex(const char* text) {
    // fromHex skips characters that are not hex digits, so the spaces only help the reader, and ""
    // gives an empty array.
    return QByteArray::fromHex(QByteArray(text));
}

// An item of "" becomes an empty cell, so hexList({""}) is a list of one empty cell, not an empty
// list.
QList<QByteArray> hexList(std::initializer_list<const char*> items) {
    QList<QByteArray> out;
    for (const char* item : items)
        out.append(hex(item));
    return out;
}

// Character starts found the slow way, one character after another.
QList<qsizetype> boundaries(QByteArrayView text) {
    QList<qsizetype> starts;
    qsizetype pos = 0;
    while (pos < text.size()) {
        starts.append(pos);
        const auto b = static_cast<unsigned char>(text[pos]);
        qsizetype len = 1;
        // The first byte alone decides between one byte and more; the second only tells two from
        // four. A digit means four, anything else means two, even a byte such as 2d that forms no
        // valid pair. So d6 2d 2d has starts 0 and 2.
        if (b >= 0x81 && b <= 0xFE) {
            len = 2;
            if (pos + 1 < text.size() && text[pos + 1] >= '0' && text[pos + 1] <= '9')
                len = 4;
        }
        // A character cut off by the end of the text takes what is left: in 41 95 32 82 the last
        // start is 1 and its character has three bytes, not four.
        pos += std::min(len, text.size() - pos);
    }
    starts.append(text.size());
    return starts;
}

// Reference search: try every character start, compare every byte, folding only one-byte characters.
qsizetype slowFind(QByteArrayView text, QByteArrayView needle, qsizetype from, bool ignoreCase) {
    if (needle.isEmpty())
        return -1;
    const QList<qsizetype> textStarts = boundaries(text);
    const QList<qsizetype> needleStarts = boundaries(needle);
    for (qsizetype start : textStarts) {
        // The length test also drops the closing entry text.size(), since the needle is not empty
        // here, and keeps text[start + i] within the text.
        if (start < from || start + needle.size() > text.size())
            continue;
        // A hit must end between characters as well as start there. In d6 d0 41 the needle d6 fits
        // at 0 but would end at 1, inside the pair, so it is no match.
        if (!textStarts.contains(start + needle.size()))
            continue;
        bool same = true;
        for (qsizetype i = 0; i < needle.size() && same; ++i) {
            // Byte i is a character of its own when both i and i + 1 are starts in the needle. In
            // the needle d6 61 the starts are 0 and 2, so 61 is a trail byte and is compared
            // exactly, even when case is ignored.
            const bool single = needleStarts.contains(i) && needleStarts.contains(i + 1);
            char a = text[start + i];
            char b = needle[i];
            if (ignoreCase && single) {
                // Going through unsigned char keeps a byte such as 0xd6 at 0x00d6; where char is
                // signed, a direct cast would extend the sign and look up a different character.
                a = static_cast<char>(QChar::toLower(static_cast<char16_t>(static_cast<unsigned char>(a))));
                b = static_cast<char>(QChar::toLower(static_cast<char16_t>(static_cast<unsigned char>(b))));
                if ((static_cast<unsigned char>(a) >= 0x80) != (static_cast<unsigned char>(b) >= 0x80))
                    same = false;
            }
            same = same && a == b;
        }
        if (same)
            return start;
    }
    return -1;
}

} // namespace

// The values streamed into a row must have exactly the types of the columns, in the same order,
// which is why numbers are wrapped as qsizetype(1): a bare 1 is an int and Qt Test rejects it.
class TestCodepage : public QObject {
    Q_OBJECT
private slots:
    void charLength_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qsizetype>("pos");
        QTest::addColumn<qsizetype>("length");
        QTest::newRow("ascii") << hex("41 42") << qsizetype(1) << qsizetype(1);
        QTest::newRow("double-byte") << hex("d6 d0") << qsizetype(0) << qsizetype(2);
        QTest::newRow("four-byte") << hex("95 32 82 36") << qsizetype(0) << qsizetype(4);
        // The lead 95 and the digit 32 call for four bytes, but only three remain from position 1,
        // so the length is 3. A caller that steps by this length does not run past the end.
        QTest::newRow("four-byte cut short") << hex("41 95 32 82") << qsizetype(1) << qsizetype(3);
        QTest::newRow("lone lead at end") << hex("41 d6") << qsizetype(1) << qsizetype(1);
        // The dash is no valid trail byte, yet it counts as part of the character here. The
        // decoder treats the same bytes differently: see "lone lead before ascii" in
        // toUnicode_data.
        QTest::newRow("lead before a dash") << hex("d6 2d") << qsizetype(0) << qsizetype(2);
        QTest::newRow("0x80 alone") << hex("80 41") << qsizetype(0) << qsizetype(1);
        QTest::newRow("0xff alone") << hex("ff 41") << qsizetype(0) << qsizetype(1);
        // A position outside the text, on either side, gives 0 rather than an error, so a loop
        // that steps by the length has to stop on its own bounds.
        QTest::newRow("past the end") << hex("41") << qsizetype(1) << qsizetype(0);
        QTest::newRow("negative") << hex("41") << qsizetype(-1) << qsizetype(0);
    }
    void charLength() {
        QFETCH(QByteArray, text);
        QFETCH(qsizetype, pos);
        QFETCH(qsizetype, length);
        QCOMPARE(Codepage::charLength(text, pos), length);
    }

    // Each row gives the byte offset of the first match that starts and ends between characters,
    // or -1. Offsets count bytes, not characters.
    void find_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<qsizetype>("found");
        // 謀 d6 5c, 諿 d6 5b, 謅 d6 61, 諥 d6 41: double-byte characters whose trail byte reads as ASCII.
        QTest::newRow("backslash inside a character")
            << hex("d6 5c 41 5c") << hex("5c") << qsizetype(0) << false << qsizetype(3);
        QTest::newRow("bracket inside a character")
            << hex("d6 5b 5b") << hex("5b") << qsizetype(0) << false << qsizetype(2);
        QTest::newRow("letter inside a character")
            << hex("d6 61 61") << hex("61") << qsizetype(0) << false << qsizetype(2);
        // The bytes divide as d6 2d, 2d, 41, 2d, 2d. The dashes at 1 and 2 are no match, because
        // the first belongs to the lead byte; the match is at 4.
        QTest::newRow("dash after a lead byte")
            << hex("d6 2d 2d 41 2d 2d") << hex("2d 2d") << qsizetype(0) << false << qsizetype(4);
        // The characters are b0 d6, d0 a1 and d6 d0. The needle's bytes also stand at offset 1,
        // across two characters, and that place must be passed over.
        QTest::newRow("trail and next lead look like the needle")
            << hex("b0 d6 d0 a1 d6 d0") << hex("d6 d0") << qsizetype(0) << false << qsizetype(4);
        QTest::newRow("needle of half a character")
            << hex("d6 d0 41") << hex("d6") << qsizetype(0) << false << qsizetype(-1);
        // Unlike the row above, the lead byte has nothing after it, so it stands as a one-byte
        // character and can be found at 1.
        QTest::newRow("half a character at the very end")
            << hex("41 d6") << hex("d6") << qsizetype(0) << false << qsizetype(1);
        QTest::newRow("four-byte inner bytes")
            << hex("95 32 82 36 82 36") << hex("82 36") << qsizetype(0) << false << qsizetype(4);
        QTest::newRow("four-byte whole") << hex("41 95 32 82 36") << hex("95 32 82 36") << qsizetype(0) << false
                                         << qsizetype(1);
        QTest::newRow("digit inside a four-byte character")
            << hex("95 32 82 36 32") << hex("32") << qsizetype(0) << false << qsizetype(4);
        QTest::newRow("from skips a hit") << hex("61 2d 61 2d") << hex("61") << qsizetype(1) << false << qsizetype(2);
        // Offset 1 is the trail byte of d6 61. The search moves on to the next start, 2, instead
        // of reading the trail byte as the letter a.
        QTest::newRow("from inside a character")
            << hex("d6 61 61") << hex("61") << qsizetype(1) << false << qsizetype(2);
        QTest::newRow("from past the end") << hex("61") << hex("61") << qsizetype(5) << false << qsizetype(-1);
        QTest::newRow("empty needle") << hex("61") << hex("") << qsizetype(0) << false << qsizetype(-1);
        QTest::newRow("exact is case-sensitive")
            << QByteArray("Mail--") << QByteArray("mail") << qsizetype(0) << false << qsizetype(-1);
        QTest::newRow("ignoring case") << QByteArray("xxMAIL") << QByteArray("mail") << qsizetype(0) << true
                                       << qsizetype(2);
        // Here d6 41 and d6 61 are two different characters, not two cases of one, so the trail
        // byte must not be folded and the match is the second pair.
        QTest::newRow("ignoring case keeps trail bytes exact")
            << hex("d6 41 d6 61") << hex("d6 61") << qsizetype(0) << true << qsizetype(2);
        QTest::newRow("ignoring case never inside a character")
            << hex("d6 41 41") << hex("61") << qsizetype(0) << true << qsizetype(2);
        // The letter after the pair is folded, so the bytes at 3 would match too; the expected 0
        // shows that the first match wins.
        QTest::newRow("ignoring case with a Chinese first byte")
            << hex("d6 d0 41 d6 d0 61") << hex("d6 d0 41") << qsizetype(0) << true << qsizetype(0);
        QTest::newRow("ignoring case from")
            << QByteArray("aBab") << QByteArray("AB") << qsizetype(1) << true << qsizetype(2);
    }
    void find() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, needle);
        QFETCH(qsizetype, from);
        QFETCH(bool, ignoreCase);
        QFETCH(qsizetype, found);
        // One table serves both searches, and the ignoreCase column picks which of them the row
        // calls.
        const qsizetype got =
            ignoreCase ? Codepage::findIgnoringAsciiCase(text, needle, from) : Codepage::find(text, needle, from);
        QCOMPARE(got, found);
    }

    // The fast search against a byte-by-byte reference over texts full of lead bytes, digits and letters.
    void findMatchesReference_data() {
        QTest::addColumn<bool>("ignoreCase");
        QTest::newRow("exact") << false;
        QTest::newRow("ignoring case") << true;
    }
    // Runs 4000 rounds for each of the two rows. As the generator is created anew with the same
    // seed, both rows see the same texts, needles and offsets, and a failure comes back on the
    // next run.
    void findMatchesReference() {
        QFETCH(bool, ignoreCase);
        // Few bytes, so that short needles often occur in the text. By the rules in boundaries,
        // d6, 95 and 82 start longer characters, 32 after one of them makes four bytes, ff and 80
        // stand alone, and the letters 41 and 61 differ only in case.
        static const char alphabet[] = {'\x41', '\x61', '\x2d', '\x5c', '\x32', '\xd6', '\x95', '\x82', '\xff', '\x80'};
        QRandomGenerator random(20240607);
        auto randomText = [&](int maxLength) {
            QByteArray text;
            // bounded excludes its upper limit, hence the + 1: lengths run from 0 to maxLength.
            // Empty texts and empty needles therefore turn up too, and the latter must give -1.
            const int length = random.bounded(maxLength + 1);
            for (int i = 0; i < length; ++i)
                text.append(alphabet[random.bounded(int(sizeof alphabet))]);
            return text;
        };
        for (int round = 0; round < 4000; ++round) {
            const QByteArray text = randomText(40);
            const QByteArray needle = randomText(3);
            // from lies between 0 and text.size(), both included. boundaries lists text.size() as
            // well, so the loop below finds a start in each round.
            const qsizetype from = random.bounded(int(text.size()) + 1);
            const qsizetype got =
                ignoreCase ? Codepage::findIgnoringAsciiCase(text, needle, from) : Codepage::find(text, needle, from);
            // from inside a character starts at the next character.
            qsizetype start = 0;
            for (qsizetype b : boundaries(text))
                if (b >= from) {
                    start = b;
                    break;
                }
            const qsizetype expected = slowFind(text, needle, start, ignoreCase);
            // The failure message shows text and needle in the spaced form that hex() reads, so a
            // failing round can be copied into find_data as a row of its own.
            if (got != expected)
                QFAIL(qPrintable(u"text %1 needle %2 from %3: got %4, expected %5"_s
                                     .arg(QString::fromLatin1(text.toHex(' ')), QString::fromLatin1(needle.toHex(' ')))
                                     .arg(from)
                                     .arg(got)
                                     .arg(expected)));
        }
    }

    // A separator closes the cell before it, and what follows the last separator is a cell only if
    // it is not empty. So a--b-- gives a and b, while a----b-- keeps the empty cell in the middle.
    void split_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<QList<QByteArray>>("cells");
        QTest::newRow("three cells") << hex("61 2d 2d 62 2d 2d 63") << hex("2d 2d") << hexList({"61", "62", "63"});
        QTest::newRow("trailing separator adds no cell")
            << hex("61 2d 2d 62 2d 2d") << hex("2d 2d") << hexList({"61", "62"});
        QTest::newRow("empty cell between separators")
            << hex("61 2d 2d 2d 2d 62 2d 2d") << hex("2d 2d") << hexList({"61", "", "62"});
        QTest::newRow("leading separator gives an empty cell")
            << hex("2d 2d 61") << hex("2d 2d") << hexList({"", "61"});
        QTest::newRow("only a separator") << hex("2d 2d") << hex("2d 2d") << hexList({""});
        // The first dash belongs to d6, which leaves a single dash before 61 and so no separator
        // there. Only the last two bytes separate, and the cell keeps the first four.
        QTest::newRow("lead byte swallows a dash")
            << hex("d6 2d 2d 61 2d 2d") << hex("2d 2d") << hexList({"d6 2d 2d 61"});
        // The separator is taken at its leftmost place, offsets 1 and 2, so the third dash opens
        // the next cell.
        QTest::newRow("three dashes") << hex("61 2d 2d 2d 62") << hex("2d 2d") << hexList({"61", "2d 62"});
        QTest::newRow("chinese cells") << hex("d6 d0 2d 2d b9 fa 2d 2d") << hex("2d 2d") << hexList({"d6 d0", "b9 fa"});
        QTest::newRow("four-byte cells") << hex("95 32 82 36 2d 2d 61") << hex("2d 2d")
                                         << hexList({"95 32 82 36", "61"});
        QTest::newRow("empty text") << hex("") << hex("2d 2d") << QList<QByteArray>{};
        // An empty separator splits nothing: the text comes back as one cell. With empty text as
        // well there is no cell at all, as the next row shows.
        QTest::newRow("empty separator") << hex("61 62") << hex("") << hexList({"61 62"});
        QTest::newRow("empty text and separator") << hex("") << hex("") << QList<QByteArray>{};
    }
    void split() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, separator);
        QFETCH(QList<QByteArray>, cells);
        QCOMPARE(Codepage::split(text, separator), cells);
    }

    // A count of -1 sets no limit and 0 replaces nothing. Bytes before from are kept in the
    // result, not cut off.
    void replace_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("what");
        QTest::addColumn<QByteArray>("with");
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("all line breaks") << QByteArray("a\r\nb\r\n") << QByteArray("\r\n") << QByteArray()
                                         << qsizetype(0) << qsizetype(-1) << true << QByteArray("ab");
        QTest::newRow("lone line feed stays") << QByteArray("a\nb\r") << QByteArray("\r\n") << QByteArray()
                                              << qsizetype(0) << qsizetype(-1) << true << QByteArray("a\nb\r");
        // Only the first two of the four x are replaced, each by two bytes: yyyy, then the
        // untouched xx.
        QTest::newRow("count") << QByteArray("xxxx") << QByteArray("x") << QByteArray("yy") << qsizetype(0)
                               << qsizetype(2) << false << QByteArray("yyyyxx");
        QTest::newRow("count zero") << QByteArray("xx") << QByteArray("x") << QByteArray("y") << qsizetype(0)
                                    << qsizetype(0) << false << QByteArray("xx");
        QTest::newRow("from") << QByteArray("xaxa") << QByteArray("x") << QByteArray("-") << qsizetype(1)
                              << qsizetype(-1) << false << QByteArray("xa-a");
        // The search goes on behind the replaced bytes: aa at 0 becomes b, the next search starts
        // at 2, and the single a left there stays.
        QTest::newRow("no overlap") << QByteArray("aaa") << QByteArray("aa") << QByteArray("b") << qsizetype(0)
                                    << qsizetype(-1) << false << QByteArray("ba");
        QTest::newRow("case-insensitive") << QByteArray("Ab-aB") << QByteArray("ab") << QByteArray("c") << qsizetype(0)
                                          << qsizetype(-1) << true << QByteArray("c-c");
        QTest::newRow("case-sensitive") << QByteArray("Ab-ab") << QByteArray("ab") << QByteArray("c") << qsizetype(0)
                                        << qsizetype(-1) << false << QByteArray("Ab-c");
        QTest::newRow("not inside a character")
            << hex("d6 5c 5c") << hex("5c") << hex("2f") << qsizetype(0) << qsizetype(-1) << false << hex("d6 5c 2f");
        QTest::newRow("grows with a longer text") << hex("d6 d0 61") << hex("d6 d0") << hex("b9 fa b9 fa")
                                                  << qsizetype(0) << qsizetype(-1) << false << hex("b9 fa b9 fa 61");
        QTest::newRow("empty what") << QByteArray("ab") << QByteArray() << QByteArray("x") << qsizetype(0)
                                    << qsizetype(-1) << false << QByteArray("ab");
    }
    void replace() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, what);
        QFETCH(QByteArray, with);
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, count);
        QFETCH(bool, ignoreCase);
        QFETCH(QByteArray, result);
        QCOMPARE(Codepage::replace(text, what, with, from, count, ignoreCase), result);
    }

    // The width is a limit in bytes, and the result is the longest run of whole characters within
    // it, so it may come out shorter than asked.
    void cutToWidth_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qsizetype>("width");
        QTest::addColumn<QByteArray>("cut");
        QTest::newRow("fits") << hex("61 d6 d0") << qsizetype(3) << hex("61 d6 d0");
        // Width 2 would end between d6 and d0, so the whole pair goes and one byte remains.
        QTest::newRow("not half a character") << hex("61 d6 d0") << qsizetype(2) << hex("61");
        QTest::newRow("not part of a four-byte one") << hex("61 95 32 82 36") << qsizetype(4) << hex("61");
        QTest::newRow("four-byte fits") << hex("61 95 32 82 36 61") << qsizetype(5) << hex("61 95 32 82 36");
        QTest::newRow("trail that looks like ascii") << hex("d6 5c 41") << qsizetype(1) << hex("");
        QTest::newRow("zero") << hex("61") << qsizetype(0) << hex("");
    }
    void cutToWidth() {
        QFETCH(QByteArray, text);
        QFETCH(qsizetype, width);
        QFETCH(QByteArray, cut);
        QCOMPARE(Codepage::cutToWidth(text, width), cut);
    }

    // Only one-byte letters a to z change. In d6 61 61 the first 61 is a trail byte, and raising
    // it would turn the character into another one; the second is a letter and becomes 41.
    void asciiUpper_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("upper");
        QTest::newRow("letters") << QByteArray("aZ-z9") << QByteArray("AZ-Z9");
        QTest::newRow("trail byte of a character stays") << hex("d6 61 61") << hex("d6 61 41");
        QTest::newRow("high bytes stay") << hex("e1 ff 80") << hex("e1 ff 80");
    }
    void asciiUpper() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, upper);
        QCOMPARE(Codepage::asciiUpper(text), upper);
        if (text.size() == 1)
            QCOMPARE(Codepage::asciiUpper(text[0]), upper[0]);
    }

    // Bytes that cannot be decoded become U+FFFD and turn ok false, while the text around them is
    // still decoded.
    void toUnicode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("gbk") << hex("d6 d0 b9 fa 41") << u"中国A"_s << true;
        QTest::newRow("backslash trail") << hex("d6 5c") << u"謀"_s << true;
        QTest::newRow("four-byte emoji") << hex("94 39 fc 36") << u"😀"_s << true;
        QTest::newRow("four-byte ideograph") << hex("95 32 82 36") << u"𠀀"_s << true;
        QTest::newRow("euro") << hex("a2 e3") << u"€"_s << true;
        // The decoder gives up only the lead byte and reads the dash again as a dash, so no ASCII
        // is lost, although charLength counts d6 2d as one unit.
        QTest::newRow("lone lead before ascii") << hex("d6 2d 41") << u"\uFFFD-A"_s << false;
        QTest::newRow("lead at end") << hex("41 d6") << u"A\uFFFD"_s << false;
        // With the fourth byte missing, 95 is replaced, 32 is read as the digit 2, and 82, now a
        // lead byte at the end, is replaced too.
        QTest::newRow("truncated four-byte") << hex("95 32 82") << u"\uFFFD2\uFFFD"_s << false;
        QTest::newRow("0x80 and 0xff") << hex("80 41 ff") << u"\uFFFDA\uFFFD"_s << false;
        QTest::newRow("four-byte form with no character") << hex("fe 39 fe 39 41") << u"\uFFFD9\uFFFD9A"_s << false;
        QTest::newRow("empty") << hex("") << QString() << true;
    }
    void toUnicode() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        // Starting from the opposite of the expected value makes the check below fail if toUnicode
        // leaves the flag unset.
        bool decodedOk = !ok;
        QCOMPARE(Codepage::toUnicode(bytes, &decodedOk), text);
        QCOMPARE(decodedOk, ok);
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("chinese") << u"中文账号"_s << hex("d6 d0 ce c4 d5 cb ba c5");
        QTest::newRow("gbk outside gb2312") << u"丂乛"_s << hex("81 40 81 5e");
        QTest::newRow("emoji keeps four bytes") << u"a😀b"_s << hex("61 94 39 fc 36 62");
        QTest::newRow("ideograph beyond the basic plane") << u"𠀀"_s << hex("95 32 82 36");
        QTest::newRow("middle dot") << u"·"_s << hex("a1 a4");
    }
    void roundTrip() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // The bytes are compared with fixed ones before decoding; a round trip alone would also
        // pass if encoder and decoder shared the same mistake.
        const QByteArray encoded = Codepage::fromUnicode(text);
        QCOMPARE(encoded, bytes);
        bool ok = false;
        QCOMPARE(Codepage::toUnicode(encoded, &ok), text);
        QVERIFY(ok);
        QCOMPARE(cp(text), encoded);
    }

    // A surrogate without its partner is no character. It must come back as U+FFFD with both
    // neighbours intact; the encoded bytes themselves are not pinned down here.
    void loneSurrogateIsNotLost() {
        const QString text = u"a"_s + QChar(0xD800) + u"b"_s;
        const QByteArray encoded = Codepage::fromUnicode(text);
        QCOMPARE(Codepage::toUnicode(encoded), u"a\uFFFDb"_s);
    }

    // The cheap checks agree with the decoder on every two-byte code, the edges of the four-byte range and
    // broken forms.
    void readableAsTheDecoderSays() {
        // The last byte of a four-byte code runs from 30 to 39, so 84 31 a4 39 is followed by 84
        // 31 a5 30; such neighbours stand side by side in the list.
        QList<QByteArray> texts{hex(""),
                                hex("41 42 43 44 45 46 47 48 49"),
                                hex("80"),
                                hex("ff"),
                                hex("81"),
                                hex("81 30"),
                                hex("81 30 81 30"),
                                hex("84 31 a4 39"),
                                hex("84 31 a5 30"),
                                hex("e3 32 9a 35"),
                                hex("e3 32 9a 36"),
                                hex("fe 39 fe 39"),
                                hex("81 7f"),
                                hex("81 ff"),
                                hex("00 41")};
        for (int lead = 0x81; lead <= 0xfe; ++lead)
            for (int trail = 0x40; trail <= 0xfe; ++trail)
                texts.append(QByteArray{char(lead), char(trail)});
        // The decoder's flag is the standard here. The test does not say which texts are readable,
        // only that isReadable gives the same answer, so a change to one of the two must be
        // matched in the other.
        for (const QByteArray& text : texts) {
            bool ok = true;
            Codepage::toUnicode(text, &ok);
            QVERIFY2(Codepage::isReadable(text) == ok, text.toHex(' ').constData());
        }
    }

    // The answer depends on where characters start, not on the last byte alone: d0 lies in the
    // range of lead bytes but closes the pair d6 d0.
    void endsWithWholeCharacter_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("whole");
        QTest::newRow("empty") << hex("") << true;
        QTest::newRow("ascii") << hex("61 62 31") << true;
        QTest::newRow("two-byte last") << hex("61 d6 d0") << true;
        QTest::newRow("lone lead last") << hex("61 d6") << false;
        // The digit after 81 announces four bytes, of which two are missing. In "digit after a
        // whole character" the digit follows a trail byte instead, so it stands alone and the text
        // is whole.
        QTest::newRow("lead then digit") << hex("61 81 30") << false;
        QTest::newRow("three of four") << hex("81 30 81") << false;
        QTest::newRow("four-byte last") << hex("61 81 30 81 30") << true;
        QTest::newRow("trail byte that looks like a lead") << hex("d6 d0 d6 d0") << true;
        QTest::newRow("digit after a whole character") << hex("d6 d0 31") << true;
    }
    void endsWithWholeCharacter() {
        QFETCH(QByteArray, text);
        QFETCH(bool, whole);
        QCOMPARE(Codepage::endsWithWholeCharacter(text), whole);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCodepage)
#include "TestCodepage.moc"
