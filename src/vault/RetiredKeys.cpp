#include "vault/RetiredKeys.h"

#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/BackupFolder.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

QString keyPrefix(const QByteArray& account) {
    return Codepage::toUnicode(account) + u"key-"_s;
}

QList<FieldDefinition> fields() {
    return {FieldDefinition{cp(u"账户"), 10, 64}, FieldDefinition{cp(u"密钥"), 10, 64}};
}

} // namespace

namespace RetiredKeys {

StoreStatus retire(const QByteArray& account, const SecretBytes& password, const SecretBytes& entryKey,
                   const QDateTime& nowUtc) {
    if (StoreStatus folder = BackupFolder::check(); !folder)
        return folder;
    if (!BackupFolder::ensure())
        return StoreError::Io;
    const QString path = BackupFolder::nextFileNamed(keyPrefix(account), nowUtc);
    // Built under a temporary name and moved into place, so a name of a kept key never holds a store without
    // its password; what a killed writer left goes at the next start.
    const QString building = path + AtomicFile::temporarySuffix();
    QFile::remove(building);
    QByteArray hex = entryKey.view().toByteArray().toHex();
    RecordStore store;
    const bool built = store.createStore(building, fields()) && store.openStore(building, SecretBytes()) &&
                       store.setStorePassword(password, KdfCost::defaultCost()) && store.appendRecord({account, hex}) &&
                       store.closeStore(building);
    wipe(hex);
    if (!built || !AtomicFile::replace(building, path)) {
        QFile::remove(building);
        return StoreError::Io;
    }
    return {};
}

QList<SecretBytes> keysOpenedBy(const QByteArray& account, const SecretBytes& password, StoreStatus* unread) {
    QList<SecretBytes> keys;
    for (const BackupFolder::File& file : BackupFolder::filesNamed(keyPrefix(account))) {
        RecordStore store;
        if (StoreStatus opened = store.openStore(file.path, password); !opened) {
            // Another password's key, or a damaged file, is only not this password's.
            if (unread && unread->ok() && opened.error() != StoreError::WrongPasswordOrDamaged &&
                opened.error() != StoreError::Missing)
                *unread = std::move(opened);
            continue;
        }
        QList<QByteArray> record = store.record(1);
        (void)store.closeStore(file.path); // nothing changed, nothing is written
        // A key file renamed to another account's name does not open that account's versions.
        if (record.size() == 2 && record[0] == account) {
            QByteArray key = QByteArray::fromHex(record[1]);
            if (!key.isEmpty())
                keys.append(SecretBytes(QByteArrayView(key)));
            wipe(key);
        }
        wipe(record);
    }
    return keys;
}

void forgetKeysBefore(const QByteArray& account, const QDateTime& oldestUtc) {
    for (const BackupFolder::File& file : BackupFolder::filesNamed(keyPrefix(account)))
        if (!oldestUtc.isValid() || file.madeAt < oldestUtc)
            QFile::remove(file.path);
}

} // namespace RetiredKeys
