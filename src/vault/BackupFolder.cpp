/*
 * Finds and names dated copies in a single folder, with no index besides the file names.
 * filesNamed parses the time out of each name and sorts by it, and nextFileNamed uses that list to
 * pick a later time. It only composes a path, so a writer calls ensure first to have the folder
 * there.
 */
#include "vault/BackupFolder.h"

#include "vault/AtomicFile.h"
#include "vault/RunDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kTimeFormat = u"yyyyMMdd-HHmmss-zzz"_s;
const QString kExtension = u".edb"_s;

bool isRealFolder(const QFileInfo& info) {
    return info.isDir() && !info.isSymLink() && !info.isJunction();
}

} // namespace

namespace BackupFolder {

QString path() {
    return RunDirectory::dataFilePath(u"备份"_s);
}

QList<File> filesNamed(const QString& prefix) {
    QList<File> files;
    const QDir folder(path());
    if (!isRealFolder(QFileInfo(folder.path())))
        return files;
    static const QRegularExpression stamp(u"^\\d{8}-\\d{6}-\\d{3}$"_s);
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        const QString name = info.fileName();
        if (!name.startsWith(prefix) || !name.endsWith(kExtension))
            continue;
        const QString time = name.mid(prefix.size(), name.size() - prefix.size() - kExtension.size());
        if (!stamp.match(time).hasMatch())
            continue;
        // The pattern checks only the layout of the digits; parsing then rejects impossible dates
        // such as month 13.
        QDateTime at = QDateTime::fromString(time, kTimeFormat);
        if (!at.isValid())
            continue;
        // The text was parsed as local time; this relabels the same digits as UTC without shifting
        // them.
        at.setTimeSpec(Qt::UTC);
        files.append(File{info.filePath(), at});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.madeAt > b.madeAt; });
    return files;
}

QString nextFileNamed(const QString& prefix, const QDateTime& nowUtc, QDateTime* at) {
    const QList<File> files = filesNamed(prefix);
    QDateTime next = nowUtc.toUTC();
    // A newest copy at 11:13:29.999 and a clock at or before that give 11:13:30.000.
    if (!files.isEmpty() && next <= files.first().madeAt)
        next = files.first().madeAt.addMSecs(1);
    if (at)
        *at = next;
    return QDir(path()).filePath(prefix + next.toString(kTimeFormat) + kExtension);
}

StoreStatus check() {
    const QFileInfo info(path());
    // exists() follows links and is false for a dangling one, so isSymLink() keeps that from
    // passing as missing.
    if (!info.exists() && !info.isSymLink())
        return {};
    if (isRealFolder(info))
        return {};
    return StoreStatus(StoreError::NotAFile, u"the versions folder is a link or a file"_s);
}

bool ensure(bool* made) {
    const QString folder = path();
    QFileInfo info(folder);
    if (made)
        *made = false;
    if (!info.exists() && !info.isSymLink()) {
        if (!QDir().mkdir(folder))
            return false;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (made)
            *made = true;
        // QFileInfo caches what it saw, so without this the final test would still find no folder.
        info.refresh();
    }
    return isRealFolder(info);
}

void removeLeftovers() {
    if (isRealFolder(QFileInfo(path())))
        AtomicFile::removeLeftovers(path());
}

} // namespace BackupFolder
