/*
 * Resolves file names against one process-wide folder, falling back to the program's own while
 * that is empty.
 */
#include "platform/RunDirectory.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>

namespace {
QString& chosenFolder() {
    static QString folder;
    return folder;
}
} // namespace

namespace RunDirectory {

QString path() {
    if (!chosenFolder().isEmpty())
        return chosenFolder();
    // Needs a live QCoreApplication; without one Qt returns an empty string.
    return QCoreApplication::applicationDirPath();
}

QString filePath(const QString& fileName) {
    return QDir(path()).filePath(fileName);
}

QString set(QString folder) {
    return std::exchange(chosenFolder(), std::move(folder));
}

} // namespace RunDirectory
