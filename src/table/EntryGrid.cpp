/*
 * Builds the grid view over an EntryTable: installs the table's delegate and sizes the header
 * sections from columns(), both counted from 0.
 */
#include "table/EntryGrid.h"

#include "table/EntryTable.h"
#include "table/EntryTableDelegate.h"

#include <QHeaderView>

EntryGrid::EntryGrid(EntryTable* table, QWidget* parent) : GridView(table, parent), m_table(table) {
    setItemDelegate(new EntryTableDelegate(this));
    const auto& columns = EntryTable::columns();
    for (int c = 0; c < EntryTable::Columns; ++c)
        horizontalHeader()->resizeSection(c, columns[std::size_t(c)].width);
}
