/*
 * Converts a store header between its bytes and a Header, and ties that header to a key.
 * decodeHeader accepts formats 1 to 4, while encodeHeader writes format 4 alone. deriveKey turns a
 * password into a key using the header's cost and salt; computeKeyCheck then makes the value that
 * keyMatches compares, so a wrong key can be refused before the body is touched. The field checks
 * at the end keep definitions within the limits of the body layout.
 */
#include "vault/StoreHeader.h"

#include "vault/LittleEndian.h"

#include "text/Codepage.h"

#include <algorithm>
#include <cstring>

namespace StoreCodec {

namespace {

constexpr char kMagic[8] = {'V', 'L', 'K', 'S', 'T', 'O', 'R', '\x1a'};
constexpr quint16 kKdfArgon2id13 = 2;
// The extra element holds the literal's ending zero; the derivation reads just the first
// crypto_kdf_CONTEXTBYTES characters.
constexpr char kKeyCheckContext[crypto_kdf_CONTEXTBYTES + 1] = "VkStChk1";
constexpr qsizetype kMaxNameBytes = 16;
constexpr int kMaxWidth = 8192;
// With a 16-byte salt and a 24-byte nonce the sum is 64.
static_assert(kLegacyHeaderBytes == 8 + 2 + 2 + 4 + 8 + kSaltBytes + kNonceBytes);
static_assert(kFormat3HeaderBytes == kLegacyHeaderBytes + 8 + 8 + kKeyCheckBytes);

} // namespace

std::optional<Header> decodeHeader(QByteArrayView bytes) {
    // The size is tested first so that memcmp never reads past a short input. It covers format 1
    // only; a longer format cut short is left to ok() below.
    if (bytes.size() < kLegacyHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    FieldReader in(bytes.data() + sizeof kMagic, bytes.size() - qsizetype(sizeof kMagic));
    Header header;
    header.version = in.take<quint16>();
    if (header.version < 1 || header.version > 4 || in.take<quint16>() != kKdfArgon2id13)
        return std::nullopt;
    // Both branches take four bytes, two of 16 bits or one of 32, so the salt starts at byte 24 in
    // every format.
    if (header.version >= 3) {
        header.cost.opsLimit = in.take<quint16>();
        header.cost.lanes = in.take<quint16>();
    } else {
        header.cost.opsLimit = in.take<quint32>();
        header.cost.lanes = 1;
    }
    header.cost.memLimitBytes = in.take<quint64>();
    in.copyTo(header.salt);
    in.copyTo(header.nonce);
    if (header.version >= 2) {
        header.keyEpoch = in.take<quint64>();
        header.sealedBytes = in.take<quint64>();
        in.copyTo(header.keyCheck);
    }
    if (header.version >= 4)
        in.copyTo(header.replaced);
    if (!in.ok() || !header.cost.acceptable())
        return std::nullopt;
    return header;
}

QByteArray encodeHeader(const Header& header) {
    QByteArray bytes(kHeaderBytes, Qt::Uninitialized);
    char* out = putBytes(bytes.data(), kMagic, sizeof kMagic);
    // Written whatever header.version says, so a header decoded from an older format comes out as
    // format 4. The order of the fields below must match decodeHeader.
    out = put<quint16>(out, 4);
    out = put<quint16>(out, kKdfArgon2id13);
    out = put<quint16>(out, quint16(header.cost.opsLimit));
    out = put<quint16>(out, quint16(header.cost.lanes));
    out = put<quint64>(out, quint64(header.cost.memLimitBytes));
    out = putBytes(out, header.salt, sizeof header.salt);
    out = putBytes(out, header.nonce, sizeof header.nonce);
    out = put<quint64>(out, header.keyEpoch);
    out = put<quint64>(out, header.sealedBytes);
    out = putBytes(out, header.keyCheck, sizeof header.keyCheck);
    putBytes(out, header.replaced, sizeof header.replaced);
    return bytes;
}

QByteArray Header::replacedDigest() const {
    const bool none = std::all_of(std::begin(replaced), std::end(replaced), [](unsigned char b) { return b == 0; });
    return none ? QByteArray() : QByteArray(reinterpret_cast<const char*>(replaced), kReplacedBytes);
}

StoreStatus deriveKey(const SecretBytes& password, const Header& header, SecretBytes& key) {
    // Derived into a local, so key keeps its old value on every failure.
    SecretBytes derived{std::size_t(kKeyBytes)};
    switch (header.cost.derive(password, QByteArrayView(header.salt, kSaltBytes), derived).result) {
    case Argon2id::Result::Derived:
        break;
    case Argon2id::Result::NoMemory:
        return StoreStatus(StoreError::NoMemory, QStringLiteral("%1 MiB").arg(header.cost.memoryMiB()));
    case Argon2id::Result::NoThread:
        return StoreStatus(StoreError::NoThread, QStringLiteral("%1 lanes").arg(header.cost.lanes));
    case Argon2id::Result::OutOfBounds:
        return StoreStatus(StoreError::Io, QStringLiteral("the key derivation refused its input"));
    }
    key = std::move(derived);
    return {};
}

void computeKeyCheck(const SecretBytes& key, unsigned char (&check)[kKeyCheckBytes]) {
    // The check is a subkey, so storing it in the header does not give the key away. A different
    // subkey number or context would make keyMatches refuse existing stores of format 2 and later.
    crypto_kdf_derive_from_key(check, sizeof check, 1, kKeyCheckContext, key.data());
}

bool keyMatches(const Header& header, const SecretBytes& key) {
    // For format 1 a wrong key is noticed only when unseal compares the tag.
    if (header.version == 1)
        return true;
    unsigned char check[kKeyCheckBytes];
    computeKeyCheck(key, check);
    return sodium_memcmp(check, header.keyCheck, sizeof check) == 0;
}

bool sameFieldName(QByteArrayView a, QByteArrayView b) {
    // ASCII letters fold; the trail byte of a double-byte character is never folded.
    if (a.size() != b.size())
        return false;
    qsizetype pos = 0;
    while (pos < a.size()) {
        // Boundaries come from a alone; b shares them as long as everything before pos matched.
        const qsizetype len = Codepage::charLength(a, pos);
        if (len == 1) {
            if (Codepage::asciiUpper(a[pos]) != Codepage::asciiUpper(b[pos]))
                return false;
        } else if (a.sliced(pos, len) != b.sliced(pos, len)) {
            return false;
        }
        pos += len;
    }
    return true;
}

bool validDefinitions(const QList<FieldDefinition>& fields) {
    if (fields.isEmpty() || fields.size() > kMaxFields)
        return false;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldDefinition& f = fields[i];
        // The width limit also keeps each text's length within the 16 bits sealRecords writes for
        // it.
        if (f.name.isEmpty() || f.name.size() > kMaxNameBytes || f.type < 1 || f.type > 12 || f.width < 1 ||
            f.width > kMaxWidth)
            return false;
        // Comparing with earlier fields covers each pair once: at most 523,776 comparisons for
        // 1024 fields.
        for (qsizetype j = 0; j < i; ++j)
            if (sameFieldName(fields[j].name, f.name))
                return false;
    }
    return true;
}

} // namespace StoreCodec
