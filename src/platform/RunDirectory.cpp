#include "platform/RunDirectory.h"

#include <QCoreApplication>
#include <QDir>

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
    return QCoreApplication::applicationDirPath();
}

QString filePath(const QString& fileName) {
    return QDir(path()).filePath(fileName);
}

void set(const QString& folder) {
    chosenFolder() = folder;
}

} // namespace RunDirectory
