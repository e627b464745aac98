#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "vault/StoreStatus.h"

// The folder "备份" beside the stores, where earlier copies are kept. Its files are named by a prefix, the UTC
// time they were made to the millisecond and ".edb", so that their names order them.
namespace BackupFolder {

QString path();

struct File {
    QString path;
    QDateTime madeAt; // UTC
};

// The files named prefix + time + ".edb", newest first. Only regular files named exactly so count: a prefix
// that another one begins with never picks up the other's files.
QList<File> filesNamed(const QString& prefix);

// The path for a new such file: at nowUtc, or just after the newest one when the clock went back or two fall
// in one millisecond, so that names keep the order in which the files were made. *at is its time.
QString nextFileNamed(const QString& prefix, const QDateTime& nowUtc, QDateTime* at = nullptr);

// None when the folder is a real folder or missing; NotAFile when a link or anything else lies in its place
// (its files are then neither listed, read nor written).
StoreStatus check();

// Makes the folder (owner only) when it is missing. False when it cannot be made or something else (a file,
// a link planted in its place) lies there; nothing is ever written through a link. *made says it was made now.
bool ensure(bool* made = nullptr);

// Removes the temporary files a writer killed in the middle of keeping a copy left in the folder (only in a
// real folder, never through a link).
void removeLeftovers();

} // namespace BackupFolder
