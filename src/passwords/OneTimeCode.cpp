/*
 * Finds a one-time-code secret in notes and computes the code for a given moment. find picks the
 * address or labelled value, and fromUri or decodeBase32 turns it into a Secret or a Malformed
 * result with a message for the user. code then turns time into a counter, signs it through hmac
 * and cuts the digits out of the result. Nothing is kept between calls, and the time is passed in,
 * so the same secret and moment give the same code.
 */
#include "passwords/OneTimeCode.h"

#include "entries/CodeInNotes.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace OneTimeCode {

namespace {

QCryptographicHash::Algorithm algorithmOf(Hash hash) {
    switch (hash) {
    case Hash::Sha256:
        return QCryptographicHash::Sha256;
    case Hash::Sha512:
        return QCryptographicHash::Sha512;
    case Hash::Sha1:
        break;
    }
    return QCryptographicHash::Sha1;
}

Found malformed(const QString& why) {
    Found f;
    f.kind = Found::Kind::Malformed;
    f.error = why;
    return f;
}

// Key and algorithm are settled first, then digits and period. A missing algorithm, digits or
// period keeps the default of Secret, while one that is present but unusable makes the whole
// address malformed, because a guessed setting would yield wrong codes.
Found fromUri(QByteArrayView uri) {
    const QUrl url(QString::fromUtf8(uri));
    if (!url.isValid() || url.scheme() != u"otpauth"_s || url.host().compare(u"totp"_s, Qt::CaseInsensitive) != 0)
        return malformed(u"备注中的动态码地址不是 otpauth://totp/ 形式，无法生成动态码。"_s);
    const QUrlQuery query(url);
    Found f;
    f.kind = Found::Kind::Secret;
    std::optional<SecretBytes> key = decodeBase32(query.queryItemValue(u"secret"_s, QUrl::FullyDecoded).toLatin1());
    if (!key)
        return malformed(u"备注中的动态码密钥不是有效的 Base32 文字，无法生成动态码。"_s);
    f.secret.key = std::move(*key);
    const QString algorithm = query.queryItemValue(u"algorithm"_s).toUpper();
    if (algorithm.isEmpty() || algorithm == u"SHA1"_s)
        f.secret.hash = Hash::Sha1;
    else if (algorithm == u"SHA256"_s)
        f.secret.hash = Hash::Sha256;
    else if (algorithm == u"SHA512"_s)
        f.secret.hash = Hash::Sha512;
    else
        return malformed(u"备注中的动态码算法“%1”不受支持（可用 SHA1、SHA256、SHA512）。"_s.arg(algorithm));
    bool ok = true;
    if (query.hasQueryItem(u"digits"_s)) {
        f.secret.digits = query.queryItemValue(u"digits"_s).toInt(&ok);
        if (!ok || f.secret.digits < 6 || f.secret.digits > 8)
            return malformed(u"备注中的动态码位数须为 6 到 8 位。"_s);
    }
    if (query.hasQueryItem(u"period"_s)) {
        f.secret.period = query.queryItemValue(u"period"_s).toInt(&ok);
        if (!ok || f.secret.period < 1)
            return malformed(u"备注中的动态码周期须为至少 1 秒的整数。"_s);
    }
    return f;
}

} // namespace

// Each character carries 5 bits, and a byte is taken out whenever 8 have gathered. For "MZXW6", M
// is 12 and Z is 25: the buffer is 12 * 32 + 25 = 409 with 10 bits, which gives 409 >> 2 = 102,
// "f", and leaves 2 bits. The whole decodes to "foo".
std::optional<SecretBytes> decodeBase32(QByteArrayView text) {
    QByteArray clean;
    clean.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '-')
            continue;
        clean += c;
    }
    // Padding counts only at the end; a "=" between other characters fails below as outside the
    // alphabet.
    while (clean.endsWith('='))
        clean.chop(1);
    if (clean.isEmpty())
        return std::nullopt;
    // Rounded down: 5 characters hold 25 bits, so 3 bytes, and the odd bit left over is dropped.
    SecretBytes out(std::size_t(clean.size() * 5 / 8));
    quint32 buffer = 0;
    int bits = 0;
    std::size_t at = 0;
    for (const char c : std::as_const(clean)) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a';
        else if (c >= '2' && c <= '7')
            value = c - '2' + 26;
        if (value < 0) {
            wipe(clean);
            return std::nullopt;
        }
        // Old bits may fall off the top of the buffer: bits tells how many low ones are still
        // unread, never more than 12 here.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            if (at < out.size())
                out.data()[at++] = static_cast<unsigned char>((buffer >> bits) & 0xff);
        }
    }
    buffer = 0;
    wipe(clean);
    // A single character has only 5 bits and makes no byte, so it counts as no key.
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

