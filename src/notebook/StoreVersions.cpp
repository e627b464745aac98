#include "notebook/StoreVersions.h"

#include "notebook/EntryStore.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/PlainFile.h"
#include "vault/RetiredKeys.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

QString versionPrefix(const QByteArray& account) {
    return Codepage::toUnicode(account) + u"data-"_s;
}

} // namespace

namespace StoreVersions {

QList<Version> versionsOf(const QByteArray& account) {
    return BackupFolder::filesNamed(versionPrefix(account));
}

KeptVersion::KeptVersion(const QByteArray& account, const QDateTime& nowUtc) : m_account(account) {
    const QString store = EntryStore::entryStorePath(account);
    QByteArray bytes;
    // A link in the store's place is refused, not copied: what it leads to lies outside the folder.
    if (StoreStatus read = PlainFile::read(store, bytes); !read) {
        if (read.error() != StoreError::Missing)
            m_status = read;
        return;
    }
    if (StoreStatus folder = BackupFolder::check(); !folder) {
        m_status = folder;
        return;
    }
    m_status = StoreError::Io;
    if (!BackupFolder::ensure(&m_madeFolder))
        return;
    const QString path = BackupFolder::nextFileNamed(versionPrefix(account), nowUtc);
    if (StoreStatus written = AtomicFile::write(path, bytes); !written) {
        m_status = written;
        return;
    }
    m_path = path;
    m_status = StoreStatus();
}

KeptVersion::~KeptVersion() {
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    // Only an empty folder goes, so one that other versions have filled meanwhile stays.
    if (m_madeFolder)
        QDir().rmdir(BackupFolder::path());
}

void KeptVersion::commit() {
    if (m_path.isEmpty())
        return;
    m_path.clear();
    m_madeFolder = false;
    const QList<Version> versions = versionsOf(m_account);
    for (qsizetype i = kKeptPerAccount; i < versions.size(); ++i)
        QFile::remove(versions[i].path);
    RetiredKeys::forgetKeysBefore(m_account, versions.value(qMin(versions.size(), kKeptPerAccount) - 1).madeAt);
}

StoreStatus loadVersion(const Version& version, const QByteArray& account, const SecretBytes& entryKey,
                        EntryList& entries) {
    // Listed from a real folder; one put in its place since is not read through.
    if (StoreStatus folder = BackupFolder::check(); !folder)
        return folder;
    return EntryStore::loadEntriesFrom(version.path, account, entryKey, entries);
}

} // namespace StoreVersions
