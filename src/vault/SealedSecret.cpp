#include "vault/SealedSecret.h"

#include "vault/Sodium.h"

#include <sodium.h>

namespace {

constexpr std::size_t keyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr char keyContext[] = "velkaro sealed secret key";

const unsigned char* bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

// nonce || ciphertext of plain under key, with the associated data given.
QByteArray sealWith(const unsigned char* plain, std::size_t size, const unsigned char* key, const QByteArray& ad) {
    QByteArray out(qsizetype(nonceBytes + size + tagBytes), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, nonceBytes);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + nonceBytes, &length, plain, size, bytes(ad),
                                               std::size_t(ad.size()), nullptr, nonce, key);
    return out;
}

std::optional<SecretBytes> openWith(const QByteArray& sealed, const unsigned char* key, const QByteArray& ad) {
    if (std::size_t(sealed.size()) < nonceBytes + tagBytes)
        return std::nullopt;
    SecretBytes plain(std::size_t(sealed.size()) - nonceBytes - tagBytes);
    // A secret of no bytes has no buffer to write to; libsodium still checks the tag into a scratch byte.
    unsigned char empty = 0;
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.isEmpty() ? &empty : plain.data(), &length, nullptr,
                                                   bytes(sealed) + nonceBytes, std::size_t(sealed.size()) - nonceBytes,
                                                   bytes(ad), std::size_t(ad.size()), bytes(sealed), key) != 0)
        return std::nullopt;
    return plain;
}

} // namespace

std::optional<SealedSecret> SealedSecret::seal(const SecretBytes& plain, const SecretBytes& wrappingKey) {
    if (!sodiumReady() || wrappingKey.size() != keyBytes)
        return std::nullopt;
    SecretBytes fresh(keyBytes);
    crypto_aead_xchacha20poly1305_ietf_keygen(fresh.data());
    SealedSecret result;
    const unsigned char none = 0;
    result.m_wrappedKey = sealWith(fresh.data(), fresh.size(), wrappingKey.data(), QByteArray(keyContext));
    // The body is bound to the key that opens it, so a body and a key from two seals do not pair up.
    result.m_sealed = sealWith(plain.isEmpty() ? &none : plain.data(), plain.size(), fresh.data(), result.m_wrappedKey);
    return result;
}

std::optional<SecretBytes> SealedSecret::open(const SecretBytes& wrappingKey) const {
    if (wrappingKey.size() != keyBytes)
        return std::nullopt;
    const std::optional<SecretBytes> fresh = openWith(m_wrappedKey, wrappingKey.data(), QByteArray(keyContext));
    if (!fresh || fresh->size() != keyBytes)
        return std::nullopt;
    return openWith(m_sealed, fresh->data(), m_wrappedKey);
}
