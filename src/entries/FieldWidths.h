#pragma once

#include "entries/Entry.h"

#include <QList>
#include <QString>

#include <array>

class EntryTable;

// The entry store's field widths in code-page bytes, field k for table column k + 2. Wide enough for long
// generated passwords and addresses; a cell longer than its field is never cut without the user being told.
inline constexpr std::array<int, 8> FieldWidths{256, 256, 256, 256, 256, 256, 256, 1024};
// An entry's notes, which the grid does not show, hold up to 8 KiB.
inline constexpr int NotesWidth = 8192;

struct OverlongCell {
    int row;    // from 1, as the table counts
    int column; // table column, 2 to 9, or NotesCell for the entry's notes
};
inline constexpr int NotesCell = 11;

// The cells longer than their field, row by row; entries[0] stands for row firstRow.
QList<OverlongCell> overlongCells(const EntryList& entries, int firstRow = 1);
// Every cell cut to its field's width at the last whole character.
void cutToFieldWidths(EntryList& entries);
// The same for the rows of a table; row 1 stands for row firstRow.
QList<OverlongCell> overlongCells(const EntryTable& table, int firstRow = 1);
void cutToFieldWidths(EntryTable& table);
// A question naming the cells ("第3行“密码”"), at most the first few of them, and what going on does.
QString overlongCellsQuestion(const QList<OverlongCell>& cells);
