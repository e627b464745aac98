#pragma once

#include "vault/SecretBytes.h"

#include <QByteArray>

#include <optional>

// Bytes kept in ordinary memory only as ciphertext: sealed with XChaCha20-Poly1305 under a fresh random key,
// and that key itself sealed under a key the holder keeps elsewhere (an account's entry key). Without the
// wrapping key nothing here reads as the plain bytes; the fresh key never leaves guarded memory unsealed.
class SealedSecret {
public:
    // Nothing when the wrapping key is empty or the random source fails; the plain bytes are not kept.
    static std::optional<SealedSecret> seal(const SecretBytes& plain, const SecretBytes& wrappingKey);

    // The plain bytes again, or nothing when the key is not the one it was sealed under or the ciphertext
    // was altered.
    std::optional<SecretBytes> open(const SecretBytes& wrappingKey) const;

private:
    QByteArray m_wrappedKey; // nonce, then the fresh key sealed under the wrapping key
    QByteArray m_sealed;     // nonce, then the plain bytes sealed under the fresh key
};
