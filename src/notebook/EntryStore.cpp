#include "notebook/EntryStore.h"

#include "entries/EntryTable.h"
#include "entries/TableActions.h"
#include "notebook/StoreVersions.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/PlainFile.h"

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The password holds the account's random 256-bit entry key, so stretching it adds nothing; the login
// password's own Argon2id run guards that key.
KdfCost storeCost() {
    return KdfCost::minimal();
}

constexpr int fieldCount = int(Fields::kCount);
// The record store's type of a text field.
constexpr int kTextField = 10;

// The rows a save writes go straight from where they are (a list or the table) into the sealed file, a text
// per field in schema order.
StoreStatus saveRows(const QByteArray& account, const SecretBytes& entryKey, const StoreCodec::RecordSource& rows,
                     const std::function<void(QByteArrayView file)>& alongside = {});

StoreCodec::RecordSource rowsOf(const EntryTable& table) {
    StoreCodec::RecordSource rows;
    rows.count = table.rowCount();
    rows.textBytes = table.storedBytes();
    rows.record = [&table](qsizetype record, QByteArrayView* values) {
        std::array<QByteArrayView, EntryTable::StoredCells> cells;
        table.storedRowCells(int(record) + 1, cells);
        std::copy(cells.begin(), cells.end(), values);
    };
    return rows;
}

} // namespace

