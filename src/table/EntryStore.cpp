#include "table/EntryStore.h"

#include "BuildSettings.h"
#include "platform/Codepage.h"
#include "platform/RunDirectory.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The password holds the account's random 256-bit entry key, so stretching it adds nothing; the login
// password's own Argon2id run guards that key.
KdfCost storeCost() {
    return KdfCost::minimal();
}

constexpr int fieldCount = int(std::tuple_size_v<Entry>);

// Builds the empty store under a temporary name and moves it into place: the final name never holds a
// store without its password, and a file that appeared meanwhile is not replaced.
bool createSealed(const QString& path, const SecretBytes& password) {
    const QString building = path + QStringLiteral(".new");
    QFile::remove(building);
    RecordStore store;
    const bool built = store.createStore(building, EntryStore::fieldDefinitions()) &&
                       store.openStore(building, SecretBytes()) && store.setStorePassword(password, storeCost()) &&
                       store.closeStore(building);
    if (!built || !QFile::rename(building, path)) {
        QFile::remove(building);
        return false;
    }
    return true;
}

Entry entryOf(const RecordStore& store, int record) {
    Entry entry;
    store.readRecord(record, entry.data(), qsizetype(entry.size()));
    return entry;
}

// A failed operation always reports a reason.
StoreError failure(const RecordStore& store) {
    return store.lastError() == StoreError::None ? StoreError::Io : store.lastError();
}

// Opens the account's store; a missing file is not an error for a reader.
StoreError openStore(RecordStore& store, const QByteArray& account, const SecretBytes& entryKey) {
    const QString path = EntryStore::entryStorePath(account);
    if (!QFileInfo::exists(path))
        return StoreError::Missing;
    if (!store.openStore(path, EntryStore::entryStorePassword(account, entryKey)))
        return failure(store);
    return StoreError::None;
}

} // namespace

namespace EntryStore {

QString entryStorePath(const QByteArray& account) {
    return RunDirectory::filePath(Codepage::toUnicode(account) + QStringLiteral("data.edb"));
}

SecretBytes entryStorePassword(const QByteArray& account, const SecretBytes& entryKey) {
    return SecretBytes(account)
        .concatenated(QByteArrayView(BuildSettings::entryStorePasswordSuffix))
        .concatenated(entryKey.view());
}

QList<FieldDefinition> fieldDefinitions() {
    return {
        FieldDefinition{cp(u"账号类别"), 10, 30},    FieldDefinition{cp(u"账号"), 10, 20},
        FieldDefinition{cp(u"密码"), 10, 30},        FieldDefinition{cp(u"绑定手机号"), 10, 100},
        FieldDefinition{cp(u"绑定邮箱"), 10, 100},   FieldDefinition{cp(u"绑定身份证"), 10, 100},
        FieldDefinition{cp(u"身份证姓名"), 10, 100}, FieldDefinition{cp(u"网址"), 10, 100},
    };
}

bool createEntryStore(const QByteArray& account, const SecretBytes& entryKey) {
    const QString path = entryStorePath(account);
    if (QFileInfo::exists(path))
        return true;
    return createSealed(path, entryStorePassword(account, entryKey));
}

StoreError loadEntries(const QByteArray& account, const SecretBytes& entryKey, EntryList& entries) {
    entries.clear();
    RecordStore store;
    const StoreError opened = openStore(store, account, entryKey);
    if (opened != StoreError::None)
        return opened == StoreError::Missing ? StoreError::None : opened;
    const int n = store.recordCount();
    entries.reserve(n);
    for (int i = 1; i <= n; ++i)
        entries.append(entryOf(store, i));
    store.closeStore(entryStorePath(account));
    return StoreError::None;
}

StoreError saveEntries(const QByteArray& account, const SecretBytes& entryKey, const EntryList& entries) {
    const QString path = entryStorePath(account);
    // A store removed behind the program's back is made again, so that the save is not lost.
    if (!QFileInfo::exists(path) && !createEntryStore(account, entryKey))
        return StoreError::Io;
    RecordStore store;
    const StoreError opened = openStore(store, account, entryKey);
    if (opened != StoreError::None)
        return opened;
    // Everything below happens in memory; the file changes only at closeStore, in one atomic step. An early
    // return drops the store unwritten.
    if (!store.deleteAllRecords() || !store.purgeDeleted())
        return failure(store);
    const QList<FieldDefinition> defs = fieldDefinitions();
    QList<QByteArray> values(fieldCount);
    for (const Entry& entry : entries) {
        for (int k = 0; k < fieldCount; ++k)
            values[k] = entry[size_t(k)].size() > defs[k].width ? Codepage::cutToWidth(entry[size_t(k)], defs[k].width)
                                                                : entry[size_t(k)];
        if (!store.appendRecord(values))
            return failure(store);
    }
    if (!store.closeStore(path))
        return failure(store);
    return StoreError::None;
}

} // namespace EntryStore