bool mentionsSecret(QByteArrayView notes) {
    return !CodeInNotes::addressIn(notes).isEmpty() || !CodeInNotes::labelledSecret(notes).isEmpty();
}

// An address wins over a labelled secret, wherever each stands in the notes.
Found find(QByteArrayView notes) {
    if (const QByteArrayView uri = CodeInNotes::addressIn(notes); !uri.isEmpty())
        return fromUri(uri);
    const QByteArrayView bare = CodeInNotes::labelledSecret(notes);
    if (bare.isEmpty())
        return {};
    // A labelled value can be an address itself; as base32 it would fail on the colon and give the
    // wrong message.
    if (bare.startsWith("otpauth:"))
        return fromUri(bare);
    std::optional<SecretBytes> key = decodeBase32(bare);
    if (!key)
        return malformed(u"备注中的动态码密钥不是有效的 Base32 文字，无法生成动态码。"_s);
    Found f;
    f.kind = Found::Kind::Secret;
    f.secret.key = std::move(*key);
    return f;
}

QByteArray hmac(Hash hash, QByteArrayView key, QByteArrayView message) {
    // Qt's code keeps a copy of the key, padded to a block, while it lives; the freed-memory scrubbing wipes
    // that when it goes. The copy handed to it here is wiped once it is the only holder again.
    QByteArray keyCopy = key.toByteArray();
    QByteArray mac;
    {
        QMessageAuthenticationCode authentication(algorithmOf(hash), keyCopy);
        authentication.addData(message.data(), message.size());
        mac = authentication.result();
    }
    wipe(keyCopy);
    return mac;
}

QByteArray code(const Secret& secret, qint64 unixSeconds) {
    // A period below 1 is raised to 1, so the division cannot fail. With a period of 30, second 59
    // gives counter 1 and second 60 gives counter 2; times before 1970 count as 0.
    const qint64 period = std::max(secret.period, 1);
    const quint64 counter = quint64(std::max<qint64>(unixSeconds, 0) / period);
    unsigned char message[8];
    qToBigEndian(counter, message);
    QByteArray mac =
        hmac(secret.hash, secret.key.view(), QByteArrayView(reinterpret_cast<const char*>(message), sizeof message));
    // The low four bits of the last byte choose where to read, 0 to 15. The four bytes read from
    // there end at index 18 at most, within the 20 bytes of SHA-1, the shortest of the hashes.
    const int offset = mac.at(mac.size() - 1) & 0x0f;
    // The top bit is masked off, leaving a 31-bit number that reads the same signed or unsigned.
    const quint32 binary = (quint32(quint8(mac[offset])) & 0x7f) << 24 | quint32(quint8(mac[offset + 1])) << 16 |
                           quint32(quint8(mac[offset + 2])) << 8 | quint32(quint8(mac[offset + 3]));
    wipe(mac);
    quint32 modulo = 1;
    for (int i = 0; i < secret.digits; ++i)
        modulo *= 10;
    // With 6 digits modulo is 1000000, so 1234000042 leaves 42 and is shown as "000042". The
    // largest allowed, 8 digits, still fits modulo in 32 bits.
    return QByteArray::number(binary % modulo).rightJustified(secret.digits, '0');
}

// Uses the same limits on period and time as code, so both change together. With a period of 30,
// second 59 has 1 left and second 60 has 30; the result is never 0.
int secondsLeft(const Secret& secret, qint64 unixSeconds) {
    const qint64 period = std::max(secret.period, 1);
    return int(period - std::max<qint64>(unixSeconds, 0) % period);
}

} // namespace OneTimeCode
