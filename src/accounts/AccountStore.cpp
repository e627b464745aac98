#include "accounts/AccountStore.h"

#include "BuildSettings.h"
#include "accounts/AccountRecord.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/BackupFolder.h"
#include "vault/ConflictCopies.h"
#include "vault/FileLock.h"
#include "vault/PlainFile.h"
#include "vault/RunDirectory.h"
#include "vault/Sodium.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <optional>

namespace {

constexpr int nameField = 0;
constexpr int verifierField = 1;
constexpr int sealedKeyField = 2;

SecretBytes storePassword() {
    return SecretBytes(QByteArrayView(BuildSettings::accountStorePassword));
}

// The store's own password is compiled into the program, so stretching it protects nothing; what needs
// protecting inside is sealed under the login password's Argon2id.
KdfCost storeCost() {
    return KdfCost::minimal();
}

AccountRecord::Credential credentialOf(const QList<QByteArray>& record) {
    return AccountRecord::Credential{record.value(verifierField), record.value(sealedKeyField)};
}

// The exclusive right to change "DL.edb" (and, during a password change, the account's entry store),
// between programs as well as within one.
class StoreLock {
public:
    StoreLock() : m_lock(EntryStoreFile::keyChangeLockPath(), EntryStoreFile::kKeyChangeLockWaitMs) {}
    const StoreStatus& status() const { return m_lock.status(); }

private:
    FileLock m_lock;
};

// The account store opened, and the first record of a name in it (0 when none).
struct Opened {
    RecordStore store;
    int record = 0;
    AccountRecord::Credential credential;
};

StoreStatus openAt(Opened& opened, const QByteArray& account) {
    if (StoreStatus status = opened.store.openStore(AccountStore::path(), storePassword()); !status)
        return status;
    const int n = opened.store.recordCount();
    for (int i = 1; i <= n; ++i) {
        const QList<QByteArray> record = opened.store.record(i);
        if (record.value(nameField) == account) {
            opened.record = i;
            opened.credential = credentialOf(record);
            break;
        }
    }
    return {};
}

StoreStatus writeCredential(Opened& opened, const AccountRecord::Credential& credential) {
    RecordStore& store = opened.store;
    for (int j = 1; j < opened.record; ++j)
        if (StoreStatus moved = store.skip(); !moved)
            return moved;
    const auto defs = AccountStore::fieldDefinitions();
    if (StoreStatus written = store.writeField(defs[verifierField].name, credential.verifier); !written)
        return written;
    if (StoreStatus written = store.writeField(defs[sealedKeyField].name, credential.sealedKey); !written)
        return written;
    return store.closeStore(AccountStore::path());
}

bool sameCredential(const AccountRecord::Credential& a, const AccountRecord::Credential& b) {
    return a.verifier == b.verifier && a.sealedKey == b.sealedKey;
}

// After a conflict copy of the account store brought in the record of a later password change on the other
// computer, the entry store under the account's name may still be this computer's, sealed under the key of before
// that change (its header says so by its epoch), and the other computer's, under today's key, a conflict copy
// beside it. The two change places: today's key opens the store under the name, and this computer's store, now
// a conflict copy itself, comes in through the entry store's fold-in with the key of its time (whose password
// that fold-in asks for). Nothing is sealed again or dropped; without such a copy nothing moves.
void takeStoreOfCurrentKey(const QByteArray& account, quint64 epoch) {
    const QString store = EntryStoreFile::path(account);
    StoreCodec::Header header;
    if (!RecordStore::readHeader(store, header) || header.keyEpoch >= epoch)
        return;
    for (const ConflictCopies::Copy& copy : ConflictCopies::beside(store)) {
        const QString copyPath = QFileInfo(store).dir().filePath(copy.fileName);
        StoreCodec::Header theirs;
        if (!PlainFile::check(copyPath) || !RecordStore::readHeader(copyPath, theirs) || theirs.keyEpoch != epoch)
            continue;
        // In the form of a sync engine's copy, so that the fold-in's table knows it; the device part names us.
        const QFileInfo info(store);
        const QString aside = info.dir().filePath(
            info.completeBaseName() +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral(".'sync-conflict-'yyyyMMdd-HHmmss'-VELKARO'")) +
            QStringLiteral(".") + info.suffix());
        // Copied aside first and only then replaced, so that a name always holds each side's store.
        QByteArray bytes;
        if (PlainFile::check(aside).error() != StoreError::Missing || !PlainFile::read(store, bytes) ||
            !AtomicFile::write(aside, bytes))
            return;
        if (!AtomicFile::replace(copyPath, store))
            QFile::remove(aside); // as it was
        return;
    }
}

