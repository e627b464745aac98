#include "vault/FileLock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#ifdef Q_OS_WIN
#include <QLockFile>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

struct FileLock::Impl {
    // A stale time of 0 stops QLockFile from treating a lock as abandoned because of its age,
    // however long it is held.
    explicit Impl(const QString& path) : file(path) { file.setStaleLockTime(0); }
    QLockFile file;
};

FileLock::FileLock(const QString& lockFilePath, int waitMs) : d(std::make_unique<Impl>(lockFilePath)) {
    if (!d->file.tryLock(waitMs))
        m_status = StoreStatus(StoreError::AlreadyOpen, QStringLiteral("locked by another program"));
}

// Defined here, where Impl is complete, as unique_ptr needs; destroying the QLockFile unlocks it.
FileLock::~FileLock() = default;

#else

struct FileLock::Impl {
    // -1 while no lock is held.
    int fd = -1;
};

FileLock::FileLock(const QString& lockFilePath, int waitMs) : d(std::make_unique<Impl>()) {
    // O_NOFOLLOW: a link planted under the lock's name is not followed to make or touch another file.
    d->fd = ::open(QFile::encodeName(lockFilePath).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (d->fd < 0) {
        // The system's text for a link ("Too many levels of symbolic links") names no cause a user knows.
        m_status = errno == ELOOP
                       ? StoreStatus(StoreError::NotAFile, QStringLiteral("the lock file is a symbolic link"))
                       : StoreStatus(StoreError::Io, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    const QDeadlineTimer deadline(waitMs);
    int pauseMs = 2;
    while (::flock(d->fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_status = StoreStatus(StoreError::Io, QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        if (deadline.hasExpired()) {
            m_status = StoreStatus(StoreError::AlreadyOpen, QStringLiteral("locked by another program"));
            break;
        }
        QThread::msleep(std::min<qint64>(pauseMs, std::max<qint64>(deadline.remainingTime(), 1)));
        pauseMs = std::min(pauseMs * 2, 50);
    }
    if (!m_status) {
        ::close(d->fd);
        d->fd = -1;
    }
}

// The lock file itself stays: if it were removed, one program could hold the old file while
// another locks a new one of the same name.
FileLock::~FileLock() {
    // Closing the descriptor ends the lock.
    if (d->fd >= 0)
        ::close(d->fd);
}

#endif
