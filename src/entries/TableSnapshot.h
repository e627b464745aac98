#pragma once

#include "entries/Entry.h"
#include "vault/SecretBytes.h"

#include <QByteArray>

#include <optional>
#include <vector>

// Everything the main window's table holds at one moment, rows not yet saved and the real passwords behind
// the masks included, so that a lock can take it out of the window and give it back unchanged.
struct TableSnapshot {
    EntryList rows;                  // with the real passwords, hidden or not
    std::vector<bool> selected;      // one flag per row
    bool passwordsHidden = true;     // the "隐藏密码" box
    bool readUsable = true;          // the read button
    bool nextSortDescending = false; // the direction of the next sort
    int verticalScroll = 0;
    int horizontalScroll = 0;
    int currentRow = -1; // the grid's current cell, counted from 0; -1 for none
    int currentColumn = -1;
    // The texts the table's undo steps hold outside the table, one list per step, oldest first.
    std::vector<EntryList> history;

    // One byte string of it all, in guarded memory.
    SecretBytes encode() const;
    // Nothing when the bytes are not an encoding of a snapshot.
    static std::optional<TableSnapshot> decode(const SecretBytes& bytes);

    // Overwrites every text held, then empties the snapshot.
    void wipe();
};
