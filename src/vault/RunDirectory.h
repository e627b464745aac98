#pragma once

#include <QString>

// The folder that holds the program file; every file of the program lives there.
namespace RunDirectory {
QString path();
// The full path of a file in the run directory.
QString filePath(const QString& fileName);
// True when users other than the program's own may write to the folder (others may, or a group that is
// not the user's own, or another user owns it): they could replace or plant the stores and settings there.
// Always false where the platform has no such modes.
bool writableByOthers(const QString& folder);
// For tests and the benchmark companion, which run the program's code in a folder of their own; empty: the
// program's folder again. Returns the folder replaced.
QString set(QString folder);
} // namespace RunDirectory
