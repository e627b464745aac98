#pragma once

#include "entries/Entry.h"
#include "vault/SecretBytes.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <vector>

class EntryTable;

// The three-way merge of a save over a store that changed on disk: ours are the table's rows, theirs the
// store's rows as the file holds them now, and the base what this window last read from or saved to it.
//
// Rows are matched by their identity. Per identity: changed on one side only takes that side; added on
// either side is kept; deleted on one side and untouched on the other is deleted; changed the same way on
// both sides is one row; changed differently on both sides, or deleted on one side and changed on the
// other, is a conflict for the user to decide (nothing is dropped unseen). Rows added on both sides with the
// same cells are one row (two machines that imported one file hold it once), and a row of ours that the file
// holds with the same cells takes the file's identity, so that both sides go on with one. A row identity that one side
// holds several times is matched by its occurrence: the k-th such row of ours with the k-th of theirs.
//
// When any row lacks an identity (a store saved before rows had one), every row is matched by its exact
// cells instead: a row changed on one side then stays on that side's cells, and one changed on both sides
// is kept in both versions; no conflict arises. No identity is then held by two merged rows: a later row
// whose identity an earlier one holds (both versions of a row changed on both sides) takes a fresh one, as
// keeping both versions of a conflict does, so that later merges keep the two apart.
//
// The order of the merged rows: ours' order, a row taken from theirs in ours' place; then what theirs
// added, in theirs' order (the conflicts of rows this side deleted among them). A side that holds exactly
// the base's rows in the base's order changed nothing: the result is then the other side as it is, order
// included (a row the base keeps no identity for counts as unchanged whatever identity the side gave it).
namespace StoreMerge {

constexpr qsizetype IdentityBytes = 16;

// The cells a merge compares: every field but the row identity, in schema order.
constexpr qsizetype MergedCells = qsizetype(Fields::kCount) - 1;
constexpr Field mergedField(qsizetype cell) {
    return Fields::at(std::size_t(cell) < Fields::index(Field::RowId) ? std::size_t(cell) : std::size_t(cell) + 1);
}
// The merged cells of a record in schema order (missing fields empty), into cells (MergedCells).
void mergedCellsOf(const QByteArrayView* fields, qsizetype count, QByteArrayView* cells);

struct Row {
    QByteArray identity;     // IdentityBytes bytes, or empty when the store kept none
    QList<QByteArray> cells; // the merged cells, as mergedField names them
};
using Rows = QList<Row>;

// Overwrites every text of the rows and empties the list.
void wipe(Rows& rows);

// What a merge remembers of a store: per row its identity and a keyed digest of its cells, in guarded
// memory. The key is random for each run, so the digests say nothing about the texts.
class Base {
public:
    Base() = default; // nothing known: every row of either side counts as added
    static Base of(const Rows& rows);
    // The table's rows as a save writes them, read in place.
    static Base of(const EntryTable& table);
    // The table's rows as just read from a file, whose row r (from 0) had an identity where fileIdentity[r]:
    // the table gave the others new ones, which the base leaves out.
    static Base of(const EntryTable& table, const std::vector<char>& fileIdentity);
    // Built a row at a time, straight from a store as it is read: room for rows more, then each row's
    // identity (empty when the store kept none) and its cells.
    void reserve(qsizetype rows);
    void append(QByteArrayView identity, const QByteArrayView* cells, qsizetype count);

    int rowCount() const { return m_rows; }
    // Whether every row had an identity (true for none).
    bool hasIdentities() const { return m_identities; }

private:
    friend struct Matcher;
    SecretBytes m_records; // per row: identity (zeros when none), then digest; room for more at the end
    int m_rows = 0;
    bool m_identities = true;
};

enum class Mode { ByIdentity, ByContent };

// A row that both sides changed differently, or that one side deleted and the other changed; -1 for a side
// that deleted it.
struct Conflict {
    int ours = -1;
    int theirs = -1;
};

struct Result {
    enum class Source { Ours, Theirs, Conflict };
    struct Item {
        Source source;
        int index; // into ours, theirs, or conflicts
        // A row of ours that the file holds with the same cells takes the file's identity (index into
        // theirs), so that both computers go on with one identity for it.
        int identityOf = -1;
        // The row takes a new identity, because an earlier merged row holds its own.
        bool freshIdentity = false;
    };
    Mode mode = Mode::ByIdentity;
    QList<Item> items; // in the merged order
    QList<Conflict> conflicts;
    int addedFromTheirs = 0;
    int changedFromTheirs = 0;
    int deletedByTheirs = 0;
};

Result merge(const Base& base, const Rows& ours, const Rows& theirs);

// The two versions of each conflict, in the result's order, for the user to compare; none for a side that
// deleted the row.
struct Versions {
    std::optional<Row> ours;
    std::optional<Row> theirs;
};
QList<Versions> conflictVersions(const Result& result, const Rows& ours, const Rows& theirs);
// Overwrites every text of the versions and empties the list.
void wipe(QList<Versions>& versions);

enum class Choice { Undecided, Ours, Theirs, Both };

// The merged rows with every conflict decided by choices (one per conflict): one side's version (none when
// that side deleted the row), or both (ours first; theirs then takes a fresh identity, so that the two stay
// two rows in later merges). Empty when a choice is missing or undecided.
Rows resolve(const Result& result, const Rows& ours, const Rows& theirs, const QList<Choice>& choices);
bool allDecided(const QList<Choice>& choices, qsizetype conflicts);

// A new random row identity.
QByteArray newIdentity();

// The rows of a table or of a list of entries, as a merge sees them: the row identity and the merged cells;
// and back. An entry read from a store that kept no identities has none.
Rows rowsOf(const EntryTable& table);
Rows rowsOf(const EntryList& entries);
EntryList entriesOf(const Rows& rows);

} // namespace StoreMerge
