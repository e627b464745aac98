#pragma once

#include "entries/Entry.h"
#include "vault/BackupFolder.h"
#include "vault/RecordStore.h"
#include "vault/SecretBytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The stores a save replaced, kept as they were (still sealed, mode 0600) in the folder "备份" beside the
// stores, so that a save over the wrong table can be undone: account name + "data-" + the UTC time of the
// save to the millisecond + ".edb". Only the newest ones of each account are kept.
namespace StoreVersions {

inline constexpr int kKeptPerAccount = 20;

// A version: its file, and the time of the save that replaced it.
using Version = BackupFolder::File;

// The account's versions, newest first. Another account's never show here, even when its name begins with
// this one's.
QList<Version> versionsOf(const QByteArray& account);

// The copy of the store a save is about to replace. Made before the save writes; the save keeps it with
// commit() once the new store is in place, which also removes all but the newest kKeptPerAccount versions of
// the account. Dropped uncommitted (a failed save), the copy goes again, with the folder if it made it, so a
// failed save leaves the run folder as it was.
class KeptVersion {
public:
    // Keeps the account's store file as it is on disk (a second name of the same file where the folder's file
    // system has them, else a copy); nothing when there is no store file. Fails, keeping nothing, when a link
    // lies in the store's or the folder's place (NotAFile: never followed), the folder cannot be made (Io), or
    // the copy cannot be written.
    explicit KeptVersion(const QByteArray& account, const QDateTime& nowUtc = QDateTime::currentDateTimeUtc());
    ~KeptVersion();
    KeptVersion(const KeptVersion&) = delete;
    KeptVersion& operator=(const KeptVersion&) = delete;

    const StoreStatus& status() const { return m_status; }
    void commit();

private:
    QByteArray m_account;
    QString m_path; // the copy, empty when none was made
    bool m_madeFolder = false;
    StoreStatus m_status;
};

// The newest state that two of the account's store files both came from (the store and a conflict copy of it
// that a sync engine kept beside it), as each file's header names the file it replaced: one of the two files
// itself when the other was saved over it, else one of the account's versions. Empty when none is known (files
// older than the digest in the header, or the versions between gone): a merge then has no base.
QString commonAncestor(const QByteArray& account, const QString& first, const QString& second);

// Every entry of a version, opened with the entry key it was sealed under (not necessarily today's).
StoreStatus loadVersion(const Version& version, const QByteArray& account, const SecretBytes& entryKey,
                        EntryList& entries);

} // namespace StoreVersions
