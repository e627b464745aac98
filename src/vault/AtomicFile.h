#pragma once

#include "vault/StoreStatus.h"

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <functional>
#include <memory>

namespace AtomicFile {

// Where the bytes of one atomic write go: a temporary file beside the target, then moved over it. Any
// failure leaves the target as it was.
class Sink {
public:
    virtual ~Sink() = default;
    virtual StoreStatus write(QByteArrayView chunk) = 0;
    // Makes the written bytes durable and puts them in the target's place.
    virtual StoreStatus commit() = 0;
};

// Owner read and write only: every file the program writes may hold names or secrets.
inline constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Replaces a file's whole content in one step: the bytes go to a new temporary file beside it (never
// through a symbolic link), which is flushed to the disk and only then renamed over the target; then the
// folder itself is synced, so the rename survives a power cut. The new file gets the given permissions,
// also when it replaces one that had others. A target that is a symbolic link or not a regular file is
// refused (NotAFile; Io for a folder). Any failure (no room, no right, a folder in the way) leaves the old file as it
// was.
StoreStatus write(const QString& path, QByteArrayView bytes, QFileDevice::Permissions permissions = kOwnerOnly);

// Runs the rename that ends a write, once the bytes are durable beside the target: it may take a lock and check
// that the write is still wanted, then calls rename (or does not, and says why). Whatever it holds is held
// until the rename is done, so nothing another holder does can fall between the check and the rename.
using RenameGuard = std::function<StoreStatus(const std::function<StoreStatus()>& rename)>;
// The same write, its rename run by guard; when the guard does not rename, the target stays as it was.
StoreStatus write(const QString& path, QByteArrayView bytes, const RenameGuard& guard,
                  QFileDevice::Permissions permissions = kOwnerOnly);

// Bytes made piece by piece, as an export makes them from a table: pieces hands each one to put in order and
// stops at the first failure put returns, returning it (or one of its own).
using Put = std::function<StoreStatus(QByteArrayView piece)>;
using Pieces = std::function<StoreStatus(const Put& put)>;
// The same write, its bytes taken from pieces as they come, so that they never need to be whole in memory.
StoreStatus writePieces(const QString& path, const Pieces& pieces, QFileDevice::Permissions permissions = kOwnerOnly);

// Renames an existing regular file over another in the same folder and syncs the folder; a link at from is
// refused (NotAFile), one at to is replaced, never followed.
StoreStatus replace(const QString& from, const QString& to);

// The name ending of the temporary files; one left behind by a killed writer is removed at the next start.
QString temporarySuffix();
// Removes such leftovers from a folder; returns how many.
int removeLeftovers(const QString& folder);

// For tests: while an object of this type lives, every atomic write of the process goes through the sink it
// makes for the target, which wraps the real one (to fail at a chosen byte, or at commit).
class ScopedSinkOverride {
public:
    using Factory = std::function<std::unique_ptr<Sink>(const QString& target, std::unique_ptr<Sink> real)>;
    explicit ScopedSinkOverride(Factory factory);
    ~ScopedSinkOverride();
    ScopedSinkOverride(const ScopedSinkOverride&) = delete;
    ScopedSinkOverride& operator=(const ScopedSinkOverride&) = delete;

private:
    Factory m_previous;
};

} // namespace AtomicFile

// The same write for callers that want only success and a reason text.
bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* error = nullptr,
                         QFileDevice::Permissions permissions = AtomicFile::kOwnerOnly);
