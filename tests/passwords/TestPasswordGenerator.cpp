/*
 * Tests random passwords, passphrases and the lookup in a file of leaked password hashes.
 * Properties that must hold for every password are checked over many draws from the system source;
 * the evenness of the choice is measured with a seeded source, so its result is the same on each
 * run. Leak lists are written to a temporary directory in the exact form under test, with a
 * different count on each line so that a hit on the wrong line shows. The expected values come
 * from the helpers below or from known digests.
 */
#include "passwords/LeakedPasswordList.h"
#include "passwords/PasswordGenerator.h"
#include "passwords/WordList.h"
#include "vault/RandomSource.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace Qt::StringLiterals;
using Options = PasswordGenerator::Options;
using Mode = PasswordGenerator::Mode;

// Lets a QTest data column hold a whole set of options.
Q_DECLARE_METATYPE(Options)

namespace {

// A repeatable stream: ChaCha20 from a fixed seed, cut to a bound without modulo bias as libsodium does.
class SeededRandom final : public RandomSource {
public:
    // Fills the buffer straight away: m_used starts at 0, so the first draws would otherwise be
    // the buffer's initial zeros.
    explicit SeededRandom(unsigned char seedByte) {
        m_seed.fill(seedByte);
        refill();
    }
    std::uint32_t uniform(std::uint32_t upperBound) override {
        // Bounds 0 and 1 leave only one answer, and 0 would be a division by zero in the remainder
        // below.
        if (upperBound < 2)
            return 0;
        // Unsigned wrap-around makes this 2^32 modulo the bound. For a bound of 7 it is 4: the
        // values 0 to 3 are drawn again, and the 4294967292 that remain divide evenly by 7, so
        // each result is equally likely.
        const std::uint32_t min = (0u - upperBound) % upperBound;
        std::uint32_t r;
        // The limit is at most half of the 32-bit range, so a repeat is never more likely than
        // not.
        do
            r = next();
        while (r < min);
        return r % upperBound;
    }

private:
    std::uint32_t next() {
        if (m_used == m_buffer.size())
            refill();
        return m_buffer[m_used++];
    }
    void refill() {
        // Each refill moves the seed on, so the stream never repeats.
        randombytes_buf_deterministic(m_buffer.data(), m_buffer.size() * sizeof(std::uint32_t), m_seed.data());
        // Treats the seed as one long number with its lowest byte first. A byte that wraps from
        // 255 to 0 carries into the next, and any other stops the loop: 7, 7, 7 becomes 8, 7, 7.
        for (unsigned char& b : m_seed) {
            if (++b != 0)
                break;
        }
        m_used = 0;
    }
    std::array<unsigned char, randombytes_SEEDBYTES> m_seed{};
    std::array<std::uint32_t, 4096> m_buffer{};
    size_t m_used = 0;
};

// Sets only what the character mode uses; mode, word count and separator keep their defaults.
Options charactersOf(int length, bool upper, bool lower, bool digits, bool symbols, bool avoid) {
    Options o;
    o.length = length;
    o.upper = upper;
    o.lower = lower;
    o.digits = digits;
    o.symbols = symbols;
    o.avoidLookAlikes = avoid;
    return o;
}

Options words(int count, char separator) {
    Options o;
    o.mode = Mode::Words;
    o.words = count;
    o.separator = separator;
    return o;
}

// Whether text is count words of the list joined by separator; words may hold a hyphen themselves, so every
// way of cutting is tried.
bool isPassphrase(QByteArrayView text, int count, char separator, const std::set<QByteArray>& list) {
    // Reached after the last word has taken the rest of the text, so anything left over means a
    // bad cut.
    if (count == 0)
        return text.isEmpty();
    for (qsizetype end = 1; end <= text.size(); ++end) {
        const bool last = count == 1;
        // The last word must reach the end of the text, and an earlier one must have a separator
        // right behind it. For two words, "a-b-c" can be cut as "a" and "b-c" or as "a-b" and "c",
        // and both are tried.
        if (last ? end != text.size() : (end == text.size() || text[end] != separator))
            continue;
        // After the last word there is no separator to step over, and sliced(end + 1) would start
        // beyond the end, so an empty view is passed on.
        if (list.count(text.first(end).toByteArray()) &&
            isPassphrase(last ? QByteArrayView() : text.sliced(end + 1), count - 1, separator, list))
            return true;
    }
    return false;
}

// Writes lines to a file and gives its path.
QString writeList(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    // A short write counts as a failure too, since a cut-off list would make later checks fail for
    // the wrong reason.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    // The file closes as the function returns, so its content is written out before the caller
    // opens the path.
    return path;
}

// Entry i of the passwords belongs to line i of the content; tests rely on this to know which
// count to expect.
struct LeakFixture {
    QList<QByteArray> sortedPasswords; // ordered by their hashes, as the list's lines
    QByteArray content;
};

// count(i) is the count written on the line of the i-th password in hash order.
LeakFixture leakFixture(int size, const QByteArray& lineEnd, bool lowerCase, bool counts) {
    LeakFixture f;
    QList<QPair<QByteArray, QByteArray>> lines;
    for (int i = 0; i < size; ++i) {
        const QByteArray password = "leaked-" + QByteArray::number(i);
        lines.append({LeakedPasswordList::sha1Hex(password), password});
    }
    // Pairs compare by hash first. Digits sort before letters in either case, so the order still
    // holds when the hashes are turned to lower case below.
    std::sort(lines.begin(), lines.end());
    for (int i = 0; i < lines.size(); ++i) {
        f.sortedPasswords.append(lines[i].second);
        QByteArray hash = lowerCase ? lines[i].first.toLower() : lines[i].first;
        // Counts run from 1 upwards and differ on each line, so a lookup that lands on a
        // neighbouring line gives a wrong number. Without counts the line is the hash alone.
        f.content += hash + (counts ? ":" + QByteArray::number(i + 1) : QByteArray()) + lineEnd;
    }
    return f;
}

} // namespace