// Under the lock, after a login: settles an interrupted password change, and brings a record made at a
// lower cost up to the current one (same entry key and epoch, so the entry store is not touched). Neither
// is needed for this login to succeed, so a failure only leaves the work to the next one.
void maintainAfterLogin(const QByteArray& account, const SecretBytes& password, const SecretBytes& entryKey,
                        const AccountRecord::Credential& opened) {
    StoreLock lock;
    if (!lock.status())
        return;
    Opened now;
    if (!openAt(now, account) || !now.record || !sameCredential(now.credential, opened))
        return; // changed by another program since it was read: that program has settled it
    const auto parts = AccountRecord::parse(opened);
    if (!parts)
        return;
    EntryStoreFile::settleKeyChange(account, parts->epoch);
    takeStoreOfCurrentKey(account, parts->epoch);
    const KdfCost current = KdfCost::defaultCost();
    if (!parts->cost.weakerThan(current))
        return;
    if (const auto stronger = AccountRecord::seal(account, password, entryKey, parts->epoch, current))
        (void)writeCredential(now, *stronger);
}

// A derivation that could not run is the machine's refusal, not a wrong password: retyping would not help.
StoreStatus derivationStatus(const AccountRecord::Derivation& derivation) {
    switch (derivation.result) {
    case Argon2id::Result::NoMemory:
        return StoreStatus(StoreError::NoMemory, QStringLiteral("%1 MiB").arg(derivation.cost.memoryMiB()));
    case Argon2id::Result::NoThread:
        return StoreStatus(StoreError::NoThread, QStringLiteral("%1 lanes").arg(derivation.cost.lanes));
    case Argon2id::Result::Derived:
    case Argon2id::Result::OutOfBounds:
        break;
    }
    return {};
}

// Builds a store under a temporary name and moves it into place, so the final name never holds a store
// without its password, and an existing file is never replaced.
StoreStatus createSealed(const QString& path) {
    return RecordStore::createWithPassword(path, AccountStore::fieldDefinitions(), storePassword(), storeCost());
}

} // namespace

