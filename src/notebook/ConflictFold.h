#pragma once

#include "entries/Entry.h"
#include "vault/ConflictCopies.h"
#include "vault/SecretBytes.h"
#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The conflict copies a sync engine left beside an account's entry store, before they are merged into it
// (NotebookStore::startFold): which there are, whether one opens with a key the account has, and where one
// goes once it is merged. Nothing here merges, asks or shows anything.
namespace ConflictFold {

struct Copy {
    QString path;
    QString fileName;
    ConflictCopies::Engine engine;
};

// The copies of the account's store beside it, in name order.
QList<Copy> copiesOf(const QByteArray& account);

// Why a copy was not opened; it then stays where it is.
enum class Refusal {
    None,
    NotAFile,  // a link or something else that is not a plain file
    Damaged,   // no store header, cut short, or its seal fails under the key that made it
    OtherKey,  // sealed under none of the keys tried: another account's, or a password of another time
    Unreadable // could not be read (no right to, the disk)
};

struct Opened {
    Refusal refusal = Refusal::None;
    EntryList entries;
    // The epoch in the copy's header and the store's, so that the caller can tell a copy from before a
    // password change (an older epoch: the password of that time opens it) from another account's.
    quint64 copyEpoch = 0;
    quint64 storeEpoch = 0;
};

// The copy's entries, opened with the first of keys it was sealed under (the account's key first, then any
// older ones). The key it opened with is not told: the entries are all that is needed.
Opened open(const Copy& copy, const QByteArray& account, const QList<const SecretBytes*>& keys);

// Moves a merged copy into the versions folder under its own name (a number added when that name is taken
// there), never removing it: a sync engine then carries its going to the other computers. False, the copy
// left where it was, when the folder cannot be made or the move fails; *movedTo names the new place.
bool putAway(const Copy& copy, QString* movedTo = nullptr);

} // namespace ConflictFold
