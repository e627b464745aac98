#pragma once

#include "platform/SecretBytes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// One field of a store: name (at most 16 bytes, unique whatever the case), type code (1..12; 10 is text)
// and width in bytes (1..1024 for text).
struct FieldDefinition {
    QByteArray name;
    int type = 0;
    int width = 20;
};

// Why the last operation failed, so that callers can tell the user.
enum class StoreError {
    None,
    Missing,                // no such file
    WrongPasswordOrDamaged, // the seal did not open: another password, or the file was altered or cut short
    AlreadyOpen,            // the store is open already
    Io,                     // the file could not be read or written (permissions, full disk, a folder)
    NoCurrentStore,         // a record operation without an open store
    InvalidArgument,        // bad field definitions, unknown field name or number
};

// Argon2id cost of deriving a store key from its password.
struct KdfCost {
    unsigned long long opsLimit = 0;
    unsigned long long memLimitBytes = 0;
    // The build setting, unless a test program has chosen another cost with setDefault.
    static KdfCost defaultCost();
    static KdfCost setDefault(KdfCost cost); // returns the cost replaced
    // The cheapest cost Argon2id allows; enough when the password itself holds a random 256-bit key.
    static KdfCost minimal();
};

// A file of records with named, typed fields, sealed under a password. Several stores may be open at once;
// one is current, and record operations act on the current store and its current record. A whole store is
// kept in memory while open and written at closeStore in one atomic step, so a crash leaves the old file or
// the new one. Every operation reports success; on failure lastError() says why.
class RecordStore {
public:
    RecordStore();
    ~RecordStore(); // closes, without writing, every store still open
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // A new, empty store without a password, replacing any file of that name. The definitions are taken up
    // to the first one with an empty name.
    bool createStore(const QString& path, const QList<FieldDefinition>& definitions);
    // Opens the store and makes it and its first record current. A name without an extension gets ".edb";
    // a relative path is taken in the current directory. Fails, leaving the current store as it was, when the
    // file is missing, the password does not open it, or the store is open already (in any RecordStore of
    // this process).
    bool openStore(const QString& path, const SecretBytes& password);
    // Gives the current store this password from now on; the next closeStore seals it under the password.
    bool setStorePassword(const SecretBytes& password, KdfCost cost = KdfCost::defaultCost());

    int recordCount() const;
    // The value in the current record; empty when there is no current record or no such field.
    QByteArray readField(int number) const; // counted from 1
    QByteArray readField(QByteArrayView name) const;
    // Sets the field in the current record, cut to the field's width at the last whole character.
    bool writeField(QByteArrayView name, QByteArrayView text);
    bool appendBlankRecord();
    bool skip();
    bool deleteAllRecords();
    bool purgeDeleted();
    // Writes the store if it changed (atomically, mode 0600) and closes it; with no path, the current one.
    // A store whose write fails is closed all the same, its changes lost and its file as it was (Io).
    bool closeStore(const QString& path = QString());

    StoreError lastError() const;

    // The field definitions of the current store (empty without one).
    QList<FieldDefinition> fields() const;

    // Whole-record access for bulk readers and writers, on the current store.
    QList<QByteArray> record(int number) const; // all fields of record number (from 1)
    // The first count fields of record number into values[0..count); the rest of values are left alone. For
    // readers of many records, which would otherwise pay for a list per record.
    bool readRecord(int number, QByteArray* values, qsizetype count) const;
    bool appendRecord(const QList<QByteArray>& values);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