namespace AccountStore {

QString path() {
    return RunDirectory::dataFilePath(QStringLiteral("DL.edb"));
}

QList<FieldDefinition> fieldDefinitions() {
    return {
        FieldDefinition{cp(u"账户"), 10, 20},
        FieldDefinition{cp(u"密码"), 10, 128},
        FieldDefinition{cp(u"密钥"), 10, 256},
    };
}

QString firstRunNotice() {
    return QStringLiteral("请注意！！请解压到一个单独文件夹使用，以方便建立读取数据库！！");
}

QString cannotCreateNotice() {
    const QString folder = QDir::toNativeSeparators(RunDirectory::dataPath());
    if (RunDirectory::dataElsewhere())
        return QStringLiteral("数据文件夹不能写入，无法建立账户文件DL.edb，注册的账户和保存的内容都无法保存。"
                              "请检查数据文件夹是否可写后再启动。\n%1")
            .arg(folder);
    return QStringLiteral("程序所在的文件夹不能写入，无法建立账户文件DL.edb，注册的账户和保存的内容都无法保存。"
                          "请把程序放到一个可以写入的单独文件夹中再启动。\n%1")
        .arg(folder);
}

QString refusalNotice(const StoreStatus& status) {
    switch (status.error()) {
    case StoreError::NoMemory:
        return QStringLiteral("系统没有给出核对密码所需的内存（%1）。请关闭其他程序，或放宽内存限制后再试。"
                              "密码未被判为错误。")
            .arg(status.detail());
    case StoreError::NoThread:
        return QStringLiteral("系统不允许启动核对密码所需的线程。请关闭其他程序，或放宽进程数限制后再试。"
                              "密码未被判为错误。");
    default:
        return unreadableNotice(status.error());
    }
}

QString unreadableNotice(StoreError error) {
    switch (error) {
    case StoreError::WrongPasswordOrDamaged:
        return QStringLiteral("账户文件DL.edb已损坏，或不是本程序的账户文件。文件保持原样。");
    case StoreError::NotAFile:
        return QStringLiteral("账户文件DL.edb是指向别处的链接（或不是普通文件），为安全起见不读取它。"
                              "请检查%1。")
            .arg(RunDirectory::dataFolderName());
    default:
        return QStringLiteral("账户文件DL.edb无法读取，请检查%1。").arg(RunDirectory::dataFolderName());
    }
}

FoldedCopies foldInConflictCopies() {
    FoldedCopies result;
    const QList<ConflictCopies::Copy> copies = ConflictCopies::beside(path());
    if (copies.isEmpty())
        return result;
    StoreLock lock;
    if (!lock.status()) {
        result.status = lock.status();
        return result;
    }
    RecordStore store;
    if (StoreStatus opened = store.openStore(path(), storePassword()); !opened) {
        result.status = opened;
        return result;
    }
    QList<QList<QByteArray>> records;
    for (int i = 1; i <= store.recordCount(); ++i)
        records.append(store.record(i));
    const QList<QList<QByteArray>> before = records;
    QStringList copyPaths;
    for (const ConflictCopies::Copy& copy : copies) {
        const QString copyPath = QFileInfo(path()).dir().filePath(copy.fileName);
        RecordStore theirs;
        if (!theirs.openStore(copyPath, storePassword())) {
            result.left.append(copy.fileName);
            continue;
        }
        for (int i = 1; i <= theirs.recordCount(); ++i) {
            const QList<QByteArray> record = theirs.record(i);
            const QByteArray& name = record.value(nameField);
            if (name.isEmpty())
                continue;
            const auto ours = std::find_if(records.begin(), records.end(),
                                           [&](const QList<QByteArray>& r) { return r.value(nameField) == name; });
            if (ours == records.end()) {
                records.append(record);
                result.added.append(name);
                continue;
            }
            const auto mine = AccountRecord::parse(credentialOf(*ours));
            const auto other = AccountRecord::parse(credentialOf(record));
            if (other && (!mine || other->epoch > mine->epoch)) {
                *ours = record;
                if (!result.newerThere.contains(name))
                    result.newerThere.append(name);
            }
        }
        (void)theirs.closeStore(copyPath); // read only: nothing is written
        result.folded.append(copy.fileName);
        copyPaths.append(copyPath);
    }
    const auto keep = [](const QString& from) -> StoreStatus {
        QByteArray bytes;
        if (StoreStatus read = PlainFile::read(from, bytes); !read)
            return read;
        return AtomicFile::write(BackupFolder::nextFileNamed(QStringLiteral("DL-"), QDateTime::currentDateTimeUtc()),
                                 bytes);
    };
    StoreStatus kept = BackupFolder::check();
    if (kept && !copyPaths.isEmpty() && !BackupFolder::ensure())
        kept = StoreStatus(StoreError::Io, QStringLiteral("备份"));
    if (kept && records != before)
        kept = keep(path());
    for (const QString& copyPath : std::as_const(copyPaths))
        if (kept)
            kept = keep(copyPath);
    if (kept && records != before) {
        // The records as merged, in the store's order with the other side's new ones after.
        const auto defs = fieldDefinitions();
        for (StoreStatus step : {store.deleteAllRecords(), store.purgeDeleted()})
            if (kept)
                kept = step;
        for (const QList<QByteArray>& record : std::as_const(records))
            if (kept)
                kept = store.appendRecord(record);
        if (kept)
            kept = store.closeStore(path());
    } else
        (void)store.closeStore(path());
    if (!kept) {
        // Both sides' files stay as they were; the next start tries again.
        result.status = kept;
        result.folded.clear();
        result.added.clear();
        result.newerThere.clear();
        return result;
    }
    for (const QString& copyPath : std::as_const(copyPaths))
        QFile::remove(copyPath);
    return result;
}

QString foldedNotice(const FoldedCopies& folded) {
    QStringList lines;
    const auto names = [](const QList<QByteArray>& accounts) {
        QStringList list;
        for (const QByteArray& account : accounts)
            list.append(Codepage::toUnicode(account));
        return list.join(QStringLiteral("、"));
    };
    if (!folded.status)
        lines.append(QStringLiteral("账户文件DL.edb有同步软件留下的冲突副本，但无法合并（%1），文件都保持原样。")
                         .arg(folded.status.error() == StoreError::NotAFile ? QStringLiteral("有指向别处的链接")
                                                                            : QStringLiteral("无法读取或写入")));
    if (!folded.folded.isEmpty()) {
        lines.append(QStringLiteral("已合并账户文件的冲突副本：%1。").arg(folded.folded.join(QStringLiteral("、"))));
        if (!folded.added.isEmpty())
            lines.append(QStringLiteral("新增另一台电脑上注册的账户：%1。").arg(names(folded.added)));
        if (!folded.newerThere.isEmpty())
            lines.append(
                QStringLiteral("以下账户在另一台电脑上修改过密码，改用新密码登录：%1。").arg(names(folded.newerThere)));
        lines.append(QStringLiteral("合并前的两份账户文件都已放入备份文件夹。"));
    }
    if (!folded.left.isEmpty())
        lines.append(QStringLiteral("以下冲突副本已损坏或不是本程序的账户文件，保持原样没有合并：%1。")
                         .arg(folded.left.join(QStringLiteral("、"))));
    return lines.join(u'\n');
}

Ensured ensureAccountStore() {
    // Something else in the file's place (a link, also one to nothing) is left for the login to name.
    if (PlainFile::check(path()).error() != StoreError::Missing)
        return Ensured::Existed;
    return createSealed(path()) ? Ensured::Created : Ensured::CouldNotCreate;
}

StoreStatus matchCredentials(const QByteArray& account, const SecretBytes& password, const MatchAction& action) {
    AccountRecord::Credential credential;
    {
        Opened opened;
        if (StoreStatus status = openAt(opened, account); !status)
            return status;
        if (!opened.record)
            return {};
        credential = opened.credential;
    }
    AccountRecord::Derivation derivation;
    const auto key = AccountRecord::open(account, password, credential, &derivation);
    if (!key)
        return derivationStatus(derivation);
    maintainAfterLogin(account, password, *key, credential);
    // The store is closed before the action runs: it shows messages and loads windows.
    action(*key);
    return {};
}

bool accountExists(const QByteArray& name) {
    Opened opened;
    return openAt(opened, name) && opened.record;
}

bool entryStoreNameTaken(const QString& entryStorePath) {
    // The file system's own lookup is the judge: where it ignores letter case, "bobdata.edb" finds
    // "Bobdata.edb"; where it does not, the two are separate files and Bob and bob each keep their own.
    return QFileInfo::exists(entryStorePath) || QFileInfo(entryStorePath).isSymLink();
}

StoreStatus addAccount(const QByteArray& name, const SecretBytes& password, SecretBytes* entryKey) {
    if (name.isEmpty() || name.size() > fieldDefinitions().at(nameField).width)
        return StoreStatus(StoreError::InvalidArgument, QStringLiteral("no name, or too long"));
    if (!sodiumReady())
        return StoreStatus(StoreError::Io, QStringLiteral("no random source"));
    SecretBytes key(entryKeyBytes);
    randombytes_buf(key.data(), key.size());
    // The slow derivation first; the store is read and written under the lock after it, so a record added
    // meanwhile by another program is kept.
    AccountRecord::Derivation derivation;
    const auto credential = AccountRecord::seal(name, password, key, 0, KdfCost::defaultCost(), &derivation);
    if (StoreStatus refused = derivationStatus(derivation); !refused)
        return refused;
    if (!credential)
        return StoreStatus(StoreError::Io, QStringLiteral("the entry key could not be sealed"));
    StoreLock lock;
    if (StoreStatus locked = lock.status(); !locked)
        return locked;
    Opened opened;
    if (StoreStatus status = openAt(opened, name); !status)
        return status;
    if (opened.record)
        return StoreStatus(StoreError::InvalidArgument, QStringLiteral("the name is taken"));
    RecordStore& store = opened.store;
    const auto defs = fieldDefinitions();
    for (StoreStatus step : {store.appendBlankRecord(), store.writeField(defs[nameField].name, name),
                             store.writeField(defs[verifierField].name, credential->verifier),
                             store.writeField(defs[sealedKeyField].name, credential->sealedKey)})
        if (!step)
            return step;
    if (StoreStatus closed = store.closeStore(path()); !closed)
        return closed;
    if (entryKey)
        *entryKey = std::move(key);
    return {};
}

StoreStatus verifyPassword(const QByteArray& account, const SecretBytes& password, SecretBytes* entryKey) {
    Opened opened;
    if (StoreStatus status = openAt(opened, account); !status)
        return status;
    if (!opened.record)
        return StoreStatus(StoreError::NotFound, QStringLiteral("no such account"));
    AccountRecord::Derivation derivation;
    auto key = AccountRecord::open(account, password, opened.credential, &derivation);
    if (!key) {
        if (StoreStatus refused = derivationStatus(derivation); !refused)
            return refused;
        return StoreStatus(StoreError::NotFound, QStringLiteral("another password"));
    }
    if (entryKey)
        *entryKey = std::move(*key);
    return {};
}

StoreStatus updatePassword(const QByteArray& account, const SecretBytes& oldPassword, const SecretBytes& newPassword,
                           SecretBytes* newEntryKey) {
    // The whole change holds the lock: the record and the entry store must move together.
    StoreLock lock;
    if (StoreStatus locked = lock.status(); !locked)
        return locked;
    Opened opened;
    if (StoreStatus status = openAt(opened, account); !status)
        return status;
    if (!opened.record)
        return StoreStatus(StoreError::NotFound);
    const auto parts = AccountRecord::parse(opened.credential);
    AccountRecord::Derivation derivation;
    const auto oldKey = AccountRecord::open(account, oldPassword, opened.credential, &derivation);
    if (StoreStatus refused = derivationStatus(derivation); !refused)
        return refused;
    if (!parts || !oldKey)
        return StoreStatus(StoreError::NotFound);
    // A change interrupted earlier is settled first, so the store re-sealed below is the current one.
    EntryStoreFile::settleKeyChange(account, parts->epoch);

    const quint64 epoch = parts->epoch + 1;
    SecretBytes newKey(entryKeyBytes);
    randombytes_buf(newKey.data(), newKey.size());
    const auto credential =
        AccountRecord::seal(account, newPassword, newKey, epoch, KdfCost::defaultCost(), &derivation);
    if (StoreStatus refused = derivationStatus(derivation); !refused)
        return refused;
    if (!credential)
        return StoreStatus(StoreError::Io, QStringLiteral("the new entry key could not be sealed"));
    const StoreStatus resealed = EntryStoreFile::resealUnderNewKey(account, *oldKey, newKey, epoch);
    if (!resealed && resealed.error() != StoreError::Missing)
        return resealed;
    if (StoreStatus committed = writeCredential(opened, *credential); !committed) {
        EntryStoreFile::settleKeyChange(account, parts->epoch); // takes the unused re-sealed store away
        return committed;
    }
    // From here the new password holds; a failure to move the new entry store into place is finished by
    // the next login.
    if (resealed)
        EntryStoreFile::settleKeyChange(account, epoch);
    if (newEntryKey)
        *newEntryKey = std::move(newKey);
    return {};
}

} // namespace AccountStore
