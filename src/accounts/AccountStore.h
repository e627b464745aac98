#pragma once

#include "vault/RecordStore.h"
#include "vault/SecretBytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The local accounts: the file "DL.edb" in the data folder, one record per account in registration order.
// No login password is kept: "密码" holds an Argon2id verifier of it, and "密钥" the account's random entry
// key sealed under a key from the same Argon2id run, so the entry store opens only after a login. Every
// operation opens the store and closes it again before returning; every change of the file is made under a
// lock file beside it ("DL.edb.lock"), which other programs in the same folder respect.
namespace AccountStore {

inline constexpr int entryKeyBytes = 32;

QString path();
QList<FieldDefinition> fieldDefinitions();
// Shown once, when the store had to be made.
QString firstRunNotice();
// Shown instead when it could not be made (a folder that takes no new file, a full disk): nothing registered
// or saved could be kept there.
QString cannotCreateNotice();
// Why the store could not be read (its status from a login, a password check or a change), for a window to
// put after its own "无法登录：" or "修改失败：": no password typed again would help.
QString unreadableNotice(StoreError error);
// The same for any status of a password check: also a machine that refused the key derivation its memory
// (NoMemory, how much) or a thread (NoThread), which is not a wrong password either.
QString refusalNotice(const StoreStatus& status);

// What folding in the conflict copies of "DL.edb" did: the copies a sync engine left beside it when accounts were
// registered, or a password changed, on two computers while they were apart.
struct FoldedCopies {
    QStringList folded;      // the copies' file names, their records in the store now, the files in "备份"
    QStringList left;        // copies that could not be read (damaged, another program's, a link): left as they are
    QList<QByteArray> added; // accounts only a copy held
    QList<QByteArray> newerThere; // accounts whose password was changed later on the copy's side: its record holds now
    StoreStatus status;           // why the store itself could not be read or written (nothing folded then)
    bool any() const { return !folded.isEmpty() || !left.isEmpty() || !status; }
};
// Folds every conflict copy of the store into it, under the store's lock: an account only a copy holds is
// added; of an account both hold with different records, the one with the newer key epoch (a later password
// change) holds, and on a tie the store's own. The store as it was and each copy are kept in "备份" (as "DL-" +
// time + ".edb") before the store is written and the copy removed, so no record of either side is lost. An
// entry store sealed under a key a copy's record replaced opens again at the account's next login (below).
FoldedCopies foldInConflictCopies();
// What the user is told of it (empty when there was nothing).
QString foldedNotice(const FoldedCopies& folded);

enum class Ensured {
    Existed,       // nothing to do
    Created,       // the empty store was made
    CouldNotCreate // e.g. a read-only folder; the next start tries again
};
// Makes the empty store when nothing lies at its name (a link there, even one leading nowhere, is left for
// the login to refuse); never leaves a half-made file behind.
Ensured ensureAccountStore();

// Logs in: when the first record of the account accepts the password, runs action once with its entry key,
// after the store is closed again. A later record of the same name (only a crafted file has one) is not
// tried. On the way it finishes or undoes a password change that was interrupted, re-derives a record
// made at a lower cost than the current setting, and, when a record from another computer (a later password
// change there) left the entry store under the account's name sealed under the key of before, puts that
// computer's store, a conflict copy under today's key, in its place and this one's beside it as a conflict
// copy. Fails when the store cannot be read (missing, damaged, made by another build, unreadable) or the key
// derivation cannot get its memory (NoMemory, the detail saying how much) or its threads (NoThread); a wrong
// name or password is a success without action.
using MatchAction = std::function<void(const SecretBytes& entryKey)>;
StoreStatus matchCredentials(const QByteArray& account, const SecretBytes& password, const MatchAction& action);

bool accountExists(const QByteArray& name);

// True when something already lies at the path a new account's entry store would take (on a file system
// that ignores letter case, also under a name differing in case), so that the account would not get a store
// of its own.
bool entryStoreNameTaken(const QString& entryStorePath);

// Appends the account with a fresh random entry key (given back in entryKey). Fails, with nothing stored,
// when the name is empty, longer than its field or taken (InvalidArgument), the key derivation cannot get its
// memory (NoMemory, how much) or a thread (NoThread), or the store cannot be opened or written.
StoreStatus addAccount(const QByteArray& name, const SecretBytes& password, SecretBytes* entryKey = nullptr);

// None when the account's first record accepts the password (its entry key is given back in entryKey);
// NotFound for no such account or another password; otherwise why the store could not be read (missing, a
// link in its place, damaged, unreadable) or the derivation could not run (NoMemory, NoThread), which no
// other password would mend.
StoreStatus verifyPassword(const QByteArray& account, const SecretBytes& password, SecretBytes* entryKey = nullptr);

// Changes the login password and revokes the old one: a new random entry key, the account's entry store
// sealed again under it, and the record's verifier, sealed key and key epoch replaced. Crash-safe across
// the two files: the new entry store is written beside the old one first, then the account store is
// committed, then the new entry store takes the old one's place; the next login finishes or undoes an
// interrupted change, so exactly one of the two passwords opens all entries. NotFound when the old
// password does not open the account's record; any other failure leaves both files as they were. The new
// entry key is given back in newEntryKey.
StoreStatus updatePassword(const QByteArray& account, const SecretBytes& oldPassword, const SecretBytes& newPassword,
                           SecretBytes* newEntryKey = nullptr);

} // namespace AccountStore
