/*
 * Tracks how an entry table stands to its store file by keeping three records: the file's state as
 * last seen, the rows that serve as merge base, and the table's saved fingerprint. Reading takes
 * two steps, read and then tookIn or tookInReplacing, because the caller moves the rows into the
 * table in between. Merging does too: startMerge or startFold parks both sides and the result in
 * m_pending, and finishMerge hands out merged rows if table and file still match what was parked.
 * A successful save then renews all three records.
 */
#include "notebook/NotebookStore.h"

#include "entries/TableActions.h"
#include "notebook/EntryStore.h"
#include "notebook/StoreVersions.h"
#include "session/EntryStoreFile.h"
#include "session/Session.h"

namespace {

// Callers pass lambdas that capture their locals by reference and read the results on the next
// line, so run must have finished the work when it returns.
void runIn(const NotebookStore::Runner& run, const std::function<void()>& work) {
    if (run)
        run(work);
    else
        work();
}

} // namespace

// What a merge waits on while the user decides its conflicts: both sides' rows, and the table and file as
// they were, so that a change made meanwhile is never written over.
struct NotebookStore::PendingMerge {
    StoreMerge::Result result;
    StoreMerge::Rows ours;
    StoreMerge::Rows theirs;
    QByteArray tableFingerprint;
    DiskState store;
    QString foldedCopy;
    // Runs however a merge ends, whether finished, dropped or left by an early return while
    // starting, so none of those paths has to wipe the rows itself.
    ~PendingMerge() {
        StoreMerge::wipe(ours);
        StoreMerge::wipe(theirs);
    }
};

NotebookStore::NotebookStore(const Session& session, const EntryTable& table)
    : m_session(session), m_table(table), m_savedFingerprint(TableActions::fingerprint(table)) {}

// Defined here because the unique_ptr member needs the complete PendingMerge to destroy it, and
// the header only declares that type.
NotebookStore::~NotebookStore() = default;

QString NotebookStore::path() const {
    return EntryStoreFile::path(m_session.currentAccount);
}

void NotebookStore::lookAtStore() {
    m_seen = DiskState::of(path());
}

void NotebookStore::read(Read& read, const Runner& run) const {
    // Noted before the read, since by the time tookIn runs the rows are already in the table and
    // its count no longer tells.
    read.intoEmptyTable = m_table.rowCount() == 0;
    // The state of the very bytes read: a change made while the read runs makes the next save ask, never pass
    // unseen.
    runIn(run, [&] {
        read.status =
            EntryStore::loadIntoTable(m_session.currentAccount, m_session.entryKey, read.rows, &read.base, &read.seen);
    });
}

// Call it after the rows were added, as the fingerprint is taken from the table itself. The base
// is moved out, so one Read can be taken in only once.
void NotebookStore::tookIn(Read& read) {
    if (read.intoEmptyTable)
        m_savedFingerprint = TableActions::fingerprint(m_table);
    m_seen = read.seen;
    m_base = std::move(read.base);
}

void NotebookStore::tookInReplacing(Read& read) {
    m_savedFingerprint = TableActions::fingerprint(m_table);
    m_seen = read.seen;
    m_base = std::move(read.base);
}

bool NotebookStore::storeChangedSince(const Runner& run) const {
    const QString file = path();
    DiskState onDisk;
    runIn(run, [&] { onDisk = DiskState::of(file); });
    return !(onDisk == m_seen);
}

qsizetype NotebookStore::rowsEmptiedBySave(const Runner& run) const {
    if (m_table.rowCount() > 0)
        return 0;
    EntryList stored;
    // A failed load counts as 0 even if it left some rows in stored.
    bool loaded = false;
    runIn(run, [&] { loaded = bool(EntryStore::loadEntries(m_session.currentAccount, m_session.entryKey, stored)); });
    return loaded ? stored.size() : 0;
}

// Writes without consulting m_seen, so a caller that must not overwrite foreign changes asks
// storeChangedSince first.
StoreStatus NotebookStore::save(const Runner& run) {
    StoreStatus status;
    EntryStore::Saved saved;
    runIn(run, [&] { status = EntryStore::saveTable(m_session.currentAccount, m_session.entryKey, m_table, saved); });
    // On failure all three records keep their old values, so the table's changes still count as
    // unsaved.
    if (status) {
        // The state of the bytes this save wrote: a change made by another program since is still seen.
        m_savedFingerprint = saved.fingerprint;
        m_seen = saved.written;
        m_base = std::move(saved.base);
    }
    return status;
}

bool NotebookStore::hasUnsavedChanges() const {
    // An empty table loses nothing when it goes, whatever the store holds.
    return m_table.rowCount() > 0 && TableActions::fingerprint(m_table) != m_savedFingerprint;
}

void NotebookStore::storeResealed(const DiskState& before, const DiskState& after) {
    // If the file had already changed before the re-sealing, m_seen stays as it is and
    // storeChangedSince goes on reporting the difference.
    if (m_seen == before)
        m_seen = after;
}

