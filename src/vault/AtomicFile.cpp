/*
 * Writes a file so that a reader finds either the old content or the new. Both write overloads and
 * writePieces lead to writeThrough, which opens a FileSink, feeds it the bytes in chunks and
 * commits it. The sink must be used in that order: check its status after construction, write,
 * then commit once. A sink destroyed before its commit discards what it wrote. A process-wide
 * factory, set by ScopedSinkOverride, may wrap the sink between opening and the first write.
 */
#include "vault/AtomicFile.h"

#include "vault/PlainFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace AtomicFile {

namespace {

// Largest number of bytes handed to a sink in one call, 1 MiB.
constexpr qsizetype kChunkBytes = qsizetype(1) << 20;

// The one factory slot of the process, built on first use; while it is empty, writes go straight
// to the FileSink. Nothing locks it, so an override has to be set and dropped while no other
// thread writes.
ScopedSinkOverride::Factory& sinkOverride() {
    static ScopedSinkOverride::Factory factory;
    return factory;
}

#ifdef Q_OS_WIN

// Windows: Qt's own temporary-file-and-rename writer.
class FileSink : public Sink {
public:
    FileSink(const QString& path, QFileDevice::Permissions permissions, RenameGuard guard)
        : m_file(path), m_guard(std::move(guard)) {
        // Checked before opening, so a link or a special file is refused with NotAFile and no
        // temporary file is made for it.
        const QFileInfo target(path);
        if (target.isSymLink() || (target.exists() && !target.isFile()))
            m_status = StoreStatus(StoreError::NotAFile, QStringLiteral("not a regular file"));
        else if (!m_file.open(QIODevice::WriteOnly) || !m_file.setPermissions(permissions))
            m_status = StoreStatus(StoreError::Io, m_file.errorString());
    }
    // A file still open here was never committed, so its bytes are dropped and the target stays.
    ~FileSink() override {
        if (m_file.isOpen())
            m_file.cancelWriting();
    }
    StoreStatus status() const { return m_status; }
    StoreStatus write(QByteArrayView chunk) override {
        if (m_file.write(chunk.data(), chunk.size()) != chunk.size())
            return StoreStatus(StoreError::Io, m_file.errorString());
        return {};
    }
    StoreStatus commit() override {
        // Buffered bytes are pushed out first, so a write error ends the commit before the guard
        // runs.
        if (!m_file.flush() || m_file.error() != QFileDevice::NoError)
            return StoreStatus(StoreError::Io, m_file.errorString());
        const auto rename = [this]() -> StoreStatus {
            if (!m_file.commit())
                return StoreStatus(StoreError::Io, m_file.errorString());
            return {};
        };
        return m_guard ? m_guard(rename) : rename();
    }

private:
    QSaveFile m_file;
    RenameGuard m_guard;
    StoreStatus m_status;
};

StoreStatus syncFolder(const QString&) {
    return {};
}

#else

// Reads errno as it stands at the moment of the call and puts the name of the failed step in front
// of its text.
StoreStatus fromErrno(const char* what) {
    return StoreStatus(StoreError::Io,
                       QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

// A rename changes the folder's own entries, so the folder needs an fsync besides the one of the
// file. Opening it with O_DIRECTORY fails when the path is not a folder.
StoreStatus syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fromErrno("open folder");
    const bool synced = ::fsync(fd) == 0;
    // The status is built before close, which may change errno itself.
    const StoreStatus status = synced ? StoreStatus() : fromErrno("sync folder");
    ::close(fd);
    return status;
}

// A new file under a random name beside the target, made with O_EXCL and O_NOFOLLOW so that nothing planted
// under that name is written through; renamed over the target at commit.
class FileSink : public Sink {
public:
    // Refuses an unsuitable target first, then creates the temporary file. Failures are left in
    // m_status, as a constructor returns nothing, and the caller must look there before the first
    // write.
    FileSink(const QString& path, QFileDevice::Permissions permissions, RenameGuard guard)
        : m_target(QFile::encodeName(path)), m_folder(QFileInfo(path).absolutePath()), m_guard(std::move(guard)) {
        struct stat st {};
        // lstat describes a link itself instead of what it points to. When it fails, as for a
        // target that does not exist yet, there is nothing to refuse.
        if (::lstat(m_target.constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                m_status = StoreStatus(StoreError::NotAFile, QStringLiteral("the target is a symbolic link"));
                return;
            }
            if (!S_ISREG(st.st_mode)) {
                m_status = S_ISDIR(st.st_mode)
                               ? StoreStatus(StoreError::Io, QStringLiteral("the target is a folder"))
                               : StoreStatus(StoreError::NotAFile, QStringLiteral("the target is not a regular file"));
                return;
            }
            // Renaming over a file would replace even one the user may not write to.
            if (::access(m_target.constData(), W_OK) != 0) {
                m_status = fromErrno("target");
                return;
            }
        }
        unsigned char random[6];
        randombytes_buf(random, sizeof random);
        // Six random bytes become twelve hex digits, so "a.edb" gets a name like
        // "a.edb.0f1e2d3c4b5a.vtmp". It lies in the target's folder because rename cannot cross
        // file systems, and its ending is what removeLeftovers looks for.
        m_temporary = m_target + '.' + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex() +
                      QFile::encodeName(temporarySuffix());
        // Created with 0600, so that other users cannot open it in the time before fchmod sets the
        // wanted mode.
        m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_status = fromErrno("create");
            return;
        }
        // fchmod is not narrowed by the umask, unlike the mode given to open. If it fails, m_fd
        // stays open and the destructor removes the file.
        if (::fchmod(m_fd, mode_t(modeOf(permissions))) != 0)
            m_status = fromErrno("chmod");
    }
    // An open descriptor means that commit did not get past its fsync, so the temporary file is
    // closed and removed. This cleans up after a failed chmod, write or sync and after pieces that
    // stopped early.
    ~FileSink() override {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_temporary.constData());
        }
    }
    StoreStatus status() const { return m_status; }

    StoreStatus write(QByteArrayView chunk) override {
        const char* p = chunk.data();
        qsizetype left = chunk.size();
        // The system may take fewer bytes than offered: if 4 of 10 are taken, p moves on by 4 and
        // 6 are left. An interrupted call is repeated, and a result of 0 counts as a failure so
        // that the loop cannot spin.
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, std::size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fromErrno("write");
            p += n;
            left -= n;
        }
        return {};
    }

    StoreStatus commit() override {
        // The bytes must be on the disk before the rename, or a power cut could leave the new name
        // on an incomplete file. On failure m_fd stays set and the destructor cleans up.
        if (::fsync(m_fd) != 0)
            return fromErrno("sync");
        // The descriptor is given up before close, as its number may be reused afterwards and must
        // not be closed twice. From here on the destructor does nothing, so commit removes the
        // temporary file itself.
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0) {
            ::unlink(m_temporary.constData());
            return fromErrno("close");
        }
        const auto rename = [this]() -> StoreStatus {
            if (::rename(m_temporary.constData(), m_target.constData()) != 0)
                return fromErrno("rename");
            // Set before the folder is synced: the temporary name is gone now, whatever the sync
            // returns.
            m_renamed = true;
            return syncFolder(m_folder);
        };
        const StoreStatus done = m_guard ? m_guard(rename) : rename();
        // Covers both a failed rename and a guard that chose not to call it.
        if (!m_renamed)
            ::unlink(m_temporary.constData());
        return done;
    }

