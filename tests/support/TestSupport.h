#pragma once

#include "ScopedOverride.h"
#include "app/WindowSet.h"
#include "entries/Entry.h"
#include "kit/FileDialogs.h"
#include "kit/MessageBoxEx.h"
#include "vault/AtomicFile.h"
#include "vault/RecordStore.h"
#include "vault/SecretBytes.h"
#include "vault/StoreStatus.h"

#include <QList>
#include <QMap>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class EntryTable;

// Records every message the code under test shows and answers each with a chosen button, while it lives.
class MessageRecorder {
public:
    MessageRecorder();
    QList<MessageRequest> messages;
    int answer = 1; // the button pressed for every message

private:
    ScopedOverride<MessagePresenter> m_presenter;
};

// A cheap Argon2id cost for every store and password, while it lives.
class CheapKdfCost {
    ScopedOverride<KdfCost> m_cost{&KdfCost::setDefault, KdfCost::minimal()};
};

// Window effects that end at once, while it lives.
class NoWindowEffects {
public:
    NoWindowEffects();

private:
    ScopedOverride<int> m_duration;
};

// Answers every file dialog with one path (or cancel) and keeps the requests.
class DialogAnswer {
public:
    // filter: the one the answer chose, as written in the request; empty for none.
    explicit DialogAnswer(std::optional<QString> path, QString filter = {});
    QList<FileDialogRequest> requests;

private:
    ScopedOverride<FileDialogPresenter> m_presenter;
};

// A whole file's bytes, or "<missing>" when it cannot be read.
QByteArray readAll(const QString& path);
// Writes the bytes as the whole file; a failure fails the test.
void writeAll(const QString& path, const QByteArray& bytes);
// Every name below the folder with its bytes, or a mark for a folder or a link (and where it leads), so that
// two snapshots differ when anything below the folder was written, made, removed or replaced by a link.
QMap<QString, QByteArray> folderSnapshot(const QString& folder);

// A fresh, empty run directory for the duration of a test, with a low store-key cost.
class TestRunDirectory {
public:
    TestRunDirectory();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    ScopedOverride<QString> m_folder;
    CheapKdfCost m_cost;
};

// One run of the program for a test: a fresh run folder, every message recorded, and the shell with its
// run state and no window yet. The shell goes first, with whatever windows it still holds.
struct ShellRig {
    TestRunDirectory dir;
    MessageRecorder messages;
    WindowSet windows;
};

// While this lives, atomic writes of one file (or of a file built beside it under its name) fail: after atByte bytes
// (as on a full disk), or with atByte -1 at the commit (as when the rename is refused). Every other write goes through
// untouched.
class FailingWrites {
public:
    FailingWrites(const QString& target, qint64 atByte);
    bool triggered() const { return *m_triggered; }

private:
    std::shared_ptr<bool> m_triggered = std::make_shared<bool>(false);
    AtomicFile::ScopedSinkOverride m_override;
};

// Readable store outcomes in failed comparisons.
char* toString(const StoreStatus& status);
char* toString(StoreError error);

// Runs deferred deletions and queued closes, as the event loop does after a handler.
void settle();

// A window's control by its design name; a test that names a missing one stops with that name.
template <typename T> T* child(const QWidget& window, const QString& name) {
    T* widget = window.findChild<T*>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}
template <typename T> T* child(const QWidget* window, const QString& name) {
    if (!window)
        qFatal("no window to look for %s in", qPrintable(name));
    return child<T>(*window, name);
}

// A fresh random key of an entry key's size.
SecretBytes randomKey();

// An entry from its first cells; the rest stay empty.
Entry entryFrom(const QList<QByteArray>& cells);
// The entries with their row identities left empty, for comparing rows a table has given identities to with
// the entries they were made from.
Entry withoutRowId(Entry entry);
EntryList withoutRowIds(EntryList entries);

// The rows (from 1) whose selected flag is set.
QList<int> selectedRows(const EntryTable& table);

// A random entry key of the account store's size.
SecretBytes randomEntryKey();
