#pragma once

#include <QByteArray>
#include <QList>

class GridView;
class QWidget;

// The export and import buttons: the file dialogs, the "--" text file and their messages.
void exportTable(QWidget* parent, GridView& grid);
// masked: passwords are hidden, so imported passwords go to passwordCache and the cells show MaskText.
void importTable(QWidget* parent, GridView& grid, QList<QByteArray>& passwordCache, bool masked);