namespace EntryStore {

QList<FieldDefinition> fieldDefinitions() {
    // In schema order, which only ever grows at the end: a store of an earlier layout (the eight shown fields
    // alone, or without a later field) reads as rows without the fields it lacks.
    QList<FieldDefinition> defs;
    for (const Fields::Spec& spec : Fields::kSchema)
        defs.append(FieldDefinition{Fields::storeName(spec.field), kTextField, spec.bytes});
    return defs;
}

StoreStatus createEntryStore(const QByteArray& account, const SecretBytes& entryKey) {
    const QString path = EntryStoreFile::path(account);
    if (StoreStatus there = PlainFile::check(path); there.error() != StoreError::Missing)
        return there.error() == StoreError::NotAFile ? there : StoreStatus();
    return RecordStore::createWithPassword(path, fieldDefinitions(), EntryStoreFile::password(account, entryKey),
                                           storeCost());
}

StoreStatus loadEntries(const QByteArray& account, const SecretBytes& entryKey, EntryList& entries) {
    // A missing store is not an error for a reader.
    StoreStatus loaded = loadEntriesFrom(EntryStoreFile::path(account), account, entryKey, entries);
    return loaded.error() == StoreError::Missing ? StoreStatus() : loaded;
}

StoreStatus loadEntriesFrom(const QString& path, const QByteArray& account, const SecretBytes& entryKey,
                            EntryList& entries) {
    entries.clear();
    RecordStore store;
    if (StoreStatus opened = store.openStore(path, EntryStoreFile::password(account, entryKey)); !opened)
        return opened;
    const int n = store.recordCount();
    entries.reserve(n);
    for (int i = 1; i <= n; ++i) {
        Entry entry;
        if (StoreStatus read = store.readRecord(i, entry.data(), qsizetype(entry.size())); !read)
            return read;
        entries.append(std::move(entry));
    }
    return store.closeStore(path);
}

StoreStatus saveEntries(const QByteArray& account, const SecretBytes& entryKey, const EntryList& entries) {
    StoreCodec::RecordSource rows;
    rows.count = entries.size();
    rows.record = [&entries](qsizetype record, QByteArrayView* values) {
        const Entry& entry = entries[record];
        std::copy(entry.begin(), entry.end(), values);
    };
    return saveRows(account, entryKey, rows);
}

StoreStatus saveTable(const QByteArray& account, const SecretBytes& entryKey, const EntryTable& table) {
    static_assert(fieldCount == EntryTable::StoredCells);
    return saveRows(account, entryKey, rowsOf(table));
}

StoreStatus saveTable(const QByteArray& account, const SecretBytes& entryKey, const EntryTable& table, Saved& saved) {
    // The table is only read meanwhile, by both threads.
    QByteArray fingerprint;
    StoreMerge::Base base;
    const auto digest = [&] {
        fingerprint = TableActions::fingerprint(table);
        base = StoreMerge::Base::of(table);
    };
    std::thread digests;
    try {
        digests = std::thread(digest);
    } catch (const std::system_error&) {
        // No thread to be had: the digests follow the save.
    }
    DiskState written;
    const StoreStatus status = saveRows(account, entryKey, rowsOf(table),
                                        [&written](QByteArrayView file) { written = DiskState::ofBytes(file); });
    if (digests.joinable())
        digests.join();
    else
        digest();
    if (status) {
        saved.fingerprint = fingerprint;
        saved.written = written;
        saved.base = std::move(base);
    }
    return status;
}

StoreStatus loadIntoTable(const QByteArray& account, const SecretBytes& entryKey, EntryTable& table,
                          StoreMerge::Base* seen, DiskState* state) {
    // The texts open where the file was read and the table takes that block as it is: they are held once.
    bool appending = false;
    StoreCodec::RecordReader reader;
    DiskState read;
    if (state)
        reader.sealed = [&read](QByteArrayView file) { read = DiskState::ofBytes(file); };
    // Read into an empty table, the base is digested from the table afterwards, on several cores; only which
    // rows the file held an identity for is noted on the way.
    const bool baseAfter = seen && seen->rowCount() == 0 && table.rowCount() == 0;
    std::vector<char> fileIdentity;
    reader.sized = [&](qsizetype records, qsizetype) {
        table.beginAppend(records, 0);
        if (baseAfter)
            fileIdentity.reserve(std::size_t(records));
        else if (seen)
            seen->reserve(records);
        appending = true;
    };
    reader.record = [&table, seen, baseAfter, &fileIdentity](const QByteArrayView* fields, qsizetype count) {
        table.appendRowLengths(fields, count);
        constexpr qsizetype rowId = qsizetype(Fields::index(Field::RowId));
        if (baseAfter)
            fileIdentity.push_back(char(count > rowId && fields[rowId].size() == StoreMerge::IdentityBytes));
        if (!seen || baseAfter)
            return;
        // A record of an earlier layout lacks the later fields: empty, as the table reads them.
        std::array<QByteArrayView, StoreMerge::MergedCells> cells;
        StoreMerge::mergedCellsOf(fields, count, cells.data());
        seen->append(count > rowId ? fields[rowId] : QByteArrayView(), cells.data(), qsizetype(cells.size()));
    };
    reader.texts = [&table](GuardedBuffer& texts) { table.appendBlock(texts); };
    const StoreStatus status =
        RecordStore::readRecords(EntryStoreFile::path(account), EntryStoreFile::password(account, entryKey), reader);
    if (appending)
        table.endAppend();
    if (baseAfter && status)
        *seen = StoreMerge::Base::of(table, fileIdentity);
    if (state)
        *state = status ? read : DiskState();
    if (!status && status.error() == StoreError::Missing)
        return {};
    return status;
}

} // namespace EntryStore

namespace {

StoreStatus saveRows(const QByteArray& account, const SecretBytes& entryKey, const StoreCodec::RecordSource& rows,
                     const std::function<void(QByteArrayView file)>& alongside) {
    using namespace EntryStore;
    const QString path = EntryStoreFile::path(account);
    const SecretBytes password = EntryStoreFile::password(account, entryKey);
    StoreVersions::KeptVersion replaced(account);
    if (!replaced.status())
        return replaced.status();
    // A store removed behind the program's back is made again, so that the save is not lost.
    if (PlainFile::check(path).error() == StoreError::Missing)
        if (StoreStatus created = createEntryStore(account, entryKey); !created)
            return created;
    RecordStore store;
    if (StoreStatus opened = store.openForRewrite(path, password, fieldDefinitions()); !opened)
        return opened;
    // The sealed file replaces the old one in one atomic step. The old body is never opened, so a store of an
    // older layout (fewer or narrower fields) is written in the current one. Committed only while the key it
    // was opened under is still the store's: a password change in another program meanwhile wins, and this
    // save writes nothing.
    StoreStatus written =
        store.closeStoreWith(rows, EntryStoreFile::whileKeyCurrent(account, store.keyEpoch()), alongside);
    if (written)
        replaced.commit();
    return written;
}

} // namespace
