#pragma once

#include "vault/RecordStore.h"
#include "vault/SecretBytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// Entry keys of earlier times, so that a version sealed before a password change still opens with the login
// password of its time. Each is a small store of its own in the versions folder, account name + "key-" + the
// UTC time it was retired + ".edb", sealed under that login password at the login cost and holding the
// account's name and the key. Nothing here opens without the old password.
namespace RetiredKeys {

// Keeps entryKey, the account's key until now, under the login password that opens it now. Called before a
// password change; a change that then fails leaves a kept key that is still the current one, which is
// harmless. Fails when a link or a file lies in the folder's place (NotAFile), or the folder or the file
// cannot be made (Io).
StoreStatus retire(const QByteArray& account, const SecretBytes& password, const SecretBytes& entryKey,
                   const QDateTime& nowUtc = QDateTime::currentDateTimeUtc());

// The kept keys of the account that password opens, newest first (usually one, or none). A key file that
// could not be tried at all (a link in its place, a read that failed, no memory for its derivation) is told
// in unread, the first such failure, so that none found is not taken for a wrong password.
QList<SecretBytes> keysOpenedBy(const QByteArray& account, const SecretBytes& password, StoreStatus* unread = nullptr);

// Removes the keys retired before oldestUtc: every version sealed under one of them is gone. With no versions
// left, all go.
void forgetKeysBefore(const QByteArray& account, const QDateTime& oldestUtc);

} // namespace RetiredKeys
