#pragma once

#include <QString>

// The folder that holds the program file and its settings, and the data folder that holds the stores
// (the account store, the entry stores, "备份"): the run directory itself unless the user chose another.
namespace RunDirectory {
QString path();
// The full path of a file in the run directory.
QString filePath(const QString& fileName);
// The folder of the stores, and the full path of a file there.
QString dataPath();
QString dataFilePath(const QString& fileName);
// Whether the stores live in a folder the user chose, other than the run directory.
bool dataElsewhere();
// How messages name the folder of the stores: "程序所在的文件夹", or "数据文件夹" when it is elsewhere.
QString dataFolderName();
// True when users other than the program's own may write to the folder (others may, or a group that is
// not the user's own, or another user owns it): they could replace or plant the stores and settings there.
// Always false where the platform has no such modes.
bool writableByOthers(const QString& folder);
// For tests and the benchmark companion, which run the program's code in a folder of their own; empty: the
// program's folder again. Returns the folder replaced.
QString set(QString folder);
// The data folder from now on; empty: the run directory again (what it follows when never set). Returns the
// folder replaced. Only the data folder's owner (which holds its lock) and tests call it.
QString setData(QString folder);
} // namespace RunDirectory
