#pragma once

#include "platform/RecordStore.h"
#include "platform/SecretBytes.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The local accounts: the file "DL.edb" in the run directory, one record per account in registration order.
// No login password is kept: "密码" holds an Argon2id verifier of it, and "密钥" the account's random entry
// key sealed under a key from the same Argon2id run, so the entry store opens only after a login. Every
// operation opens the store and closes it again before returning.
namespace AccountStore {

inline constexpr int entryKeyBytes = 32;

QString path();
QList<FieldDefinition> fieldDefinitions();
// Shown once, when the store had to be made.
QString firstRunNotice();

enum class Ensured {
    Existed,       // nothing to do
    Created,       // the empty store was made
    CouldNotCreate // e.g. a read-only folder; the next start tries again
};
// Makes the empty store when its file is missing; never leaves a half-made file behind.
Ensured ensureAccountStore();

// Runs action once for every record whose name equals account byte for byte and whose verifier accepts
// password, with that record's unwrapped entry key; every record is visited. The actions run after the
// store is closed again. Returns the number of matches.
using MatchAction = std::function<void(const SecretBytes& entryKey)>;
int matchCredentials(const QByteArray& account, const SecretBytes& password, const MatchAction& action);

bool accountExists(const QByteArray& name);

// True when something already lies at the path a new account's entry store would take (on a file system
// that ignores letter case, also under a name differing in case), so that the account would not get a store
// of its own.
bool entryStoreNameTaken(const QString& entryStorePath);

// Appends the account with a fresh random entry key (given back in entryKey). False, with nothing stored,
// when the name is empty, longer than its field or taken, or the store cannot be opened or written.
bool addAccount(const QByteArray& name, const SecretBytes& password, SecretBytes* entryKey = nullptr);

// True when some record of the account accepts the password; its entry key is given back in entryKey.
bool verifyPassword(const QByteArray& account, const SecretBytes& password, SecretBytes* entryKey = nullptr);

enum class Updated {
    Yes,        // the first record of the account that oldPassword opens now answers to newPassword only
    NotFound,   // no such record; nothing written
    WriteFailed // the store could not be opened or written; it is as it was
};
// Re-seals the account's entry key under newPassword and replaces its verifier, in one atomic write of the
// store. The entry store is not touched: its key does not change.
Updated updatePassword(const QByteArray& account, const SecretBytes& oldPassword, const SecretBytes& newPassword);

} // namespace AccountStore
