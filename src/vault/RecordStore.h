#pragma once

#include "vault/AtomicFile.h"
#include "vault/KdfCost.h"
#include "vault/SecretBytes.h"
#include "vault/StoreSeal.h"
#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// A file of records with named, typed fields, sealed under a password. Every write replaces the file in one
// atomic step, so a crash leaves the old file or the new one. Every operation that can fail says why in its
// status.
//
// Two ways to use it, over the same read and write of the file:
// - A whole store at once (the entry stores): readRecords hands every record to a reader, which may keep the
//   texts where they opened; openForRewrite and then closeStoreWith write the records of a source straight
//   into the sealed file. Neither holds the records a second time.
// - Record at a time (small stores such as the account store): openStore, then readField, writeField,
//   appendBlankRecord, skip, deleteAllRecords, purgeDeleted, and closeStore to write it back. Several stores
//   may be open at once; one is current, and these operations act on the current store and its current
//   record. The store is kept in memory while open.
class RecordStore {
public:
    RecordStore();
    ~RecordStore(); // closes, without writing, every store still open
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // A new, empty store without a password, replacing any file of that name. The definitions are taken up
    // to the first one with an empty name.
    StoreStatus createStore(const QString& path, const QList<FieldDefinition>& definitions);
    // A new, empty store sealed under password, built under a temporary name and then moved into place, so
    // the final name never holds a store without its password. An existing file is never replaced (Io).
    static StoreStatus createWithPassword(const QString& path, const QList<FieldDefinition>& definitions,
                                          const SecretBytes& password, KdfCost cost);
    // Opens the store and makes it and its first record current. A name without an extension gets ".edb";
    // a relative path is taken in the current directory. Fails, leaving the current store as it was, when the
    // file is missing, the password does not open it, the store is open already (in any RecordStore of
    // this process), or a symbolic link or another thing that is not a regular file lies at its name
    // (NotAFile): a store is read and written by its own name only, never through a link.
    StoreStatus openStore(const QString& path, const SecretBytes& password);
    // Reads the store's records into reader, in order, without keeping them or leaving the store open: for
    // readers that keep the texts elsewhere, with no copy of each. The reader hears nothing when the store
    // does not open (missing, another password, damaged, open already).
    static StoreStatus readRecords(const QString& path, const SecretBytes& password,
                                   const StoreCodec::RecordReader& reader);
    // Opens the store only to replace its whole content: reads its header and checks that the password is
    // the one it was sealed under (WrongPasswordOrDamaged otherwise, also for a file cut short), but does
    // not open its body. The store starts empty, with the given fields, its key, cost and epoch.
    StoreStatus openForRewrite(const QString& path, const SecretBytes& password,
                               const QList<FieldDefinition>& definitions);
    // Gives the current store this password from now on; the next closeStore seals it under the password.
    StoreStatus setStorePassword(const SecretBytes& password, KdfCost cost = KdfCost::defaultCost());
    // The key generation the current store's owner records in its header (0 for a new store).
    StoreStatus setKeyEpoch(quint64 epoch);
    quint64 keyEpoch() const;

    int recordCount() const;
    // The value in the current record; empty when there is no current record or no such field.
    QByteArray readField(int number) const; // counted from 1
    QByteArray readField(QByteArrayView name) const;
    // Sets the field in the current record, cut to the field's width at the last whole character.
    StoreStatus writeField(QByteArrayView name, QByteArrayView text);
    StoreStatus appendBlankRecord();
    StoreStatus skip();
    StoreStatus deleteAllRecords();
    StoreStatus purgeDeleted();
    // Writes the store if it changed (atomically, mode 0600) and closes it; with no path, the current one.
    // A store whose write fails is closed all the same, its changes lost and its file as it was (Io).
    StoreStatus closeStore(const QString& path = QString());
    // The same, with the final rename run by guard (AtomicFile): a store the guard does not rename is closed
    // unwritten, its file as it was, with the guard's status.
    StoreStatus closeStore(const QString& path, const AtomicFile::RenameGuard& guard);
    // Writes the current store, changed or not, to another file (atomically), and closes it; its own file
    // is left as it was.
    StoreStatus closeStoreTo(const QString& target);
    // Closes the current store as closeStore does, its records replaced by those of source, which go straight
    // into the sealed file without being held as records first (each cut to its field's width). For a store
    // opened with openForRewrite and filled at once; the records appended before are dropped.
    // With alongside, that is handed the sealed file's bytes once they are laid out and runs on a thread of its
    // own while they are written, done before this returns (whether the write succeeded or not).
    StoreStatus closeStoreWith(const StoreCodec::RecordSource& source,
                               const AtomicFile::RenameGuard& guard = AtomicFile::RenameGuard(),
                               const std::function<void(QByteArrayView file)>& alongside = {});

    // The header of a store file, read without its password.
    static StoreStatus readHeader(const QString& path, StoreCodec::Header& header);

    // The field definitions of the current store (empty without one).
    QList<FieldDefinition> fields() const;

    // Whole-record access for bulk readers and writers, on the current store.
    QList<QByteArray> record(int number) const; // all fields of record number (from 1)
    // The first count fields of record number into values[0..count); the rest of values are left alone. For
    // readers of many records, which would otherwise pay for a list per record.
    StoreStatus readRecord(int number, QByteArray* values, qsizetype count) const;
    StoreStatus appendRecord(const QList<QByteArray>& values);
    StoreStatus appendRecord(const QByteArrayView* values, qsizetype count);
    // Room in the current store for records more records of textBytes in all, for a writer of many.
    StoreStatus reserveRecords(qsizetype records, qsizetype textBytes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
