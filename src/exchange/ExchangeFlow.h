#pragma once

#include "entries/TableEdit.h"

#include <memory>

class EntryGrid;
class EntryTable;
class QWidget;

// The export and import buttons: the file dialogs, the "--" text file and their messages.
void exportTable(QWidget* parent, EntryGrid& grid);
// The new rows go at the end; while the table hides passwords, theirs are hidden too. Rows the table holds
// already (by identity, or equal in every field the file brings) are skipped, replace their rows or come in
// as new ones, as the user answers. Returns the change as one step for the undo history; null when the table
// did not change.
std::unique_ptr<TableEdit> importTable(QWidget* parent, EntryGrid& grid);

// Rows about to join the table (row 1 of rows as row firstRow): when a cell is longer than its field, the user
// is told which and chooses. False when they cancel; otherwise the long cells are cut to their fields.
bool acceptFieldWidths(EntryTable& rows, int firstRow);
