#pragma once

#include "entries/EntryTable.h"
#include "notebook/StoreMerge.h"
#include "vault/DiskState.h"
#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct Session;

// An account's entry store as one table knows it, across the user's reads, saves and merges: the store file as
// the table last read or saved it (so that a save never writes over changes made behind its back unseen), the
// store's rows then as a merge's base, the table's fingerprint at its last read into an empty table or save,
// and a merge waiting for its conflicts to be decided. It asks nothing and shows nothing: the caller puts the
// questions and takes the rows in.
//
// Threads: every call is made on the thread that owns the object (a window's). The slow part of a call (a
// read, a digest of the file, a save, a merge) is handed to the call's run, which may carry it to another
// thread and returns once it is done; without a run it runs in place. That part reads the table, the session
// and the merge base and writes only its own copies, so none of them may change until run returns.
class NotebookStore {
public:
    using Runner = std::function<void(const std::function<void()>& work)>;

    // The session's account and entry key are read at each call (a password change hands in a new key). The
    // table's fingerprint as it is now counts as saved; the store's state stays unknown until lookAtStore or
    // a read or save.
    NotebookStore(const Session& session, const EntryTable& table);
    ~NotebookStore();
    NotebookStore(const NotebookStore&) = delete;
    NotebookStore& operator=(const NotebookStore&) = delete;

    QString path() const;

    // The store file as it is now, taken for the one this table saw (as when a window opens on it).
    void lookAtStore();

    // The store's rows, read into rows for the caller to take into the table, and what the read saw of the
    // store. Nothing is recorded until tookIn.
    struct Read {
        StoreStatus status; // no store file reads no rows
        EntryTable rows;

    private:
        friend class NotebookStore;
        StoreMerge::Base base;
        DiskState seen;
        bool intoEmptyTable = false;
    };
    void read(Read& read, const Runner& run = {}) const;
    // The read's rows are in the table now: the store it read is the one seen, its rows the merge's base, and a
    // read into an empty table sets the saved fingerprint (read below other rows, they stay unsaved).
    void tookIn(Read& read);
    // The same for a read whose rows took the place of all the table's rows (a store replaced on disk, read in
    // again): the table as it is now counts as saved.
    void tookInReplacing(Read& read);

    // Whether the store file differs from the one this table last read or saved (changed, removed, put back
    // from an older copy): a save would write over changes it never saw.
    bool storeChangedSince(const Runner& run = {}) const;
    // How many rows a save of the empty table would delete from the store; 0 when the table holds rows or the
    // store holds none (or cannot be read: the save then says why).
    qsizetype rowsEmptiedBySave(const Runner& run = {}) const;
    // The table written over the store (EntryStore::saveTable); on success the store written is the one seen,
    // the table's rows are the merge's base and its fingerprint the saved one.
    StoreStatus save(const Runner& run = {});

    // Whether the table holds rows that differ from what was last read into an empty table or saved.
    bool hasUnsavedChanges() const;

    // The store was sealed again under a new key by a password change, its content the same: when it was as
    // this table last saw it (before), the next save takes the re-sealed file (after) for the one it saw. A
    // waiting merge still refuses to finish: its store changed.
    void storeResealed(const DiskState& before, const DiskState& after);

    // The table's rows merged with the store's as it is now, against the base; any earlier waiting merge is
    // given up first. When some row lacks an identity (a store saved before rows had one), rows are matched by
    // their content instead, and agreeByContent is asked first whether to go on (without it, the merge goes
    // on). A merge that is Decided or has Conflicts waits (mergePending) for finishMerge or dropMerge.
    struct MergeStart {
        enum class Outcome {
            StoreMissing, // nothing to merge
            Unreadable,   // error says why
            Declined,     // agreeByContent said no
            Decided,      // no conflicts: finish with no choices
            Conflicts,    // mergeConflicts for the user to decide
            Changed,      // a fold's table or store is not the store as the table last saw it
        };
        Outcome outcome = Outcome::StoreMissing;
        StoreError error = StoreError::None;
    };
    MergeStart startMerge(const Runner& run = {}, const std::function<bool()>& agreeByContent = {});
    bool mergePending() const { return m_pending != nullptr; }

    // A conflict copy's entries (copyPath, opened by the caller) merged with the table's rows as a merge at save
    // is, finished the same way: ours are the table's rows, theirs the copy's, and the base the newest state the
    // copy and the store both came from (StoreVersions::commonAncestor; the table's own base when that is the
    // store), its file opened with the first of keys that seals it. With no base known, every row that differs
    // between the two is a conflict. Only while the table shows the store as it is on disk, without unsaved
    // changes (Changed otherwise, nothing started).
    MergeStart startFold(const QString& copyPath, const EntryList& copy, const QList<const SecretBytes*>& keys,
                         const Runner& run = {});
    // The copy the waiting merge folds in; empty for none or for a merge at save.
    QString pendingFold() const;
    // What the last finished merge took from the other side: rows it added, changed and deleted, conflicts the
    // user decided, and the copy it folded in (empty for a merge at save).
    struct Summary {
        int added = 0;
        int changed = 0;
        int deleted = 0;
        int conflicts = 0;
        QString foldedCopy;
    };
    const Summary& lastMerge() const { return m_lastMerge; }
    // The two versions of each of the waiting merge's conflicts.
    QList<StoreMerge::Versions> mergeConflicts() const;
    // The waiting merge with a choice for each conflict: the merged rows appended to merged (an empty table),
    // for the caller to put in the table's place and save. The merge stops waiting whatever the outcome.
    enum class Finish {
        NotPending, // no merge was waiting, or a choice was missing
        Changed,    // the table or the store changed since the merge started: nothing merged
        Merged,
    };
    Finish finishMerge(const QList<StoreMerge::Choice>& choices, EntryTable& merged);
    // The waiting merge given up: table and store stay as they are.
    void dropMerge();

private:
    const Session& m_session;
    const EntryTable& m_table;
    QByteArray m_savedFingerprint;
    DiskState m_seen;
    StoreMerge::Base m_base;
    struct PendingMerge;
    std::unique_ptr<PendingMerge> m_pending;
    Summary m_lastMerge;
};
