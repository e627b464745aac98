#pragma once

#include "vault/KdfCost.h"
#include "vault/SecretBytes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The credential of one account record in "DL.edb", as its two text fields hold it (layout in
// docs/store-format.md):
//   "密码": argon2id$<passes>$<memory KiB>$<lanes>$<salt hex>$<tag hex>, a verifier of the login password
//           (without the lanes, as written before they were stated: one lane);
//   "密钥": <key epoch>$<nonce and sealed entry key, hex>, the account's entry key sealed under a key from
//           the same Argon2id run and bound to the name, the verifier and the epoch.
// A record written before key epochs existed holds the hex alone (epoch 0, bound to name and verifier).
namespace AccountRecord {

inline constexpr int kEntryKeyBytes = 32;

struct Credential {
    QByteArray verifier;  // "密码"
    QByteArray sealedKey; // "密钥"
};

// The parts of a credential, checked for form and for an acceptable cost; nothing when malformed.
struct Parsed {
    KdfCost cost;
    QByteArray salt;
    QByteArray tag;
    quint64 epoch = 0;
    bool legacy = false; // no epoch in the text
    QByteArray sealed;   // nonce, sealed key and its tag
};
std::optional<Parsed> parse(const Credential& credential);

// Why seal or open gave nothing when the password was never tried: the derivation's result (Derived when it ran, or the
// record did not parse) and the cost it was asked for.
struct Derivation {
    Argon2id::Result result = Argon2id::Result::Derived;
    KdfCost cost;
};

// A new credential for the account: a fresh salt at the given cost, the entry key sealed under the password.
// Nothing when the derivation could not run (derivation, when given, says why) or the key has the wrong size.
std::optional<Credential> seal(QByteArrayView account, const SecretBytes& password, const SecretBytes& entryKey,
                               quint64 epoch, KdfCost cost, Derivation* derivation = nullptr);

// The entry key when the password is the account's, nothing otherwise (one Argon2id run). A derivation that
// could not run (no memory, no thread) is told in derivation, so that it is not taken for a wrong password.
std::optional<SecretBytes> open(QByteArrayView account, const SecretBytes& password, const Credential& credential,
                                Derivation* derivation = nullptr);

} // namespace AccountRecord
