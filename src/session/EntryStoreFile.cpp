#include "session/EntryStoreFile.h"

#include "BuildSettings.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/RecordStore.h"
#include "vault/RunDirectory.h"

#include <QFile>
#include <QFileInfo>

namespace EntryStoreFile {

QString path(const QByteArray& account) {
    return RunDirectory::filePath(Codepage::toUnicode(account) + QStringLiteral("data.edb"));
}

SecretBytes password(const QByteArray& account, const SecretBytes& entryKey) {
    return SecretBytes(account)
        .concatenated(QByteArrayView(BuildSettings::entryStorePasswordSuffix))
        .concatenated(entryKey.view());
}

QString pendingPath(const QByteArray& account) {
    return path(account) + QStringLiteral(".rekey");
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
    if (!QFileInfo::exists(pending))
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
