#pragma once

#include <QString>

// Why a store or file operation failed, so that callers can tell the user.
enum class StoreError {
    None,
    Missing,                // no such file
    WrongPasswordOrDamaged, // the seal did not open: another password, or the file was altered or cut short
    AlreadyOpen,            // the store is open already, or another program holds its lock
    Io,                     // the file could not be read or written (permissions, full disk, a folder)
    NoCurrentStore,         // a record operation without an open store
    InvalidArgument,        // bad field definitions, unknown field name or number, a cost out of bounds
    NotFound,               // no record of that name, or its password is another
    NotAFile,               // a symbolic link (or a pipe, a device) lies where a file of the program belongs
    KeyChanged,             // a save lost to a password change: the store was sealed under a newer key meanwhile
    NoMemory,               // the key derivation could not get its memory; the detail is how much ("384 MiB")
    NoThread,               // the key derivation could not start a lane's thread
};

// The outcome of one I/O operation: success, or the kind of failure and a detail for logs and tests (never
// a secret). Converts to true on success only, so `if (!store.openStore(...))` reads as before.
class [[nodiscard]] StoreStatus {
public:
    StoreStatus() = default;
    // Implicit, so that a function can `return StoreError::Io;`.
    StoreStatus(StoreError error, QString detail = QString()) : m_error(error), m_detail(std::move(detail)) {}

    bool ok() const { return m_error == StoreError::None; }
    explicit operator bool() const { return ok(); }
    StoreError error() const { return m_error; }
    const QString& detail() const { return m_detail; }

    friend bool operator==(const StoreStatus& a, StoreError b) { return a.m_error == b; }

private:
    StoreError m_error = StoreError::None;
    QString m_detail;
};

// A readable name of the kind, for details and test output.
const char* storeErrorName(StoreError error);