class TestPasswordGenerator : public QObject {
    Q_OBJECT
private slots:
    void characters_data() {
        QTest::addColumn<Options>("options");
        QTest::addColumn<int>("length");
        QTest::newRow("default") << Options() << 20;
        QTest::newRow("shortest, every class") << charactersOf(8, true, true, true, true, false) << 8;
        QTest::newRow("longest") << charactersOf(128, true, true, true, true, false) << 128;
        QTest::newRow("no look-alikes") << charactersOf(24, true, true, true, true, true) << 24;
        QTest::newRow("digits only") << charactersOf(12, false, false, true, false, false) << 12;
        QTest::newRow("digits only, no look-alikes") << charactersOf(12, false, false, true, false, true) << 12;
        QTest::newRow("upper and symbols") << charactersOf(10, true, false, false, true, false) << 10;
        // Lengths outside 8 to 128 are moved to the nearer limit, not refused, so the expected
        // length stands in its own column.
        QTest::newRow("too short is taken to 8") << charactersOf(3, true, true, true, true, false) << 8;
        QTest::newRow("too long is taken to 128") << charactersOf(900, false, true, false, false, false) << 128;
    }
    void characters() {
        QFETCH(Options, options);
        QFETCH(int, length);
        // The classes come back already reduced when look-alikes are avoided, so joined together
        // they are the whole permitted alphabet.
        const QList<QByteArray> classes = PasswordGenerator::chosenClasses(options);
        const QByteArray alphabet = classes.join();
        // The system source gives other passwords on each run, so these checks may only state what
        // holds for every one.
        for (int draw = 0; draw < 300; ++draw) {
            const SecretBytes p = PasswordGenerator::generate(options, RandomSource::system());
            const QByteArrayView text = p.view();
            QCOMPARE(text.size(), length);
            for (char c : text) {
                QVERIFY2(alphabet.contains(c), text.toByteArray().constData());
                if (options.avoidLookAlikes)
                    QVERIFY(!PasswordGenerator::lookAlikes().contains(c));
            }
            // Each chosen class must turn up at least once. The shortest password has 8 places for
            // at most four classes, so this can always be met.
            for (const QByteArray& cls : classes)
                QVERIFY2(std::any_of(text.begin(), text.end(), [&](char c) { return cls.contains(c); }),
                         text.toByteArray().constData());
        }
    }

