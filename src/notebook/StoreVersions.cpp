#include "notebook/StoreVersions.h"

#include "notebook/EntryStore.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/PlainFile.h"
#include "vault/RetiredKeys.h"

#include "vault/DiskState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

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

namespace {

// A file's ancestors as their digests, newest first, followed a step at a time through the versions.
class Ancestry {
public:
    Ancestry(const QString& file, QHash<QByteArray, QString>& known,
             const std::function<QString(const QByteArray&)>& find)
        : m_known(known), m_find(find) {
        const QByteArray digest = DiskState::of(file).digest();
        if (!digest.isEmpty()) {
            m_known.insert(digest, file);
            m_line.append(digest);
        }
        m_next = file;
    }
    const QList<QByteArray>& line() const { return m_line; }
    // One more ancestor; false at the end of what is known.
    bool step() {
        if (m_next.isEmpty() || m_line.size() > kKeptPerAccount + 2)
            return false;
        StoreCodec::Header header;
        const QString file = m_next;
        m_next.clear();
        if (!RecordStore::readHeader(file, header))
            return false;
        const QByteArray replaced = header.replacedDigest();
        if (replaced.isEmpty() || m_line.contains(replaced))
            return false;
        m_line.append(replaced);
        m_next = m_known.contains(replaced) ? m_known.value(replaced) : m_find(replaced);
        return true;
    }

private:
    QHash<QByteArray, QString>& m_known;
    const std::function<QString(const QByteArray&)>& m_find;
    QList<QByteArray> m_line;
    QString m_next;
};

} // namespace

QString commonAncestor(const QByteArray& account, const QString& first, const QString& second) {
    if (StoreStatus folder = BackupFolder::check(); !folder)
        return {};
    // The versions are digested newest first and only as far as needed: the base is nearly always among the
    // last few saves.
    QHash<QByteArray, QString> known;
    const QList<Version> versions = versionsOf(account);
    qsizetype digested = 0;
    const std::function<QString(const QByteArray&)> find = [&](const QByteArray& digest) {
        while (digested < versions.size()) {
            const QString path = versions[digested++].path;
            const QByteArray d = DiskState::of(path).digest();
            // The store or the copy itself, when it holds the same bytes, stays the one named.
            if (!d.isEmpty() && !known.contains(d))
                known.insert(d, path);
            if (d == digest)
                return path;
        }
        return QString();
    };
    Ancestry a(first, known, find);
    Ancestry b(second, known, find);
    // Walked side by side: the first digest both lines hold is the newest, as any older common one lies behind
    // it on both.
    for (;;) {
        for (const QByteArray& digest : b.line())
            if (a.line().contains(digest))
                return known.value(digest);
        // Both stepped (not short-circuited), so that neither side runs ahead.
        const bool aMoved = a.step();
        const bool bMoved = b.step();
        if (!aMoved && !bMoved)
            return {};
    }
}

StoreStatus loadVersion(const Version& version, const QByteArray& account, const SecretBytes& entryKey,
                        EntryList& entries) {
    // Listed from a real folder; one put in its place since is not read through.
    if (StoreStatus folder = BackupFolder::check(); !folder)
        return folder;
    return EntryStore::loadEntriesFrom(version.path, account, entryKey, entries);
}

} // namespace StoreVersions
