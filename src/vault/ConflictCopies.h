#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The names a sync engine gives the losing side's file when two computers saved one store while apart. The
// engine keeps one side under the store's own name and the other beside it under one of these; nothing of ours
// is in the copy's name, so the table below is the only way to find it.
namespace ConflictCopies {

enum class Engine {
    Syncthing, // 小明data.sync-conflict-20270104-111329-JZ2WTEU.edb
    Nextcloud, // 小明data (conflicted copy 2027-01-04 111329).edb, also ownCloud's; older ownCloud _conflict-…
    Dropbox,   // 小明data (小红's conflicted copy 2027-01-04).edb
};

struct Copy {
    QString fileName;
    Engine engine;
};

// The engine's name for a user: "Syncthing", "Nextcloud/ownCloud", "Dropbox".
QString engineName(Engine engine);

// The names among folderNames that an engine gave a conflict copy of storeName (a bare file name such as
// "小明data.edb", matched exactly and case-sensitively), in name order, which for one engine is the order in
// which they were made. Another store's copy never counts, even when one store's name ends in another's
// ("xdata.edb" against "data.edb"), nor does the store itself or a temporary file of the engine or of ours.
QList<Copy> among(const QString& storeName, const QStringList& folderNames);

// The same for the files beside storePath (everything in its folder that is not a folder: links and damaged
// files are listed too, so that the caller can name them instead of passing them by).
QList<Copy> beside(const QString& storePath);

} // namespace ConflictCopies
