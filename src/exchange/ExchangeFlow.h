#pragma once

class EntryGrid;
class EntryTable;
class QWidget;

// The export and import buttons: the file dialogs, the "--" text file and their messages.
void exportTable(QWidget* parent, EntryGrid& grid);
// The new rows go at the end; while the table hides passwords, theirs are hidden too.
void importTable(QWidget* parent, EntryGrid& grid);

// Rows about to join the table (row 1 of rows as row firstRow): when a cell is longer than its field, the user
// is told which and chooses. False when they cancel; otherwise the long cells are cut to their fields.
bool acceptFieldWidths(EntryTable& rows, int firstRow);
