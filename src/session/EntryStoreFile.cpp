#include "session/EntryStoreFile.h"

#include "BuildSettings.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/FileLock.h"
#include "vault/PlainFile.h"
#include "vault/RecordStore.h"
#include "vault/RunDirectory.h"

#include <QFile>

namespace EntryStoreFile {

QString path(const QByteArray& account) {
    return RunDirectory::dataFilePath(Codepage::toUnicode(account) + QStringLiteral("data.edb"));
}

SecretBytes password(const QByteArray& account, const SecretBytes& entryKey) {
    return SecretBytes(account)
        .concatenated(QByteArrayView(BuildSettings::entryStorePasswordSuffix))
        .concatenated(entryKey.view());
}

QString pendingPath(const QByteArray& account) {
    return path(account) + QStringLiteral(".rekey");
}

QString keyChangeLockPath() {
    return RunDirectory::dataFilePath(QStringLiteral("DL.edb.lock"));
}

AtomicFile::RenameGuard whileKeyCurrent(const QByteArray& account, quint64 epoch) {
    return [store = path(account), epoch](const std::function<StoreStatus()>& rename) -> StoreStatus {
        // As long as a password change takes to finish.
        const FileLock lock(keyChangeLockPath(), kKeyChangeLockWaitMs);
        if (StoreStatus locked = lock.status(); !locked)
            return locked;
        StoreCodec::Header now;
        if (RecordStore::readHeader(store, now) && now.keyEpoch != epoch)
            return StoreStatus(StoreError::KeyChanged, QStringLiteral("sealed again under a newer key meanwhile"));
        return rename();
    };
}

StoreStatus resealUnderNewKey(const QByteArray& account, const SecretBytes& oldKey, const SecretBytes& newKey,
                              quint64 epoch) {
    RecordStore store;
    if (StoreStatus opened = store.openStore(path(account), password(account, oldKey)); !opened)
        return opened;
    // The password holds a random 256-bit key: the cheapest derivation is enough.
    if (StoreStatus keyed = store.setStorePassword(password(account, newKey), KdfCost::minimal()); !keyed)
        return keyed;
    if (StoreStatus marked = store.setKeyEpoch(epoch); !marked)
        return marked;
    return store.closeStoreTo(pendingPath(account));
}

void settleKeyChange(const QByteArray& account, quint64 epoch) {
    const QString pending = pendingPath(account);
    // A link planted under the name is not read and never moved into the store's place: it goes, as a leftover.
    if (PlainFile::check(pending).error() == StoreError::Missing)
        return;
    StoreCodec::Header waiting, current;
    const bool finish = RecordStore::readHeader(pending, waiting) && waiting.keyEpoch == epoch &&
                        !(RecordStore::readHeader(path(account), current) && current.keyEpoch == epoch);
    if (!finish) {
        QFile::remove(pending);
        return;
    }
    // Now the only store the account's key opens: a failed move leaves it for the next login.
    (void)AtomicFile::replace(pending, path(account));
}

} // namespace EntryStoreFile
