#include "table/EntryStore.h"

#include "BuildSettings.h"
#include "platform/Codepage.h"
#include "platform/RunDirectory.h"
#include "table/FieldWidths.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace {

// The password holds the account's random 256-bit entry key, so stretching it adds nothing; the login
// password's own Argon2id run guards that key.
KdfCost storeCost() {
    return KdfCost::minimal();
}

constexpr int fieldCount = int(std::tuple_size_v<Entry>);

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

bool sameFields(const QList<FieldDefinition>& a, const QList<FieldDefinition>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const FieldDefinition& x, const FieldDefinition& y) {
        return x.name == y.name && x.type == y.type && x.width == y.width;
    });
}

bool appendAll(RecordStore& store, const EntryList& entries) {
    QList<QByteArray> values(fieldCount);
    for (const Entry& entry : entries) {
        for (int k = 0; k < fieldCount; ++k)
            values[k] = entry[size_t(k)].size() > FieldWidths[size_t(k)]
                            ? Codepage::cutToWidth(entry[size_t(k)], FieldWidths[size_t(k)])
                            : entry[size_t(k)];
        if (!store.appendRecord(values))
            return false;
    }
    return true;
}

// A whole store of the current layout under a temporary name beside path, for the caller to move into
// place: the final name never holds a half-built store or one without its password. Empty on failure.
QString buildBeside(const QString& path, const SecretBytes& password, const EntryList& entries, StoreError& error) {
    const QString building = path + QStringLiteral(".new");
    QFile::remove(building);
    RecordStore store;
    if (!store.createStore(building, EntryStore::fieldDefinitions()) || !store.openStore(building, SecretBytes()) ||
        !store.setStorePassword(password, storeCost()) || !appendAll(store, entries) || !store.closeStore(building)) {
        error = failure(store);
        QFile::remove(building);
        return {};
    }
    return building;
}

// The empty store; a file that appeared meanwhile is not replaced.
bool createSealed(const QString& path, const SecretBytes& password) {
    StoreError error = StoreError::None;
    const QString building = buildBeside(path, password, {}, error);
    if (building.isEmpty())
        return false;
    if (!QFile::rename(building, path)) {
        QFile::remove(building);
        return false;
    }
    return true;
}

// A store of an older layout is replaced whole by one of the current layout; a crash leaves either.
StoreError saveInNewLayout(const QByteArray& account, const SecretBytes& entryKey, const EntryList& entries) {
    const QString path = EntryStore::entryStorePath(account);
    StoreError error = StoreError::None;
    const QString building = buildBeside(path, EntryStore::entryStorePassword(account, entryKey), entries, error);
    if (building.isEmpty())
        return error;
    std::error_code renamed;
    std::filesystem::rename(building.toStdU16String(), path.toStdU16String(), renamed);
    if (renamed) {
        QFile::remove(building);
        return StoreError::Io;
    }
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
    static const char16_t* const names[] = {u"账号类别", u"账号",       u"密码",       u"绑定手机号",
                                            u"绑定邮箱", u"绑定身份证", u"身份证姓名", u"网址"};
    QList<FieldDefinition> defs;
    for (std::size_t k = 0; k < FieldWidths.size(); ++k)
        defs.append(FieldDefinition{cp(names[k]), 10, FieldWidths[k]});
    return defs;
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
    const QList<FieldDefinition> defs = fieldDefinitions();
    // A store of an older layout (narrower fields) is written anew in this one, once its password has opened it.
    if (!sameFields(store.fields(), defs)) {
        store.closeStore(path);
        return saveInNewLayout(account, entryKey, entries);
    }
    // Everything below happens in memory; the file changes only at closeStore, in one atomic step. An early
    // return drops the store unwritten.
    if (!store.deleteAllRecords() || !store.purgeDeleted())
        return failure(store);
    if (!appendAll(store, entries))
        return failure(store);
    if (!store.closeStore(path))
        return failure(store);
    return StoreError::None;
}

} // namespace EntryStore