    void classSets() {
        // Nothing that breaks the exchange file, the copy gesture or a look at the screen.
        const QByteArray symbols = PasswordGenerator::symbols(false);
        for (char bad : {'-', ' ', '"', '\'', '\\', '`'})
            QVERIFY(!symbols.contains(bad));
        QCOMPARE(PasswordGenerator::uppercase(false).size(), 26);
        // Without look-alikes 0 and 1 drop out, which leaves eight digits.
        QCOMPARE(PasswordGenerator::digits(true), QByteArray("23456789"));
        // No class chosen gives an empty password and not one from some default class.
        QVERIFY(PasswordGenerator::generate(charactersOf(20, false, false, false, false, false), RandomSource::system())
                    .isEmpty());
    }

    void passphrase_data() {
        QTest::addColumn<Options>("options");
        QTest::addColumn<int>("count");
        QTest::addColumn<char>("separator");
        // Count and separator are given apart from the options because the last two rows ask for
        // values that get replaced.
        QTest::newRow("default six, hyphen") << words(6, '-') << 6 << '-';
        QTest::newRow("fewest, underscore") << words(4, '_') << 4 << '_';
        QTest::newRow("most, dot") << words(12, '.') << 12 << '.';
        QTest::newRow("plus") << words(5, '+') << 5 << '+';
        QTest::newRow("too few is taken to 4") << words(1, '-') << 4 << '-';
        // A space is not an accepted separator, so the hyphen takes its place.
        QTest::newRow("unknown separator is the first") << words(5, ' ') << 5 << '-';
    }
    void passphrase() {
        QFETCH(Options, options);
        QFETCH(int, count);
        QFETCH(char, separator);
        const std::span<const char* const> list = passphraseWords();
        QCOMPARE(list.size(), size_t(7776));
        const std::set<QByteArray> words(list.begin(), list.end());
        // The set drops duplicates, so an equal size proves that the words are all different. A
        // repeated word would come up twice as often and weaken the phrase; each of 7776 equally
        // likely words adds about 12.9 bits.
        QCOMPARE(words.size(), size_t(7776));
        for (int draw = 0; draw < 200; ++draw) {
            const SecretBytes p = PasswordGenerator::generate(options, RandomSource::system());
            QVERIFY2(isPassphrase(p.view(), count, separator, words), p.view().toByteArray().constData());
        }
    }

