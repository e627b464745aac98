#include "notebook/ConflictFold.h"

#include "notebook/EntryStore.h"
#include "session/EntryStoreFile.h"
#include "vault/BackupFolder.h"
#include "vault/PlainFile.h"
#include "vault/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace ConflictFold {

QList<Copy> copiesOf(const QByteArray& account) {
    const QString store = EntryStoreFile::path(account);
    const QString folder = QFileInfo(store).path();
    QList<Copy> copies;
    for (const ConflictCopies::Copy& found : ConflictCopies::beside(store))
        copies.append(Copy{QDir(folder).filePath(found.fileName), found.fileName, found.engine});
    return copies;
}

Opened open(const Copy& copy, const QByteArray& account, const QList<const SecretBytes*>& keys) {
    Opened opened;
    if (const StoreStatus plain = PlainFile::check(copy.path); !plain) {
        opened.refusal = plain.error() == StoreError::NotAFile ? Refusal::NotAFile : Refusal::Unreadable;
        return opened;
    }
    StoreCodec::Header header;
    if (const StoreStatus read = RecordStore::readHeader(copy.path, header); !read) {
        opened.refusal = read.error() == StoreError::WrongPasswordOrDamaged ? Refusal::Damaged : Refusal::Unreadable;
        return opened;
    }
    opened.copyEpoch = header.keyEpoch;
    if (StoreCodec::Header store; RecordStore::readHeader(EntryStoreFile::path(account), store))
        opened.storeEpoch = store.keyEpoch;
    for (const SecretBytes* key : keys) {
        // The key check in the header tells a key from another without opening the body; a format 1 file has
        // none, and only its seal tells.
        SecretBytes storeKey;
        if (!StoreCodec::deriveKey(EntryStoreFile::password(account, *key), header, storeKey))
            continue;
        if (!StoreCodec::keyMatches(header, storeKey))
            continue;
        const StoreStatus loaded = EntryStore::loadEntriesFrom(copy.path, account, *key, opened.entries);
        if (loaded)
            return opened;
        if (header.version == 1 && loaded.error() == StoreError::WrongPasswordOrDamaged)
            continue;
        opened.refusal = loaded.error() == StoreError::WrongPasswordOrDamaged ? Refusal::Damaged : Refusal::Unreadable;
        return opened;
    }
    opened.refusal = Refusal::OtherKey;
    return opened;
}

bool putAway(const Copy& copy, QString* movedTo) {
    if (!BackupFolder::ensure())
        return false;
    const QDir folder(BackupFolder::path());
    const QFileInfo name(copy.fileName);
    QString target = folder.filePath(copy.fileName);
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = folder.filePath(name.completeBaseName() + u'-' + QString::number(n) + u'.' + name.suffix());
    // A rename within the folder's file system: the copy is never read again nor written anew.
    if (!QFile::rename(copy.path, target))
        return false;
    if (movedTo)
        *movedTo = target;
    return true;
}

} // namespace ConflictFold
