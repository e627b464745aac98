#include "accounts/AccountStore.h"

#include "BuildSettings.h"
#include "platform/Codepage.h"
#include "platform/RunDirectory.h"

#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <optional>

namespace {

constexpr int nameField = 0;
constexpr int verifierField = 1;
constexpr int sealedKeyField = 2;

constexpr qsizetype saltBytes = crypto_pwhash_SALTBYTES;
constexpr qsizetype tagBytes = 32;
constexpr qsizetype nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr char kdfContext[crypto_kdf_CONTEXTBYTES + 1] = "VkAcct01";
constexpr char verifierPrefix[] = "argon2id";

// A crafted store must not make a login allocate or spin without bound.
constexpr unsigned long long maxOpsLimit = 64;
constexpr unsigned long long maxMemLimitKiB = 1024ULL * 1024ULL;

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

SecretBytes storePassword() {
    return SecretBytes(QByteArrayView(BuildSettings::accountStorePassword));
}

// The store's own password is compiled into the program, so stretching it protects nothing; what needs
// protecting inside is sealed under the login password's Argon2id.
KdfCost storeCost() {
    return KdfCost::minimal();
}

// The parts of the "密码" field: argon2id$ops$memKiB$salt$tag (salt and tag in hex).
struct Verifier {
    unsigned long long opsLimit = 0;
    unsigned long long memLimitKiB = 0;
    QByteArray salt;
    QByteArray tag;

