/*
 * Decides whether a path names a regular file, and opens or reads it only then. On Unix
 * openForReading opens first and examines the descriptor it got, so the file judged is the file
 * read; elsewhere it asks check first and opens by name afterwards. read adds the whole-file step
 * on top of openForReading.
 */
#include "vault/PlainFile.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const StoreStatus kLink{StoreError::NotAFile, u"a symbolic link"_s};
const StoreStatus kSpecial{StoreError::NotAFile, u"not a regular file"_s};
const StoreStatus kFolder{StoreError::Io, u"a folder"_s};

} // namespace

namespace PlainFile {

StoreStatus check(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    // lstat looks at the name itself, so a link is reported as a link even when its target is
    // missing.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? StoreStatus(StoreError::Missing)
                               : StoreStatus(StoreError::Io, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return kLink;
    if (S_ISDIR(st.st_mode))
        return kFolder;
    return S_ISREG(st.st_mode) ? StoreStatus() : kSpecial;
#else
    const QFileInfo info(path);
    // Asked before exists, which follows links and would report one that leads nowhere as Missing.
    if (info.isSymLink() || info.isJunction())
        return kLink;
    if (!info.exists())
        return StoreStatus(StoreError::Missing);
    if (info.isDir())
        return kFolder;
    return info.isFile() ? StoreStatus() : kSpecial;
#endif
}

StoreStatus openForReading(const QString& path, QFile& file) {
#ifdef Q_OS_UNIX
    // O_NOFOLLOW refuses a link at the name itself; O_NONBLOCK keeps a pipe put there from hanging the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return kLink;
        if (errno == ENOENT)
            return StoreStatus(StoreError::Missing);
        return StoreStatus(StoreError::Io, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // O_RDONLY opens a folder without an error, so folders are sorted out here.
        return S_ISDIR(st.st_mode) ? kFolder : kSpecial;
    }
    // AutoCloseHandle makes file close fd later; until this open succeeds the descriptor is still
    // ours, hence the close on failure.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return StoreStatus(StoreError::Io, file.errorString());
    }
    return {};
#else
    if (StoreStatus plain = check(path); !plain)
        return plain;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return StoreStatus(StoreError::Io, file.errorString());
    return {};
#endif
}

StoreStatus read(const QString& path, QByteArray& bytes) {
    QFile file;
    if (StoreStatus opened = openForReading(path, file); !opened)
        return opened;
    bytes = file.readAll();
    // readAll gives no error of its own, so it is asked for here; bytes may then hold only a part.
    if (file.error() != QFileDevice::NoError)
        return StoreStatus(StoreError::Io, file.errorString());
    return {};
}

} // namespace PlainFile
