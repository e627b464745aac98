/*
 * Resolves the program's folders from two process-wide settings that start empty. An empty setting
 * falls back each time it is read: the data folder to the run directory, and the run directory to
 * the application's own folder. Nothing is cached, so a later set() or setData() changes the next
 * answer but not a path already handed out.
 */
#include "vault/RunDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <utility>

namespace {
QString& chosenFolder() {
    static QString folder;
    return folder;
}
QString& chosenDataFolder() {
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

QString dataPath() {
    if (!chosenDataFolder().isEmpty())
        return chosenDataFolder();
    return path();
}

QString dataFilePath(const QString& fileName) {
    return QDir(dataPath()).filePath(fileName);
}

bool dataElsewhere() {
    return dataPath() != path();
}

QString dataFolderName() {
    return dataElsewhere() ? QStringLiteral("数据文件夹") : QStringLiteral("程序所在的文件夹");
}

bool writableByOthers(const QString& folder) {
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return false;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return false; // a folder that is not there holds nothing to protect; its files fail on their own
    // For a folder the process's own user owns, mode 0775 counts only when its group differs from
    // the effective group, while 0777 counts whatever the group.
    return st.st_uid != ::geteuid() || (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid());
#endif
}

QString set(QString folder) {
    return std::exchange(chosenFolder(), std::move(folder));
}

QString setData(QString folder) {
    return std::exchange(chosenDataFolder(), std::move(folder));
}

} // namespace RunDirectory
