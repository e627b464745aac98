#include "session/DataFolder.h"

#include "session/EntryStoreFile.h"
#include "session/SettingsFile.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/FileLock.h"
#include "vault/PlainFile.h"
#include "vault/RunDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kLockName = u".data.lock"_s;
// Lies in a folder whose store files are copies of stores kept elsewhere: one a move was copying into when it
// ended, or one a move was clearing out.
const QString kUnfinishedMark = u".unfinished-move"_s;
const QString kVersionsName = u"备份"_s;
const QString kStoreExtension = u".edb"_s;

std::unique_ptr<FileLock>& heldLock() {
    static std::unique_ptr<FileLock> lock;
    return lock;
}

bool isRealFolder(const QFileInfo& info) {
    return info.isDir() && !info.isSymLink() && !info.isJunction();
}

bool present(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString absolute(const QString& folder) {
    return QDir::cleanPath(QDir(RunDirectory::path()).absoluteFilePath(folder));
}

// The store files of a folder, by their names relative to it: the stores themselves (conflict copies a sync
// engine made among them) and the kept versions. Links and anything but regular files are left where they are.
QStringList storeFiles(const QString& folder) {
    QStringList names;
    const QDir top(folder);
    for (const QFileInfo& info : top.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
        if (info.fileName().endsWith(kStoreExtension))
            names.append(info.fileName());
    const QFileInfo versions(top.filePath(kVersionsName));
    if (isRealFolder(versions))
        for (const QFileInfo& info :
             QDir(versions.filePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
            if (!info.fileName().endsWith(AtomicFile::temporarySuffix()))
                names.append(kVersionsName + u'/' + info.fileName());
    return names;
}

StoreStatus mark(const QString& folder) {
    return AtomicFile::write(QDir(folder).filePath(kUnfinishedMark), QByteArrayView());
}

void unmark(const QString& folder) {
    QFile::remove(QDir(folder).filePath(kUnfinishedMark));
}

// Copies of the stores written into a folder, taken back when the move does not go through.
struct Copies {
    QString folder;
    QStringList written;
    bool madeVersions = false;

    void takeBack() const {
        for (const QString& name : written)
            QFile::remove(QDir(folder).filePath(name));
        if (madeVersions)
            QDir(folder).rmdir(kVersionsName);
        unmark(folder);
    }
};

StoreStatus copyAll(const QString& from, const QStringList& names, Copies& copies) {
    const QDir source(from), target(copies.folder);
    for (const QString& name : names) {
        if (name.startsWith(kVersionsName + u'/') && !copies.madeVersions) {
            const QString versions = target.filePath(kVersionsName);
            if (!present(versions)) {
                if (!QDir().mkdir(versions))
                    return StoreStatus(StoreError::Io, kVersionsName);
                QFile::setPermissions(versions,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                copies.madeVersions = true;
            } else if (!isRealFolder(QFileInfo(versions)))
                return StoreStatus(StoreError::NotAFile, kVersionsName);
        }
        QByteArray bytes;
        if (StoreStatus read = PlainFile::read(source.filePath(name), bytes); !read)
            return StoreStatus(read.error(), name);
        const QString to = target.filePath(name);
        const bool existed = present(to);
        if (StoreStatus written = AtomicFile::write(to, bytes); !written)
            return StoreStatus(written.error(), name);
        if (!existed)
            copies.written.append(name);
    }
    return {};
}

QByteArray settingValue(const QString& folder) {
    // The program's own folder is the default, so it is remembered as no choice at all.
    if (DataFolder::sameFolder(folder, RunDirectory::path()))
        return {};
    return Codepage::fromUnicode(QDir::toNativeSeparators(absolute(folder)));
}

} // namespace

namespace DataFolder {

QByteArray settingKey() {
    return cp(u"数据文件夹");
}

QString chosen() {
    const QString value = Codepage::toUnicode(SettingsFile::readValue(settingKey()));
    if (value.trimmed().isEmpty())
        return {};
    return absolute(QDir::fromNativeSeparators(value));
}

Verdict check(const QString& folder) {
    if (folder.isEmpty())
        return Verdict::Missing;
    const QFileInfo info(absolute(folder));
    if (info.isSymLink() || info.isJunction())
        return Verdict::Link;
    if (!info.exists())
        return Verdict::Missing;
    if (!info.isDir())
        return Verdict::NotAFolder;
    if (RunDirectory::writableByOthers(info.filePath()))
        return Verdict::WritableByOthers;
    if (!info.isWritable())
        return Verdict::Unwritable;
    if (heldLock() && sameFolder(info.filePath(), RunDirectory::dataPath()))
        return Verdict::Usable; // this program's own
    // A program that uses the folder holds its lock file; none there, none to ask (and none made by a look).
    const QString lockPath = QDir(info.filePath()).filePath(kLockName);
    if (!present(lockPath))
        return Verdict::Usable;
    const FileLock lock(lockPath, 0);
    if (lock.status().error() == StoreError::AlreadyOpen)
        return Verdict::InUse;
    if (lock.status().error() == StoreError::NotAFile)
        return Verdict::Link;
    return Verdict::Usable;
}

QString refusalNotice(Verdict verdict, const QString& folder) {
    const QString where = QDir::toNativeSeparators(folder);
    switch (verdict) {
    case Verdict::Usable:
        break;
    case Verdict::Missing:
        return u"找不到数据文件夹：\n%1\n账户和密码文件都在那里。请接上它所在的磁盘后再试；要改回程序所在的文件夹，"
               u"请删除 M配置.ini 里的“数据文件夹”一项。"_s.arg(where);
    case Verdict::NotAFolder:
        return u"数据文件夹的位置上是一个文件，不是文件夹：\n%1"_s.arg(where);
    case Verdict::Link:
        return u"数据文件夹是指向别处的链接（或它的锁文件是链接），为安全起见不使用它：\n%1"_s.arg(where);
    case Verdict::WritableByOthers:
        return u"数据文件夹其他用户也可以写入，账户和密码文件放在这里不安全：\n%1\n请选择只有你能写入的文件夹。"_s.arg(
            where);
    case Verdict::Unwritable:
        return u"数据文件夹无法写入，账户和密码文件无法保存在这里：\n%1"_s.arg(where);
    case Verdict::InUse:
        return u"另一个程序正在使用这个数据文件夹，同一时间只能有一个程序使用它：\n%1"_s.arg(where);
    }
    return {};
}

Verdict takeAtStart(QString* tried) {
    const QString picked = chosen();
    const QString folder = picked.isEmpty() ? RunDirectory::path() : picked;
    if (tried)
        *tried = folder;
    // The program's folder was checked already, before the program's own lock was taken in it.
    if (!picked.isEmpty())
        if (const Verdict verdict = check(folder); verdict != Verdict::Usable)
            return verdict;
    auto lock = std::make_unique<FileLock>(QDir(folder).filePath(kLockName), 0);
    if (lock->status().error() == StoreError::AlreadyOpen)
        return Verdict::InUse;
    if (lock->status().error() == StoreError::NotAFile)
        return Verdict::Link;
    // A folder where no lock file can be made (read-only) is no reason to refuse the start: nothing is written
    // there either.
    heldLock() = std::move(lock);
    RunDirectory::setData(picked);
    // The settings file names this folder, so a move into it got as far as copying every file.
    unmark(folder);
    AtomicFile::removeLeftovers(folder);
    return Verdict::Usable;
}

void release() {
    heldLock().reset();
    RunDirectory::setData(QString());
}

bool sameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(absolute(a)).canonicalFilePath();
    const QString cb = QFileInfo(absolute(b)).canonicalFilePath();
    if (ca.isEmpty() || cb.isEmpty())
        return absolute(a) == absolute(b);
    return ca == cb;
}

bool holdsStores(const QString& folder) {
    const QDir dir(absolute(folder));
    if (present(dir.filePath(kUnfinishedMark)))
        return false;
    if (present(dir.filePath(u"DL.edb"_s)))
        return true;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (info.fileName().endsWith(kStoreExtension))
            return true;
    const QFileInfo versions(dir.filePath(kVersionsName));
    return versions.isSymLink() || (versions.isDir() && !QDir(versions.filePath()).isEmpty());
}

Transferred transferTo(const QString& folderName, Transfer how) {
    Transferred result;
    const QString folder = absolute(folderName);
    const QString from = RunDirectory::dataPath();
    if (holdsStores(folder) || sameFolder(folder, from)) {
        result.status = StoreStatus(StoreError::InvalidArgument, u"the folder holds stores of its own"_s);
        return result;
    }
    auto lock = std::make_unique<FileLock>(QDir(folder).filePath(kLockName), 0);
    if (!lock->status()) {
        result.status = lock->status();
        return result;
    }
    // No save or password change of this program may rename a store while it is being copied.
    const FileLock storesStill(EntryStoreFile::keyChangeLockPath(), EntryStoreFile::kKeyChangeLockWaitMs);
    if (!storesStill.status()) {
        result.status = storesStill.status();
        return result;
    }
    if (StoreStatus marked = mark(folder); !marked) {
        result.status = StoreStatus(marked.error(), kUnfinishedMark);
        return result;
    }
    const QStringList names = storeFiles(from);
    Copies copies{folder, {}, false};
    if (StoreStatus copied = copyAll(from, names, copies); !copied) {
        copies.takeBack();
        result.status = copied;
        return result;
    }
    // From here on the old folder's stores are copies, to be overwritten by a later move back rather than taken
    // for current; while the old folder is still the one in use, the next start drops its mark again.
    if (StoreStatus marked = mark(from); !marked) {
        copies.takeBack();
        result.status = StoreStatus(marked.error(), kUnfinishedMark);
        return result;
    }
    // The moment the move takes effect: before it, the old folder is the one in use and holds every file.
    if (!SettingsFile::writeValue(settingKey(), settingValue(folder))) {
        copies.takeBack();
        unmark(from);
        result.settingsUnwritable = true;
        result.status = StoreStatus(StoreError::Io, u"M配置.ini"_s);
        return result;
    }
    heldLock() = std::move(lock);
    RunDirectory::setData(sameFolder(folder, RunDirectory::path()) ? QString() : folder);
    unmark(folder);
    result.files = int(names.size());
    if (how == Transfer::Move) {
        for (const QString& name : names)
            if (!QFile::remove(QDir(from).filePath(name)))
                ++result.leftBehind;
        QDir(from).rmdir(kVersionsName); // only when empty
        if (result.leftBehind == 0)
            unmark(from);
    }
    return result;
}

bool chooseForNextStart(const QString& folder) {
    return SettingsFile::writeValue(settingKey(), settingValue(folder));
}

} // namespace DataFolder
