/*
 * Matches the rows of an import against the rows of a table and then merges the two as one
 * undoable step. find looks up each imported row first by identity and then by content, through
 * hash maps built once over the table, and records the pairs as row numbers from 1. takeIn relies
 * on those numbers, so neither table may change between the two calls. The Carried value decides
 * which fields count both in the comparison and in a replacement, so both calls need the same one.
 */
#include "exchange/RepeatedRows.h"

#include "entries/EntryTable.h"
#include "entries/TableEdit.h"

#include <QHash>

#include <array>
#include <unordered_map>

namespace RepeatedRows {

namespace {

constexpr std::size_t kRowId = Fields::index(Field::RowId);
using Cells = std::array<QByteArrayView, EntryTable::StoredCells>;

bool compared(std::size_t field, Carried carried) {
    return field != kRowId && (carried == Carried::AllFields || Fields::kSchema[field].shown);
}

// Hashes views and compares them as bytes; the views stay in the tables' own guarded memory.
struct ViewHash {
    std::size_t operator()(QByteArrayView bytes) const { return qHash(bytes); }
};

// Must pass over the same fields as sameContent; otherwise two rows equal in the compared fields
// could hash apart and never be compared.
std::size_t contentHash(const Cells& cells, Carried carried) {
    std::size_t seed = 0;
    for (std::size_t f = 0; f < cells.size(); ++f)
        if (compared(f, carried))
            seed = qHashMulti(seed, cells[f]);
    return seed;
}

bool sameContent(const Cells& a, const Cells& b, Carried carried) {
    for (std::size_t f = 0; f < a.size(); ++f)
        if (compared(f, carried) && a[f] != b[f])
            return false;
    return true;
}

std::vector<int> importedRowsOf(const Found& found) {
    std::vector<int> rows;
    rows.reserve(found.repeats.size());
    for (const Repeat& repeat : found.repeats)
        rows.push_back(repeat.imported);
    return rows;
}

} // namespace

Found find(const EntryTable& table, const EntryTable& imported, Carried carried) {
    Found found;
    if (table.rowCount() == 0 || imported.rowCount() == 0)
        return found;
    // The keys are views into the table's memory, so the table must stay unchanged while this map
    // is in use.
    std::unordered_map<QByteArrayView, int, ViewHash> identities;
    std::unordered_multimap<std::size_t, int> contents;
    identities.reserve(std::size_t(table.rowCount()));
    contents.reserve(std::size_t(table.rowCount()));
    Cells cells;
    for (int row = 1; row <= table.rowCount(); ++row) {
        identities.emplace(table.rowId(row), row); // the first row of an identity held twice
        table.storedRowCells(row, cells);
        contents.emplace(contentHash(cells, carried), row);
    }
    Cells other;
    for (int row = 1; row <= imported.rowCount(); ++row) {
        // A shared identity makes a repeat even when the fields differ. Rows without an identity
        // would all match each other here, so an empty one falls through to the comparison by
        // content.
        if (const auto at = identities.find(imported.rowId(row)); at != identities.end() && !at->first.isEmpty()) {
            found.repeats.push_back({row, at->second});
            ++found.byIdentity;
            continue;
        }
        imported.storedRowCells(row, cells);
        // An equal hash only names candidates; sameContent decides, and the first match ends the
        // search, so an imported row is recorded at most once.
        const auto [first, last] = contents.equal_range(contentHash(cells, carried));
        for (auto at = first; at != last; ++at) {
            table.storedRowCells(at->second, other);
            if (sameContent(cells, other, carried)) {
                found.repeats.push_back({row, at->second});
                break;
            }
        }
    }
    return found;
}

std::unique_ptr<TableEdit> takeIn(EntryTable& table, EntryTable& imported, const Found& found, Answer answer,
                                  Carried carried) {
    const int first = table.rowCount() + 1;
    if (found.isEmpty() || answer == Answer::Skip) {
        if (!found.isEmpty()) {
            // Receives the repeated rows and drops them at the end of this block, leaving only the
            // new ones in imported.
            EntryTable left;
            imported.takeRows(importedRowsOf(found), left);
        }
        table.appendRowsOf(imported);
        return RowsEdit::added(table, first);
    }
    if (answer == Answer::KeepBoth) {
        // The repeated rows come in without their identities, and so get new ones.
        EntryTable renewed;
        Cells cells;
        // Walks found.repeats in step with the rows, which works because the repeats ascend by
        // imported row. With repeats at rows 2 and 5, next stays 0 until row 2 and then waits at 1
        // for row 5.
        std::size_t next = 0;
        renewed.beginAppend(imported.rowCount(), imported.storedBytes());
        for (int row = 1; row <= imported.rowCount(); ++row) {
            imported.storedRowCells(row, cells);
            const bool repeated = next < found.repeats.size() && found.repeats[next].imported == row;
            if (repeated) {
                ++next;
                cells[kRowId] = {};
            }
            renewed.appendRowCells(cells.data(), qsizetype(cells.size()));
        }
        renewed.endAppend();
        imported.clearRows();
        table.appendRowsOf(renewed);
        return RowsEdit::added(table, first);
    }
    // Replace: the table's rows, some of them with the file's fields, then the new rows; one change of every row.
    std::vector<int> replacedBy(std::size_t(table.rowCount()) + 1, 0);
    // Indexed by table row from 1, with 0 for a row that stays as it is. Repeats {2, 5} and {4, 5}
    // leave 4 at index 5, so imported row 4 supplies the fields.
    for (const Repeat& repeat : found.repeats)
        replacedBy[std::size_t(repeat.table)] = repeat.imported; // a later repeat of one row wins, as it came last
    EntryTable with;
    Cells cells, from;
    with.beginAppend(table.rowCount(), table.storedBytes() + imported.storedBytes());
    for (int row = 1; row <= table.rowCount(); ++row) {
        table.storedRowCells(row, cells);
        if (const int source = replacedBy[std::size_t(row)]; source > 0) {
            imported.storedRowCells(source, from);
            // The identity is never compared, so the table row keeps its own; with ShownFields its
            // fields outside the grid stay too.
            for (std::size_t f = 0; f < cells.size(); ++f)
                if (compared(f, carried))
                    cells[f] = from[f];
        }
        with.appendRowCells(cells.data(), qsizetype(cells.size()));
    }
    with.endAppend();
    // The repeated rows leave only now, because the loop above reads them by their original row
    // numbers.
    EntryTable left;
    imported.takeRows(importedRowsOf(found), left);
    with.appendRowsOf(imported);
    return ReplaceEdit::replace(table, with);
}

} // namespace RepeatedRows