private:
    // Maps Qt's owner, group and other flags to mode bits; ReadOwner with WriteOwner gives 0400 |
    // 0200 = 0600. Qt's separate User flags are ignored.
    static unsigned modeOf(QFileDevice::Permissions p) {
        unsigned mode = 0;
        mode |= p & QFileDevice::ReadOwner ? 0400 : 0;
        mode |= p & QFileDevice::WriteOwner ? 0200 : 0;
        mode |= p & QFileDevice::ExeOwner ? 0100 : 0;
        mode |= p & QFileDevice::ReadGroup ? 0040 : 0;
        mode |= p & QFileDevice::WriteGroup ? 0020 : 0;
        mode |= p & QFileDevice::ExeGroup ? 0010 : 0;
        mode |= p & QFileDevice::ReadOther ? 0004 : 0;
        mode |= p & QFileDevice::WriteOther ? 0002 : 0;
        mode |= p & QFileDevice::ExeOther ? 0001 : 0;
        return mode;
    }

    QByteArray m_target;
    QString m_folder;
    QByteArray m_temporary;
    RenameGuard m_guard;
    int m_fd = -1;
    bool m_renamed = false;
    StoreStatus m_status;
};

#endif

} // namespace

// An empty guard makes commit call the rename directly.
StoreStatus write(const QString& path, QByteArrayView bytes, QFileDevice::Permissions permissions) {
    return write(path, bytes, RenameGuard(), permissions);
}