    void noClassFavoured_data() {
        QTest::addColumn<Options>("options");
        QTest::newRow("shortest, every class") << charactersOf(8, true, true, true, true, false);
        QTest::newRow("shortest, no look-alikes") << charactersOf(8, true, true, true, true, true);
        QTest::newRow("two unequal classes") << charactersOf(9, false, true, true, false, false);
        QTest::newRow("long") << charactersOf(40, true, true, true, true, false);
    }
    void noClassFavoured() {
        // Each password that has every chosen class is equally likely, so a character's expected count
        // follows from its class's size by inclusion and exclusion over the classes a password could miss.
        QFETCH(Options, options);
        const QList<QByteArray> classes = PasswordGenerator::chosenClasses(options);
        const QByteArray alphabet = classes.join();
        const double n = double(alphabet.size());
        const int length = options.length;
        // The chance that this many free draws from the whole alphabet contain every class except
        // exceptClass; -1 excepts none.
        auto allPresent = [&](int exceptClass, int positions) {
            double p = 0;
            const int k = int(classes.size());
            // Each value is a set of classes taken as missing, one bit per class. For classes of
            // 26 and 10 characters and 9 positions the sum is 1 - (10/36)^9 - (26/36)^9 + 0, about
            // 0.947.
            for (int missing = 0; missing < (1 << k); ++missing) {
                // The excepted class already has its place, so its absence elsewhere does no harm
                // and is not subtracted.
                if (exceptClass >= 0 && (missing & (1 << exceptClass)))
                    continue;
                double absent = 0;
                int bits = 0;
                for (int c = 0; c < k; ++c) {
                    if (missing & (1 << c)) {
                        absent += double(classes[c].size());
                        ++bits;
                    }
                }
                // Sets of odd size are subtracted and those of even size added back, because
                // passwords missing two classes were taken off twice.
                p += (bits % 2 ? -1 : 1) * std::pow((n - absent) / n, positions);
            }
            return p;
        };
        // The share of free draws that would be accepted. Dividing by it below turns the chances
        // into those among accepted passwords.
        const double valid = allPresent(-1, length);

        // A fixed seed makes the statistic repeatable: it passes or fails the same way each time
        // and not by luck.
        SeededRandom random(7);
        constexpr int draws = 40000;
        std::map<char, double> seen;
        for (int draw = 0; draw < draws; ++draw) {
            const SecretBytes p = PasswordGenerator::generate(options, random);
            for (char c : p.view())
                seen[c] += 1;
        }
        double chiSquare = 0;
        for (int c = 0; c < classes.size(); ++c) {
            // The first position holds this class; every other class must appear in the rest.
            const double perCharacter = draws * length * (1 / n) * allPresent(c, length - 1) / valid;
            for (char ch : classes[c]) {
                // A character that never came up is created here with a count of 0 and so adds its
                // full expected count to the sum.
                const double d = seen[ch] - perCharacter;
                chiSquare += d * d / perCharacter;
            }
        }
        // Far beyond chance for alphabet.size() - 1 degrees of freedom (the mean); a draw that patches in a
        // missing class instead of drawing again lands at four times the bound for the shortest passwords.
        const double freedom = n - 1;
        // Chi-square has a variance of twice its degrees of freedom, so this allows eight standard
        // deviations above the mean. An alphabet of 36 has 35 degrees and a bound of about 102.
        QVERIFY2(chiSquare < freedom + 8 * std::sqrt(2 * freedom),
                 qPrintable(u"chi-square %1 for %2 degrees"_s.arg(chiSquare).arg(freedom)));
    }

    void systemSourceStaysInRange() {
        std::set<std::uint32_t> values;
        for (int i = 0; i < 2000; ++i) {
            const std::uint32_t v = RandomSource::system().uniform(7);
            QVERIFY(v < 7);
            values.insert(v);
        }
        // All seven values must appear. With 2000 draws the chance of missing one is too small to
        // matter, although this source is not repeatable.
        QCOMPARE(values.size(), size_t(7));
        QCOMPARE(RandomSource::system().uniform(1), 0u);
    }