    QByteArray text() const {
        return QByteArray(verifierPrefix) + '$' + QByteArray::number(opsLimit) + '$' + QByteArray::number(memLimitKiB) +
               '$' + salt.toHex() + '$' + tag.toHex();
    }
};

bool isLowerHex(QByteArrayView text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::optional<QByteArray> fromHex(QByteArrayView text, qsizetype bytes) {
    if (text.size() != 2 * bytes || !isLowerHex(text))
        return std::nullopt;
    return QByteArray::fromHex(text.toByteArray());
}

std::optional<Verifier> parseVerifier(QByteArrayView text) {
    const QList<QByteArray> parts = text.toByteArray().split('$');
    if (parts.size() != 5 || parts[0] != verifierPrefix)
        return std::nullopt;
    Verifier v;
    bool opsOk = false, memOk = false;
    v.opsLimit = parts[1].toULongLong(&opsOk);
    v.memLimitKiB = parts[2].toULongLong(&memOk);
    if (!opsOk || !memOk || v.opsLimit < crypto_pwhash_OPSLIMIT_MIN || v.opsLimit > maxOpsLimit ||
        v.memLimitKiB * 1024ULL < crypto_pwhash_MEMLIMIT_MIN || v.memLimitKiB > maxMemLimitKiB)
        return std::nullopt;
    const auto salt = fromHex(parts[3], saltBytes);
    const auto tag = fromHex(parts[4], tagBytes);
    if (!salt || !tag)
        return std::nullopt;
    v.salt = *salt;
    v.tag = *tag;
    return v;
}

// One Argon2id run gives both the verifier tag and the key that seals the entry key: two independent
// subkeys of its output, so a guess costs an attacker one run whichever of the two he attacks, and a login
// costs the user one run, not two.
struct DerivedKeys {
    QByteArray tag;
    SecretBytes sealKey;
};

std::optional<DerivedKeys> derive(const SecretBytes& password, const Verifier& v) {
    if (!sodiumReady())
        return std::nullopt;
    SecretBytes master(crypto_kdf_KEYBYTES);
    if (crypto_pwhash(master.data(), master.size(), reinterpret_cast<const char*>(password.data()), password.size(),
                      reinterpret_cast<const unsigned char*>(v.salt.constData()), v.opsLimit,
                      size_t(v.memLimitKiB * 1024ULL), crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    DerivedKeys keys;
    keys.tag = QByteArray(tagBytes, Qt::Uninitialized);
    keys.sealKey = SecretBytes(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(keys.tag.data()), size_t(tagBytes), 1, kdfContext,
                               master.data());
    crypto_kdf_derive_from_key(keys.sealKey.data(), keys.sealKey.size(), 2, kdfContext, master.data());
    return keys;
}

// The sealed key is bound to the account's name and verifier, so it cannot be moved to another record.
QByteArray associatedData(QByteArrayView account, QByteArrayView verifierText) {
    return account.toByteArray() + '\0' + verifierText.toByteArray();
}

struct Credential {
    QByteArray verifier;  // "密码"
    QByteArray sealedKey; // "密钥": nonce and ciphertext, in hex
};

std::optional<Credential> seal(QByteArrayView account, const SecretBytes& password, const SecretBytes& entryKey) {
    if (!sodiumReady() || entryKey.size() != size_t(AccountStore::entryKeyBytes))
        return std::nullopt;
    const KdfCost cost = KdfCost::defaultCost();
    Verifier v;
    v.opsLimit = cost.opsLimit;
    v.memLimitKiB = cost.memLimitBytes / 1024ULL;
    v.salt = QByteArray(saltBytes, Qt::Uninitialized);
    randombytes_buf(v.salt.data(), size_t(saltBytes));
    const auto keys = derive(password, v);
    if (!keys)
        return std::nullopt;
    v.tag = keys->tag;
    Credential c;
    c.verifier = v.text();
    const QByteArray ad = associatedData(account, c.verifier);
    QByteArray sealed(nonceBytes + qsizetype(entryKey.size()) + crypto_aead_xchacha20poly1305_ietf_ABYTES,
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, size_t(nonceBytes));
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + nonceBytes, &sealedLength, entryKey.data(), entryKey.size(),
                                               reinterpret_cast<const unsigned char*>(ad.constData()),
                                               size_t(ad.size()), nullptr, nonce, keys->sealKey.data());
    c.sealedKey = sealed.toHex();
    return c;
}

// The entry key when the password is the account's, nothing otherwise.
std::optional<SecretBytes> open(QByteArrayView account, const SecretBytes& password, const Credential& c) {
    const auto v = parseVerifier(c.verifier);
    if (!v)
        return std::nullopt;
    const auto sealed =
        fromHex(c.sealedKey, nonceBytes + AccountStore::entryKeyBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    if (!sealed)
        return std::nullopt;
    const auto keys = derive(password, *v);
    if (!keys || sodium_memcmp(keys->tag.constData(), v->tag.constData(), size_t(tagBytes)) != 0)
        return std::nullopt;
    const QByteArray ad = associatedData(account, c.verifier);
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed->constData());
    SecretBytes entryKey(AccountStore::entryKeyBytes);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(entryKey.data(), &length, nullptr, nonce + nonceBytes,
                                                   size_t(sealed->size() - nonceBytes),
                                                   reinterpret_cast<const unsigned char*>(ad.constData()),
                                                   size_t(ad.size()), nonce, keys->sealKey.data()) != 0 ||
        length != entryKey.size())
        return std::nullopt;
    return entryKey;
}

QByteArray fieldAt(const QList<QByteArray>& record, int index) {
    return record.value(index);
}

Credential credentialOf(const QList<QByteArray>& record) {
    return Credential{fieldAt(record, verifierField), fieldAt(record, sealedKeyField)};
}

// Builds a store under a temporary name and moves it into place, so the final name never holds a store
// without its password, and an existing file is never replaced.
bool createSealed(const QString& path, const QList<FieldDefinition>& definitions, const SecretBytes& password,
                  KdfCost cost) {
    const QString building = path + QStringLiteral(".new");
    QFile::remove(building);
    RecordStore store;
    const bool built = store.createStore(building, definitions) && store.openStore(building, SecretBytes()) &&
                       store.setStorePassword(password, cost) && store.closeStore(building);
    if (!built || !QFile::rename(building, path)) {
        QFile::remove(building);
        return false;
    }
    return true;
}

} // namespace

namespace AccountStore {

QString path() {
    return RunDirectory::filePath(QStringLiteral("DL.edb"));
}

QList<FieldDefinition> fieldDefinitions() {
    return {
        FieldDefinition{cp(u"账户"), 10, 20},
        FieldDefinition{cp(u"密码"), 10, 128},
        FieldDefinition{cp(u"密钥"), 10, 256},
    };
}

QString firstRunNotice() {
    return QStringLiteral("请注意！！请解压到一个单独文件夹使用，以方便建立读取数据库！！");
}

Ensured ensureAccountStore() {
    if (QFileInfo::exists(path()))
        return Ensured::Existed;
    return createSealed(path(), fieldDefinitions(), storePassword(), storeCost()) ? Ensured::Created
                                                                                  : Ensured::CouldNotCreate;
}

int matchCredentials(const QByteArray& account, const SecretBytes& password, const MatchAction& action) {
    QList<SecretBytes> keys;
    {
        RecordStore store;
        if (!store.openStore(path(), storePassword()))
            return 0;
        const int n = store.recordCount();
        for (int i = 1; i <= n; ++i) {
            const QList<QByteArray> record = store.record(i);
            if (fieldAt(record, nameField) != account)
                continue;
            if (auto key = open(account, password, credentialOf(record)))
                keys.append(std::move(*key));
        }
        store.closeStore(path());
    }
    // The store is closed before the actions run: they show messages and load windows.
    for (const SecretBytes& key : std::as_const(keys))
        action(key);
    return int(keys.size());
}

bool accountExists(const QByteArray& name) {
    RecordStore store;
    if (!store.openStore(path(), storePassword()))
        return false;
    bool found = false;
    const int n = store.recordCount();
    for (int i = 1; i <= n && !found; ++i)
        found = fieldAt(store.record(i), nameField) == name;
    store.closeStore(path());
    return found;
}

bool entryStoreNameTaken(const QString& entryStorePath) {
    // The file system's own lookup is the judge: where it ignores letter case, "bobdata.edb" finds
    // "Bobdata.edb"; where it does not, the two are separate files and Bob and bob each keep their own.
    return QFileInfo::exists(entryStorePath);
}

bool addAccount(const QByteArray& name, const SecretBytes& password, SecretBytes* entryKey) {
    if (name.isEmpty() || name.size() > fieldDefinitions().at(nameField).width || !sodiumReady())
        return false;
    SecretBytes key(entryKeyBytes);
    randombytes_buf(key.data(), key.size());
    const auto credential = seal(name, password, key);
    if (!credential)
        return false;
    RecordStore store;
    if (!store.openStore(path(), storePassword()))
        return false;
    const int n = store.recordCount();
    for (int i = 1; i <= n; ++i)
        if (fieldAt(store.record(i), nameField) == name)
            return false; // the store is dropped unwritten
    const auto defs = fieldDefinitions();
    if (!store.appendBlankRecord() || !store.writeField(defs[nameField].name, name) ||
        !store.writeField(defs[verifierField].name, credential->verifier) ||
        !store.writeField(defs[sealedKeyField].name, credential->sealedKey) || !store.closeStore(path()))
        return false;
    if (entryKey)
        *entryKey = std::move(key);
    return true;
}

bool verifyPassword(const QByteArray& account, const SecretBytes& password, SecretBytes* entryKey) {
    RecordStore store;
    if (!store.openStore(path(), storePassword()))
        return false;
    std::optional<SecretBytes> key;
    const int n = store.recordCount();
    for (int i = 1; i <= n && !key; ++i) {
        const QList<QByteArray> record = store.record(i);
        if (fieldAt(record, nameField) == account)
            key = open(account, password, credentialOf(record));
    }
    store.closeStore(path());
    if (key && entryKey)
        *entryKey = std::move(*key);
    return key.has_value();
}

Updated updatePassword(const QByteArray& account, const SecretBytes& oldPassword, const SecretBytes& newPassword) {
    RecordStore store;
    if (!store.openStore(path(), storePassword()))
        return Updated::WriteFailed;
    const int n = store.recordCount();
    for (int i = 1; i <= n; ++i) {
        const QList<QByteArray> record = store.record(i);
        if (fieldAt(record, nameField) != account)
            continue;
        const auto key = open(account, oldPassword, credentialOf(record));
        if (!key)
            continue;
        const auto credential = seal(account, newPassword, *key);
        if (!credential)
            return Updated::WriteFailed;
        for (int j = 1; j < i; ++j)
            store.skip();
        const auto defs = fieldDefinitions();
        if (!store.writeField(defs[verifierField].name, credential->verifier) ||
            !store.writeField(defs[sealedKeyField].name, credential->sealedKey) || !store.closeStore(path()))
            return Updated::WriteFailed;
        return Updated::Yes;
    }
    store.closeStore(path());
    return Updated::NotFound;
}

} // namespace AccountStore
