#include "notebook/StoreVersions.h"

#include "notebook/EntryStore.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/PlainFile.h"
#include "vault/RetiredKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QString versionPrefix(const QByteArray& account) {
    return Codepage::toUnicode(account) + u"data-"_s;
}

#ifndef Q_OS_WIN
// The store's own file under a second name in the folder, synced there: nothing to read and write again, and
// the save, which renames its new file over the store, leaves this name on the old one. Only for a regular
// file (never through a link); false when the folder's file system has no such names (FAT), for a copy.
bool linkInto(const QString& store, const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(store).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::link(QFile::encodeName(store).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0)
        ::close(folder);
    if (!synced)
        QFile::remove(path);
    return synced;
}
#endif

} // namespace

namespace StoreVersions {

QList<Version> versionsOf(const QByteArray& account) {
    return BackupFolder::filesNamed(versionPrefix(account));
}

KeptVersion::KeptVersion(const QByteArray& account, const QDateTime& nowUtc) : m_account(account) {
    const QString store = EntryStoreFile::path(account);
    // A link in the store's place is refused, not kept: what it leads to lies outside the folder.
    if (StoreStatus plain = PlainFile::check(store); !plain) {
        if (plain.error() != StoreError::Missing)
            m_status = plain;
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
#ifndef Q_OS_WIN
    if (linkInto(store, path)) {
        m_path = path;
        m_status = StoreStatus();
        return;
    }
#endif
    QByteArray bytes;
    if (StoreStatus read = PlainFile::read(store, bytes); !read) {
        m_status = read;
        return;
    }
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
