#pragma once

#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The program's files are read by their own names in their folder: a symbolic link planted in place of one
// (or a pipe, a device) is refused, never followed, so nothing outside the folder is read through it. The
// writers refuse the same (AtomicFile).
namespace PlainFile {

// None when path names a regular file; Missing when nothing lies there; NotAFile for a symbolic link (also one
// that leads nowhere) or anything else that is not a regular file or a folder; Io for a folder.
StoreStatus check(const QString& path);

// Opens a regular file for reading, without following a link at its name (the same refusals as check).
StoreStatus openForReading(const QString& path, QFile& file);

// The whole regular file, read the same way.
StoreStatus read(const QString& path, QByteArray& bytes);

} // namespace PlainFile
