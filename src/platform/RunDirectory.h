#pragma once

#include <QString>

// The folder that holds the program file; every file of the program lives there.
namespace RunDirectory {
QString path();
// The full path of a file in the run directory.
QString filePath(const QString& fileName);
// For tests and the benchmark companion, which run the program's code in a folder of their own; empty: the
// program's folder again. Returns the folder replaced.
QString set(QString folder);
} // namespace RunDirectory
