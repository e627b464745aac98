/*
 * Turns a login password and an entry key into two text fields and back again. Both directions run
 * one Argon2id derivation, whose output is split into a tag that checks the password and a key
 * that encrypts the entry key. Sealing writes the verifier text first, because the encryption
 * authenticates that text together with the account name and epoch. Opening parses both fields
 * strictly, derives again at the cost the record states, compares tags, and only then decrypts.
 * Failures come back as an empty optional, with the derivation's own result reported separately.
 */
#include "accounts/AccountRecord.h"

#include "vault/Sodium.h"

#include <QList>

#include <sodium.h>

namespace AccountRecord {

namespace {

constexpr qsizetype kSaltBytes = crypto_pwhash_SALTBYTES;
constexpr qsizetype kTagBytes = 32;
constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// Nonce, ciphertext and authentication tag lie in one buffer: 24 + 32 + 16 = 72 bytes, so 144 hex
// digits in the text.
constexpr qsizetype kSealedBytes = kNonceBytes + kEntryKeyBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The context goes into both subkeys, so changing it would make existing records impossible to
// open. The array has one byte more than libsodium reads, for the literal's terminating zero.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "VkAcct01";
constexpr char kVerifierPrefix[] = "argon2id";

bool isLowerHex(QByteArrayView text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::optional<QByteArray> fromHex(QByteArrayView text, qsizetype bytes) {
    // QByteArray::fromHex skips characters that are not hex digits, so the check has to come first
    // for the result to have exactly the size asked for. Capitals are refused too, which leaves
    // each value a single spelling.
    if (text.size() != 2 * bytes || !isLowerHex(text))
        return std::nullopt;
    return QByteArray::fromHex(text.toByteArray());
}

// A decimal without sign, blank or leading zero, as this program writes it.
std::optional<quint64> number(QByteArrayView text) {
    // The largest quint64, 18446744073709551615, has 20 digits. A 20-digit number above it passes
    // here and is caught by toULongLong below.
    if (text.isEmpty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// Memory is written in KiB and parse multiplies it back: 67108864 bytes become 65536. The division
// drops a remainder, so only whole KiB survive the round trip.
QByteArray verifierText(KdfCost cost, QByteArrayView salt, QByteArrayView tag) {
    return QByteArray(kVerifierPrefix) + '$' + QByteArray::number(cost.opsLimit) + '$' +
           QByteArray::number(cost.memLimitBytes / 1024ULL) + '$' + QByteArray::number(cost.lanes) + '$' +
           salt.toByteArray().toHex() + '$' + tag.toByteArray().toHex();
}

// The sealed key is bound to the account's name, its verifier and its epoch, so it cannot be moved to
// another record, nor to an older or newer generation of the same one.
QByteArray associatedData(QByteArrayView account, QByteArrayView verifier, const Parsed& parts) {
    // The zero byte marks where the name ends and the verifier begins. Of the parts only legacy
    // and epoch are read, so seal can pass a Parsed with nothing else filled in. A legacy record
    // and one stating epoch 0 give different data, so putting "0$" before an old sealed key makes
    // it fail to decrypt.
    QByteArray ad = account.toByteArray() + '\0' + verifier.toByteArray();
    if (!parts.legacy)
        ad += '\0' + QByteArray::number(parts.epoch);
    return ad;
}

// One Argon2id run gives both the verifier tag and the key that seals the entry key: two independent
// subkeys of its output, so a guess costs an attacker one run whichever of the two he attacks, and a login
// costs the user one run, not two.
struct DerivedKeys {
    QByteArray tag;
    SecretBytes sealKey;
};

std::optional<DerivedKeys> derive(const SecretBytes& password, KdfCost cost, QByteArrayView salt,
                                  Argon2id::Result* result = nullptr) {
    if (!sodiumReady())
        return std::nullopt;
    SecretBytes master(crypto_kdf_KEYBYTES);
    const KdfResult derived = cost.derive(password, salt, master);
    // Handed over before the failure check, so the caller learns why no keys came back. When
    // libsodium is not ready, the result keeps the value the caller gave it.
    if (result)
        *result = derived.result;
    if (!derived)
        return std::nullopt;
    DerivedKeys keys;
    keys.tag = QByteArray(kTagBytes, Qt::Uninitialized);
    keys.sealKey = SecretBytes(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    // Subkey 1 is the tag and subkey 2 the sealing key. The numbers are part of the stored format:
    // swapping them would lock out existing records.
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(keys.tag.data()), std::size_t(kTagBytes), 1,
                               kKdfContext, master.data());
    crypto_kdf_derive_from_key(keys.sealKey.data(), keys.sealKey.size(), 2, kKdfContext, master.data());
    return keys;
}

} // namespace

std::optional<Parsed> parse(const Credential& credential) {
    const QList<QByteArray> parts = credential.verifier.split('$');
    // Five parts: a record of one lane, written before lanes were stated.
    if ((parts.size() != 5 && parts.size() != 6) || parts[0] != kVerifierPrefix)
        return std::nullopt;
    // With lanes stated, salt and tag sit at positions 4 and 5, otherwise at 3 and 4.
    const bool statesLanes = parts.size() == 6;
    const auto ops = number(parts[1]);
    const auto memKiB = number(parts[2]);
    const auto lanes = statesLanes ? number(parts[3]) : std::optional<quint64>(1);
    // The memory figure is bounded before it is multiplied.
    if (!ops || !memKiB || !lanes || *memKiB > (quint64(1) << 40))
        return std::nullopt;
    Parsed p;
    p.cost = KdfCost{*ops, *memKiB * 1024ULL, *lanes};
    // The cost comes from the file, so it is checked here, before open spends time and memory on
    // it.
    if (!p.cost.acceptable())
        return std::nullopt;
    const auto salt = fromHex(parts[statesLanes ? 4 : 3], kSaltBytes);
    const auto tag = fromHex(parts[statesLanes ? 5 : 4], kTagBytes);
    if (!salt || !tag)
        return std::nullopt;
    p.salt = *salt;
    p.tag = *tag;

    // Only a view into the credential's own bytes, which outlive this call; fromHex makes the copy
    // that is kept.
    QByteArrayView keyText = credential.sealedKey;
    const qsizetype dollar = keyText.indexOf('$');
    if (dollar < 0) {
        p.legacy = true;
    } else {
        const auto epoch = number(keyText.first(dollar));
        if (!epoch)
            return std::nullopt;
        p.epoch = *epoch;
        keyText = keyText.sliced(dollar + 1);
    }
    const auto sealed = fromHex(keyText, kSealedBytes);
    if (!sealed)
        return std::nullopt;
    p.sealed = *sealed;
    return p;
}

// Refusals before the derivation leave the caller's derivation untouched. Each call draws a new
// salt and nonce, so sealing the same key twice gives different texts.
std::optional<Credential> seal(QByteArrayView account, const SecretBytes& password, const SecretBytes& entryKey,
                               quint64 epoch, KdfCost cost, Derivation* derivation) {
    if (!sodiumReady() || entryKey.size() != std::size_t(kEntryKeyBytes) || !cost.acceptable())
        return std::nullopt;
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    randombytes_buf(salt.data(), std::size_t(kSaltBytes));
    Derivation ran;
    ran.cost = cost;
    const auto keys = derive(password, cost, salt, &ran.result);
    if (derivation)
        *derivation = ran;
    if (!keys)
        return std::nullopt;
    Credential c;
    c.verifier = verifierText(cost, salt, keys->tag);
    Parsed parts;
    parts.epoch = epoch;
    // legacy is false by default, so what is sealed here is bound to its epoch, even epoch 0.
    const QByteArray ad = associatedData(account, c.verifier, parts);
    QByteArray sealed(kSealedBytes, Qt::Uninitialized);
    // The nonce fills the first 24 bytes and the ciphertext with its tag follows directly, the
    // layout open relies on.
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, std::size_t(kNonceBytes));
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceBytes, &sealedLength, entryKey.data(), entryKey.size(),
                                               reinterpret_cast<const unsigned char*>(ad.constData()),
                                               std::size_t(ad.size()), nullptr, nonce, keys->sealKey.data());
    c.sealedKey = QByteArray::number(epoch) + '$' + sealed.toHex();
    return c;
}

std::optional<SecretBytes> open(QByteArrayView account, const SecretBytes& password, const Credential& credential,
                                Derivation* derivation) {
    const auto parts = parse(credential);
    if (!parts)
        return std::nullopt;
    Derivation ran;
    ran.cost = parts->cost;
    const auto keys = derive(password, parts->cost, parts->salt, &ran.result);
    if (derivation)
        *derivation = ran;
    // The keys are tested first, since there is no tag to compare without them. Both tags are 32
    // bytes, parse having enforced the stored one's length, and sodium_memcmp takes the same time
    // wherever they differ.
    if (!keys || sodium_memcmp(keys->tag.constData(), parts->tag.constData(), std::size_t(kTagBytes)) != 0)
        return std::nullopt;
    // The verifier is used as stored, not rebuilt from its parts: verifierText always writes the
    // lanes, so a five-part verifier would come out as different bytes and decryption would fail.
    const QByteArray ad = associatedData(account, credential.verifier, *parts);
    const auto* nonce = reinterpret_cast<const unsigned char*>(parts->sealed.constData());
    SecretBytes entryKey(kEntryKeyBytes);
    unsigned long long length = 0;
    // Even with the right password this fails if the name, verifier or epoch differs from what was
    // sealed. The input is 72 - 24 = 48 bytes, which gives the 32 of the entry key.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(entryKey.data(), &length, nullptr, nonce + kNonceBytes,
                                                   std::size_t(parts->sealed.size() - kNonceBytes),
                                                   reinterpret_cast<const unsigned char*>(ad.constData()),
                                                   std::size_t(ad.size()), nonce, keys->sealKey.data()) != 0 ||
        length != entryKey.size())
        return std::nullopt;
    return entryKey;
}

} // namespace AccountRecord
