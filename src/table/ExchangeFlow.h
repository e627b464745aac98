#pragma once

#include "table/Entry.h"

#include <QByteArray>
#include <QList>

class EntryGrid;
class QWidget;

// The export and import buttons: the file dialogs, the "--" text file and their messages.
void exportTable(QWidget* parent, EntryGrid& grid);
// masked: passwords are hidden, so imported passwords go to passwordCache and the cells show MaskText.
void importTable(QWidget* parent, EntryGrid& grid, QList<QByteArray>& passwordCache, bool masked);

// Entries about to join the table (entries[0] as row firstRow): when a cell is longer than its field, the user
// is told which and chooses. False when they cancel; otherwise the long cells are cut to their fields.
bool acceptFieldWidths(EntryList& entries, int firstRow);