    void leakedList_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<bool>("lowerCase");
        QTest::addColumn<bool>("counts");
        QTest::newRow("one line") << 1 << QByteArray("\r\n") << false << true;
        QTest::newRow("three lines, CR LF") << 3 << QByteArray("\r\n") << false << true;
        QTest::newRow("a few thousand, LF") << 3000 << QByteArray("\n") << false << true;
        QTest::newRow("lower-case hashes") << 500 << QByteArray("\r\n") << true << true;
        QTest::newRow("hashes only") << 500 << QByteArray("\n") << false << false;
        QTest::newRow("no break after the last line") << 200 << QByteArray() << false << true;
    }
    void leakedList() {
        QFETCH(int, size);
        QFETCH(QByteArray, lineEnd);
        QFETCH(bool, lowerCase);
        QFETCH(bool, counts);
        // An empty line end marks the row whose last line has no break: the list is built with LF
        // and then loses its final character.
        LeakFixture fixture = leakFixture(size, lineEnd.isEmpty() ? QByteArray("\n") : lineEnd, lowerCase, counts);
        if (lineEnd.isEmpty())
            fixture.content.chop(1);
        QTemporaryDir dir;
        LeakedPasswordList list;
        QCOMPARE(list.open(writeList(dir, u"pwned.txt"_s, fixture.content)), LeakedPasswordList::Status::Ok);
        // A list of hashes alone has no numbers to report, so a password on it counts as seen
        // once.
        auto expected = [&](int i) { return counts ? qint64(i + 1) : qint64(1); };
        // The first and the last line, and a spread of those between.
        QList<int> probes{0, size - 1};
        for (int i = 1; i < size - 1; i += 97)
            probes.append(i);
        for (int i : probes)
            QCOMPARE(list.timesSeen(fixture.sortedPasswords[i]), expected(i));
        // Hashes below the first, above the last and between lines.
        for (const QByteArray& absent : {QByteArray("not leaked"), QByteArray("leaked-x"), QByteArray("")})
            QCOMPARE(list.timesSeen(absent), qint64(0));
        // All zeros and all F are the lowest and highest hashes possible, so the search is pushed
        // past both ends of the file.
        QCOMPARE(list.timesSeenHash(QByteArray(40, '0')), qint64(0));
        QCOMPARE(list.timesSeenHash(QByteArray(40, 'F')), qint64(0));
    }

    void leakedListHashesUtf8() {
        // The public list hashes the UTF-8 text; the table holds the code page.
        QCOMPARE(LeakedPasswordList::sha1Hex("password"), QByteArray("5B471832015FA1C0345C6DCA049587F81D97175B"));
        // These four code page bytes become six in UTF-8, so hashing them as they stand would give
        // another digest.
        const QByteArray gbk = QByteArray::fromHex("c3dcc2eb"); // 密码
        QCOMPARE(LeakedPasswordList::sha1Hex(gbk),
                 QCryptographicHash::hash(u"密码"_s.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper());
    }

    void leakedListRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        // The status travels as an int, which QTest can carry and print without a metatype
        // declaration.
        const int notAList = int(LeakedPasswordList::Status::NotAList);
        QTest::newRow("empty file") << QByteArray() << notAList;
        QTest::newRow("words") << QByteArray("password\n123456\n") << notAList;
        QTest::newRow("short hashes") << QByteArray("5BAA61E4:3\n") << notAList;
        QTest::newRow("bad count") << QByteArray("5B471832015FA1C0345C6DCA049587F81D97175B:many\n") << notAList;
        // Each line is well formed by itself, so only their order can be the reason for refusal.
        QTest::newRow("out of order") << QByteArray("FFAA61E4C9B93F3F0682250B6CF8331B7EE68FD8:1\n"
                                                    "00AA61E4C9B93F3F0682250B6CF8331B7EE68FD8:1\n")
                                      << notAList;
        // The hyphen is a marker and not content: the test writes no file for it and opens a path
        // that does not exist.
        QTest::newRow("missing") << QByteArray("-") << int(LeakedPasswordList::Status::CannotOpen);
    }
    void leakedListRefused() {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QTemporaryDir dir;
        const QString path = content == "-" ? dir.filePath(u"none.txt"_s) : writeList(dir, u"list.txt"_s, content);
        LeakedPasswordList list;
        QCOMPARE(int(list.open(path)), status);
        // A refused list stays closed, and a lookup then gives -1, distinct from the 0 that means
        // looked up and not found.
        QVERIFY(!list.isOpen());
        QCOMPARE(list.timesSeen("password"), qint64(-1));
    }
};

// Needs no windows, only the core application object.
QTEST_GUILESS_MAIN(TestPasswordGenerator)
#include "TestPasswordGenerator.moc"