namespace {

// The common path of all writes. Every early return destroys the sink, which throws the temporary
// file away.
StoreStatus writeThrough(const QString& path, const RenameGuard& guard, QFileDevice::Permissions permissions,
                         const Pieces& pieces) {
    if (path.isEmpty())
        return StoreStatus(StoreError::InvalidArgument, QStringLiteral("no path"));
    auto real = std::make_unique<FileSink>(path, permissions, guard);
    // Asked of the FileSink itself, since Sink has no status; an override therefore only gets a
    // sink that opened.
    if (StoreStatus opened = real->status(); !opened)
        return opened;
    std::unique_ptr<Sink> sink = std::move(real);
    if (sinkOverride())
        sink = sinkOverride()(path, std::move(sink));
    // Each piece in chunks, so that a failure part-way (a full disk) is seen where it happens.
    const Put put = [&sink](QByteArrayView piece) -> StoreStatus {
        // A piece of 2.5 MiB goes out as 1, 1 and 0.5 MiB. An empty piece makes no call at all, so
        // writing no bytes still commits an empty file.
        for (qsizetype at = 0; at < piece.size(); at += kChunkBytes)
            if (StoreStatus written = sink->write(piece.sliced(at, std::min(kChunkBytes, piece.size() - at))); !written)
                return written;
        return {};
    };
    if (StoreStatus made = pieces(put); !made)
        return made;
    return sink->commit();
}

} // namespace

StoreStatus write(const QString& path, QByteArrayView bytes, const RenameGuard& guard,
                  QFileDevice::Permissions permissions) {
    // The lambda holds a view, not a copy, which is enough because pieces runs before writeThrough
    // returns.
    return writeThrough(path, guard, permissions, [bytes](const Put& put) { return put(bytes); });
}

StoreStatus writePieces(const QString& path, const Pieces& pieces, QFileDevice::Permissions permissions) {
    return writeThrough(path, RenameGuard(), permissions, pieces);
}

StoreStatus replace(const QString& from, const QString& to) {
    // A link planted under the name moved from would put the link in the store's place.
    if (StoreStatus plain = PlainFile::check(from); !plain)
        return plain.error() == StoreError::Missing
                   ? StoreStatus(StoreError::Missing, QStringLiteral("nothing to move"))
                   : plain;
#ifdef Q_OS_WIN
    QFile::remove(to);
    if (!QFile::rename(from, to))
        return StoreStatus(StoreError::Io, QStringLiteral("rename failed"));
    return {};
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return fromErrno("rename");
    // One sync covers both names, as they lie in the same folder.
    return syncFolder(QFileInfo(to).absolutePath());
#endif
}

QString temporarySuffix() {
    return QStringLiteral(".vtmp");
}

// Goes by the name ending alone, so the temporary file of a write still running would match too. A
// file that cannot be removed is skipped and not counted.
int removeLeftovers(const QString& folder) {
    const QDir dir(folder);
    int removed = 0;
    for (const QString& name :
         dir.entryList({u'*' + temporarySuffix()}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks))
        removed += QFile::remove(dir.filePath(name)) ? 1 : 0;
    return removed;
}

// Keeps the factory that was set before, so overrides can be nested: the inner one stands in for
// the outer until it ends. They must end in the reverse order of their making.
ScopedSinkOverride::ScopedSinkOverride(Factory factory)
    : m_previous(std::exchange(sinkOverride(), std::move(factory))) {}

ScopedSinkOverride::~ScopedSinkOverride() {
    sinkOverride() = std::move(m_previous);
}

} // namespace AtomicFile

// The error text is set only on failure; after a success it keeps what it held.
bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* error,
                         QFileDevice::Permissions permissions) {
    const StoreStatus status = AtomicFile::write(path, bytes, permissions);
    if (!status && error)
        *error = status.detail();
    return status.ok();
}
