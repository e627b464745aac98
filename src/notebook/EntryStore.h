#pragma once

#include "entries/Entry.h"
#include "notebook/StoreMerge.h"
#include "vault/DiskState.h"
#include "vault/RecordStore.h"
#include "vault/SecretBytes.h"

#include <QByteArray>
#include <QString>

class EntryTable;

// An account's entries, eight text fields in the account's store file (EntryStoreFile says where it lies and
// what seals it, so it opens only after that account's login). Read whole and written whole; each operation
// opens and closes it.
namespace EntryStore {

QList<FieldDefinition> fieldDefinitions();

// The empty store of a new account, unless a file of that name exists already.
StoreStatus createEntryStore(const QByteArray& account, const SecretBytes& entryKey);

// Every entry in store order, replacing what entries held. A missing store gives none and succeeds; a store
// that exists but cannot be opened fails with the reason, and gives none.
StoreStatus loadEntries(const QByteArray& account, const SecretBytes& entryKey, EntryList& entries);
// The same for the account's store file at another place (a kept version); a missing file fails (Missing).
StoreStatus loadEntriesFrom(const QString& path, const QByteArray& account, const SecretBytes& entryKey,
                            EntryList& entries);

// Replaces the whole content by entries, in order, in one atomic write. The store it replaces is not
// opened: only its header is read, to check that it was sealed under this account's key (a store of
// another account, or one cut short, is refused). Before it writes, the store it replaces is kept as a
// version (StoreVersions); a version that cannot be kept fails the save. On failure the file stays as it was
// and no version is kept.
StoreStatus saveEntries(const QByteArray& account, const SecretBytes& entryKey, const EntryList& entries);

// The same entries appended to the table as new rows, each text copied once, straight from the opened store
// into the table's memory; views hear of the new rows once. On failure the table is unchanged. With seen, it
// also takes the rows as the file holds them (identities only where the file kept them), as a merge's base;
// with state, the state of the bytes read (missing when there was no file), digested while they are checked.
StoreStatus loadIntoTable(const QByteArray& account, const SecretBytes& entryKey, EntryTable& table,
                          StoreMerge::Base* seen = nullptr, DiskState* state = nullptr);
// The save of the table's rows, with their real passwords.
StoreStatus saveTable(const QByteArray& account, const SecretBytes& entryKey, const EntryTable& table);
// What a window keeps of a save to know later what it saved: the table's fingerprint (TableActions), the
// file's state as written, and the rows as a merge's base.
struct Saved {
    QByteArray fingerprint;
    DiskState written;
    StoreMerge::Base base;
};
// The same save, and on success what it saved into saved (left alone on failure). The digests take no turn of
// their own: they are worked out while the file is sealed and written.
StoreStatus saveTable(const QByteArray& account, const SecretBytes& entryKey, const EntryTable& table, Saved& saved);

} // namespace EntryStore
