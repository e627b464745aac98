#pragma once

#include "vault/StoreStatus.h"

#include <QString>

#include <memory>

// An exclusive lock between programs (and within one), held on a lock file while the object lives. On
// Linux and other POSIX systems the kernel's own file lock, which ends with the process however it ends,
// so a program killed while it held the lock never leaves it stuck; on Windows, QLockFile.
class FileLock {
public:
    // Waits up to waitMs for the lock (0: one try). status() says whether it was taken (AlreadyOpen when
    // another holder kept it, NotAFile when a link lies at its name, Io when the lock file cannot be made).
    FileLock(const QString& lockFilePath, int waitMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    const StoreStatus& status() const { return m_status; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    StoreStatus m_status;
};
