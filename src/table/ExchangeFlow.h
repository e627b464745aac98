#pragma once

#include <QByteArray>
#include <QList>

class EntryGrid;
class QWidget;

// The export and import buttons: the file dialogs, the "--" text file and their messages.
void exportTable(QWidget* parent, EntryGrid& grid);
// masked: passwords are hidden, so imported passwords go to passwordCache and the cells show MaskText.
void importTable(QWidget* parent, EntryGrid& grid, QList<QByteArray>& passwordCache, bool masked);
