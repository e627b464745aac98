#pragma once

#include "entries/TableEdit.h"

#include <memory>
#include <vector>

class EntryTable;

// Rows of an import that the table holds already, as when a user imports an earlier export of their own: a
// row whose identity the table holds, or any other row equal to a table row in every field the file brings.
namespace RepeatedRows {

// What a file brings of its rows: every field but the identity (a CSV file), or only the eight the grid
// shows (the "--" text file), so that a table row's notes do not make a row of such a file new.
enum class Carried { ShownFields, AllFields };

struct Repeat {
    int imported = 0; // the row of the import (from 1)
    int table = 0;    // the table's row it repeats (from 1)
};
struct Found {
    std::vector<Repeat> repeats; // ascending by imported row
    int byIdentity = 0;          // those whose identity the table holds
    bool isEmpty() const { return repeats.empty(); }
    int count() const { return int(repeats.size()); }
};
Found find(const EntryTable& table, const EntryTable& imported, Carried carried);

enum class Answer {
    Skip,     // the repeated rows stay out
    Replace,  // each gives the table's row it repeats the fields the file brings; that row keeps its place, its
              // identity and what the file does not bring
    KeepBoth, // they come in at the end like the others, with new identities
};
// Takes the imported rows into the table as one change, the repeated ones as answered (found: of these two
// tables); imported ends empty. Returns the change as a step for the undo history, null when the table did
// not change.
std::unique_ptr<TableEdit> takeIn(EntryTable& table, EntryTable& imported, const Found& found, Answer answer,
                                  Carried carried);

} // namespace RepeatedRows
