#pragma once

#include "vault/KdfCost.h"
#include "vault/SecretBytes.h"
#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <sodium.h>

#include <optional>

// The start of a store file: its header with the key derivation's cost, and the check value that tells a key
// from another without opening the body; and the field definitions every body begins with. The layout is
// described in docs/store-format.md; every change to it goes there too.

// One field of a store: name (at most 16 bytes, unique whatever the case), type code (1..12; 10 is text)
// and width in bytes (1..8192).
struct FieldDefinition {
    QByteArray name;
    int type = 0;
    int width = 20;
};

namespace StoreCodec {

inline constexpr qsizetype kSaltBytes = crypto_pwhash_SALTBYTES;
inline constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
inline constexpr qsizetype kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
inline constexpr qsizetype kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
inline constexpr qsizetype kKeyCheckBytes = 16;
inline constexpr qsizetype kLegacyHeaderBytes = 64;                             // format 1
inline constexpr qsizetype kFormat3HeaderBytes = 96;                            // formats 2 and 3
inline constexpr qsizetype kReplacedBytes = 64;                                 // a DiskState digest
inline constexpr qsizetype kHeaderBytes = kFormat3HeaderBytes + kReplacedBytes; // format 4, the one written
inline constexpr qsizetype kMaxHeaderBytes = kHeaderBytes;
// Cell offsets are 32-bit.
inline constexpr qint64 kMaxBodyBytes = qint64(1) << 30;
inline constexpr int kMaxFields = 1024;

struct Header {
    int version = 4;
    KdfCost cost;
    unsigned char salt[kSaltBytes] = {};
    unsigned char nonce[kNonceBytes] = {};
    // Set by the store's owner and authenticated with the body: which key generation sealed it.
    quint64 keyEpoch = 0;
    // Formats 2 and 3: the length of what follows the header (sealed body and tag), and a check value of the key,
    // so a writer can tell its own store from another without opening the body.
    quint64 sealedBytes = 0;
    unsigned char keyCheck[kKeyCheckBytes] = {};
    // Format 4: the digest (DiskState) of the file this one replaced when it was written, all zeros when none
    // stood there or the file is older. It lets two copies that went apart find the state they share.
    unsigned char replaced[kReplacedBytes] = {};

    qsizetype size() const {
        return version == 1 ? kLegacyHeaderBytes : version < 4 ? kFormat3HeaderBytes : kHeaderBytes;
    }
    // The replaced file's digest; empty when none is recorded.
    QByteArray replacedDigest() const;
};

// The header at the start of bytes; nothing when the bytes are not a store header of a known format with
// an acceptable cost.
std::optional<Header> decodeHeader(QByteArrayView bytes);
QByteArray encodeHeader(const Header& header);

// The store key from its password, at the header's cost and salt (Io when Argon2id gets no memory).
StoreStatus deriveKey(const SecretBytes& password, const Header& header, SecretBytes& key);
void computeKeyCheck(const SecretBytes& key, unsigned char (&check)[kKeyCheckBytes]);
// True when the header was written under this key (always for format 1, which has no check value).
bool keyMatches(const Header& header, const SecretBytes& key);

bool sameFieldName(QByteArrayView a, QByteArrayView b);
bool validDefinitions(const QList<FieldDefinition>& fields);

} // namespace StoreCodec
