#pragma once

#include "vault/SecretBytes.h"
#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QString>

// Where an account's entry store lies and what seals it: the file account name + "data.edb" in the run
// directory, under a password made of the account name, the suffix setting and the account's entry key. And
// the entry store's part of a password change, which the account store drives.
namespace EntryStoreFile {

QString path(const QByteArray& account);
SecretBytes password(const QByteArray& account, const SecretBytes& entryKey);
// Where the re-sealed store waits for the account store's commit.
QString pendingPath(const QByteArray& account);

// Writes the store, sealed under newKey and marked with epoch, to pendingPath (Missing when the account has
// no store; the store itself is left as it is).
StoreStatus resealUnderNewKey(const QByteArray& account, const SecretBytes& oldKey, const SecretBytes& newKey,
                              quint64 epoch);
// Called with the epoch the account store holds: moves a re-sealed store of that epoch into place when the
// store there is of another (the change was committed), and removes it otherwise (the change never reached
// the account store, or the file is a leftover).
void settleKeyChange(const QByteArray& account, quint64 epoch);

} // namespace EntryStoreFile
