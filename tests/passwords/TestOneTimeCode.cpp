/*
 * Checks how one-time codes are found in an entry's notes and computed from them. Notes go to
 * find, which gives nothing, a usable secret with its settings, or an error text; a usable secret
 * then goes to code and secondsLeft together with a time. Times are passed in, so results do not
 * depend on the clock. The keyed hash beneath is tested apart, with keys the note-based rows do
 * not reach.
 */
#include "passwords/OneTimeCode.h"
#include "text/Codepage.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using OneTimeCode::Found;
using OneTimeCode::Hash;

// QTest can carry a type in a data column only once it is known to Qt's metatype system.
Q_DECLARE_METATYPE(OneTimeCode::Hash)
Q_DECLARE_METATYPE(OneTimeCode::Found::Kind)

namespace {

// Base32 holds five bits per character, so these 32 make 20 bytes, the length of a SHA-1 digest.
// The next seed's 52 characters before the padding make 32 bytes and the last one's 103 make 64,
// again the digest lengths. Two of them keep their padding, so the parser must accept it.
const QByteArray Sha1Seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const QByteArray Sha256Seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
const QByteArray Sha512Seed =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA=";

} // namespace

class TestOneTimeCode : public QObject {
    Q_OBJECT
private slots:
    // RFC 6238, appendix B: every time of its table with each of the three hashes, eight digits, 30 seconds;
    // each secret taken from the notes as an import writes them.
    void rfcTestVectors_data() {
        // The last time in the table is above 4294967295, so the column needs 64 bits.
        QTest::addColumn<QByteArray>("notes");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QByteArray>("expected");
        const struct {
            qint64 time;
            const char* sha1;
            const char* sha256;
            const char* sha512;
        } table[] = {
            {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
            {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
            {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"},
        };
        for (const auto& row : table) {
            // Gives neither hash nor period, so SHA-1 and 30 seconds have to come from the
            // defaults.
            QTest::addRow("SHA1 at %lld", row.time) << ("otpauth://totp/Example:alice?secret=" + Sha1Seed + "&digits=8")
                                                    << row.time << QByteArray(row.sha1);
            // The address stands between other lines in the code page, and the secret has to end
            // at the ampersand.
            QTest::addRow("SHA256 at %lld", row.time)
                << (cp(u"网址: https://example.com\n") + "TOTP: otpauth://totp/x?secret=" + Sha256Seed +
                    "&algorithm=SHA256&digits=8&period=30\n" + cp(u"Notes: 备用"))
                << row.time << QByteArray(row.sha256);
            // Hash name and secret are in lower case and the secret comes last, so neither case
            // nor order may matter.
            QTest::addRow("SHA512 at %lld", row.time)
                << ("otpauth://totp/x?algorithm=sha512&digits=8&secret=" + Sha512Seed.toLower()) << row.time
                << QByteArray(row.sha512);
        }
        // Fewer digits keep the right-hand end of the same number: 94287082 becomes 287082. In the
        // next row 07081804 becomes 081804, with its leading zero kept.
        QTest::newRow("a bare secret after the import's label, six digits")
            << ("Group: Root\nlogin_totp: " + Sha1Seed + "\n") << qint64(59) << QByteArray("287082");
        QTest::newRow("a bare secret in groups of four, wide colon")
            << (cp(u"TOTP：") + "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ") << qint64(1111111109)
            << QByteArray("081804");
        QTest::newRow("seven digits, a 60-second period")
            << ("otpauth://totp/x?secret=" + Sha1Seed + "&digits=7&period=60") << qint64(118)
            << QByteArray("4287082").right(7);
    }
    void rfcTestVectors() {
        QFETCH(QByteArray, notes);
        QFETCH(qint64, time);
        QFETCH(QByteArray, expected);
        QVERIFY(OneTimeCode::mentionsSecret(notes));
        const Found found = OneTimeCode::find(notes);
        QCOMPARE(found.kind, Found::Kind::Secret);
        // The row is recognised by the first word of its name, so renaming it there means changing
        // this test too.
        if (QByteArrayView(QTest::currentDataTag()).startsWith("seven")) {
            // The counter of second 118 at 60 seconds is that of second 59 at 30: the same HMAC, seven digits.
            QCOMPARE(found.secret.period, 60);
            QCOMPARE(OneTimeCode::code(found.secret, time), QByteArray("4287082"));
            // Second 118 is 58 seconds into its period of 60, which leaves 2.
            QCOMPARE(OneTimeCode::secondsLeft(found.secret, time), 2);
            return;
        }
        QCOMPARE(OneTimeCode::code(found.secret, time), expected);
        // The result runs from 1 to 30. Time 59 is 29 seconds into its period and leaves 1; a time
        // that divides evenly by 30 would give 30, not 0.
        QCOMPARE(OneTimeCode::secondsLeft(found.secret, time), int(30 - time % 30));
    }

    // What cannot give a code says why; notes without a secret hold none.
    void unusableSecrets_data() {
        QTest::addColumn<QByteArray>("notes");
        QTest::addColumn<Found::Kind>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("no secret") << cp(u"备用邮箱 a@b.c\n问题：小学") << Found::Kind::None << QString();
        QTest::newRow("empty") << QByteArray() << Found::Kind::None << QString();
        // Base32 uses the letters and the digits 2 to 7, so the 1 here and the 0 in the bare
        // secret further down are outside it.
        QTest::newRow("not of the base32 alphabet")
            << QByteArray("otpauth://totp/x?secret=GEZ1DGNBV") << Found::Kind::Malformed
            << u"备注中的动态码密钥不是有效的 Base32 文字，无法生成动态码。"_s;
        // A missing secret gets the same message as an unreadable one.
        QTest::newRow("no secret in the address") << QByteArray("otpauth://totp/x?digits=6") << Found::Kind::Malformed
                                                  << u"备注中的动态码密钥不是有效的 Base32 文字，无法生成动态码。"_s;
        QTest::newRow("a bare secret with a wrong character")
            << QByteArray("TOTP: GEZDGNBV0Y3TQOJQ") << Found::Kind::Malformed
            << u"备注中的动态码密钥不是有效的 Base32 文字，无法生成动态码。"_s;
        // Nine and, in the next row, five lie just outside the accepted range of 6 to 8 on either
        // side.
        QTest::newRow("nine digits") << ("otpauth://totp/x?digits=9&secret=" + Sha1Seed) << Found::Kind::Malformed
                                     << u"备注中的动态码位数须为 6 到 8 位。"_s;
        QTest::newRow("five digits") << ("otpauth://totp/x?digits=5&secret=" + Sha1Seed) << Found::Kind::Malformed
                                     << u"备注中的动态码位数须为 6 到 8 位。"_s;
        QTest::newRow("period zero") << ("otpauth://totp/x?period=0&secret=" + Sha1Seed) << Found::Kind::Malformed
                                     << u"备注中的动态码周期须为至少 1 秒的整数。"_s;
        // The message repeats the hash name as the notes give it.
        QTest::newRow("another hash") << ("otpauth://totp/x?algorithm=MD5&secret=" + Sha1Seed) << Found::Kind::Malformed
                                      << u"备注中的动态码算法“MD5”不受支持（可用 SHA1、SHA256、SHA512）。"_s;
        QTest::newRow("a counter-based code")
            << ("otpauth://hotp/x?counter=1&secret=" + Sha1Seed) << Found::Kind::Malformed
            << u"备注中的动态码地址不是 otpauth://totp/ 形式，无法生成动态码。"_s;
    }
    void unusableSecrets() {
        QFETCH(QByteArray, notes);
        QFETCH(Found::Kind, kind);
        QFETCH(QString, error);
        const Found found = OneTimeCode::find(notes);
        QCOMPARE(found.kind, kind);
        QCOMPARE(found.error, error);
        // Notes with an unusable secret still count as mentioning one; only those of kind None do
        // not.
        QCOMPARE(OneTimeCode::mentionsSecret(notes), kind != Found::Kind::None);
    }

    // HMAC with a key longer than a block (RFC 4231 case 6, and its SHA-1 counterpart of RFC 2202 case 6).
    void hmacOfLongKeys() {
        // SHA-256 and SHA-1 both work in blocks of 64 bytes. HMAC replaces a longer key by its
        // digest, a step that keys of 131 and 80 bytes take and the seeds of the code tests do
        // not.
        const QByteArray key(131, char(0xaa));
        const QByteArray message = "Test Using Larger Than Block-Size Key - Hash Key First";
        QCOMPARE(OneTimeCode::hmac(Hash::Sha256, key, message).toHex(),
                 QByteArray("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"));
        QCOMPARE(OneTimeCode::hmac(Hash::Sha1, QByteArray(80, char(0xaa)), message).toHex(),
                 QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112"));
    }
};

// Needs no windows, so it runs without a display.
QTEST_GUILESS_MAIN(TestOneTimeCode)
#include "TestOneTimeCode.moc"
