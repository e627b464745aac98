#pragma once

#include "vault/AtomicFile.h"
#include "vault/SecretBytes.h"
#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QString>

// Where an account's entry store lies and what seals it: the file account name + "data.edb" in the data
// folder, under a password made of the account name, the suffix setting and the account's entry key. And
// the entry store's part of a password change, which the account store drives.
namespace EntryStoreFile {

QString path(const QByteArray& account);
SecretBytes password(const QByteArray& account, const SecretBytes& entryKey);
// Where the re-sealed store waits for the account store's commit.
QString pendingPath(const QByteArray& account);

// The account store's lock ("DL.edb.lock"), which a password change holds from its start to its end.
QString keyChangeLockPath();
// Long enough for another program's password change (two derivations and a re-sealed entry store).
inline constexpr int kKeyChangeLockWaitMs = 60000;
// For a save of the account's store opened at epoch: runs the save's rename under that lock, and only while
// the store on disk is still of that epoch. KeyChanged otherwise (a password change sealed the entries under
// a newer key meanwhile; renamed now, they would be sealed under the retired one), and the save writes
// nothing.
AtomicFile::RenameGuard whileKeyCurrent(const QByteArray& account, quint64 epoch);

// Writes the store, sealed under newKey and marked with epoch, to pendingPath (Missing when the account has
// no store; the store itself is left as it is).
StoreStatus resealUnderNewKey(const QByteArray& account, const SecretBytes& oldKey, const SecretBytes& newKey,
                              quint64 epoch);
// Called with the epoch the account store holds: moves a re-sealed store of that epoch into place when the
// store there is of another (the change was committed), and removes it otherwise (the change never reached
// the account store, or the file is a leftover).
void settleKeyChange(const QByteArray& account, quint64 epoch);

} // namespace EntryStoreFile