NotebookStore::MergeStart NotebookStore::startMerge(const Runner& run, const std::function<bool()>& agreeByContent) {
    using Outcome = MergeStart::Outcome;
    dropMerge();
    auto pending = std::make_unique<PendingMerge>();
    // Taken before the rows are loaded: if the file changes between the two, finishMerge finds a
    // state other than this one and refuses.
    pending->store = DiskState::of(path());
    if (pending->store.isMissing())
        return {Outcome::StoreMissing};
    pending->ours = StoreMerge::rowsOf(m_table);
    pending->tableFingerprint = TableActions::fingerprint(m_table);
    // The read and the merge touch only their own copies, so a large store can be merged off the owner's thread.
    StoreStatus read;
    runIn(run, [&] {
        EntryList stored;
        read = EntryStore::loadEntries(m_session.currentAccount, m_session.entryKey, stored);
        pending->theirs = StoreMerge::rowsOf(stored);
        if (read)
            pending->result = StoreMerge::merge(m_base, pending->ours, pending->theirs);
    });
    if (!read)
        return {Outcome::Unreadable, read.error()};
    // Asked after run has returned, so the question comes up on the calling thread. The merge is
    // already computed by then, and a no just discards it with pending.
    if (pending->result.mode == StoreMerge::Mode::ByContent && agreeByContent && !agreeByContent())
        return {Outcome::Declined};
    m_pending = std::move(pending);
    return {m_pending->result.conflicts.isEmpty() ? Outcome::Decided : Outcome::Conflicts};
}

NotebookStore::MergeStart NotebookStore::startFold(const QString& copyPath, const EntryList& copy,
                                                   const QList<const SecretBytes*>& keys, const Runner& run) {
    using Outcome = MergeStart::Outcome;
    dropMerge();
    auto pending = std::make_unique<PendingMerge>();
    pending->store = DiskState::of(path());
    // The state compared here is the one finishMerge checks again later, so no change can slip in
    // between two separate looks at the file.
    if (hasUnsavedChanges() || !(pending->store == m_seen))
        return {Outcome::Changed};
    pending->ours = StoreMerge::rowsOf(m_table);
    pending->theirs = StoreMerge::rowsOf(copy);
    pending->tableFingerprint = TableActions::fingerprint(m_table);
    pending->foldedCopy = copyPath;
    const QByteArray& account = m_session.currentAccount;
    runIn(run, [&] {
        const QString ancestor = StoreVersions::commonAncestor(account, path(), copyPath);
        StoreMerge::Base base;
        if (ancestor == path()) {
            // The copy was saved over the store as this table holds it.
            base = m_base;
        } else if (ancestor == copyPath) {
            // The store descends from the copy, so with the copy's own rows as base theirs shows
            // no changes, and every difference is the table's.
            base = StoreMerge::Base::of(pending->theirs);
        } else if (!ancestor.isEmpty()) {
            // If none of the keys opens the ancestor, base stays empty and the merge still runs,
            // as it does when no ancestor is found.
            for (const SecretBytes* key : keys) {
                EntryList rows;
                if (EntryStore::loadEntriesFrom(ancestor, account, *key, rows)) {
                    StoreMerge::Rows known = StoreMerge::rowsOf(rows);
                    base = StoreMerge::Base::of(known);
                    StoreMerge::wipe(known);
                    break;
                }
            }
        }
        pending->result = StoreMerge::merge(base, pending->ours, pending->theirs);
    });
    m_pending = std::move(pending);
    return {m_pending->result.conflicts.isEmpty() ? Outcome::Decided : Outcome::Conflicts};
}

QString NotebookStore::pendingFold() const {
    return m_pending ? m_pending->foldedCopy : QString();
}

QList<StoreMerge::Versions> NotebookStore::mergeConflicts() const {
    if (!m_pending)
        return {};
    return StoreMerge::conflictVersions(m_pending->result, m_pending->ours, m_pending->theirs);
}

NotebookStore::Finish NotebookStore::finishMerge(const QList<StoreMerge::Choice>& choices, EntryTable& merged) {
    if (!m_pending)
        return Finish::NotPending;
    // Taken out of m_pending first, so mergePending is false from here on and every return below,
    // even for a missing choice, means starting the merge again.
    const std::unique_ptr<PendingMerge> pending = std::move(m_pending);
    if (!StoreMerge::allDecided(choices, pending->result.conflicts.size()))
        return Finish::NotPending;
    // The fingerprint is compared first, so a changed table is refused without looking at the
    // file.
    if (TableActions::fingerprint(m_table) != pending->tableFingerprint || !(DiskState::of(path()) == pending->store))
        return Finish::Changed;
    const StoreMerge::Result& result = pending->result;
    // Set only once the checks have passed; a refused finish leaves the previous summary in place.
    m_lastMerge = Summary{result.addedFromTheirs, result.changedFromTheirs, result.deletedByTheirs,
                          int(result.conflicts.size()), pending->foldedCopy};
    // The seen state, base and saved fingerprint are not touched here; they move on when the
    // caller saves the merged rows.
    StoreMerge::Rows rows = StoreMerge::resolve(pending->result, pending->ours, pending->theirs, choices);
    EntryList entries = StoreMerge::entriesOf(rows);
    StoreMerge::wipe(rows);
    merged.appendEntries(entries); // the entries wipe their texts as they go
    return Finish::Merged;
}

void NotebookStore::dropMerge() {
    m_pending.reset();
}
