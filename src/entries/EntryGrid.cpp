#include "entries/EntryGrid.h"

#include "entries/EntryTable.h"
#include "entries/EntryTableDelegate.h"

#include <QHeaderView>
#include <QItemSelectionModel>

EntryGrid::EntryGrid(EntryTable* table, QWidget* parent) : GridView(table, parent), m_table(table) {
    setItemDelegate(new EntryTableDelegate(this));
    const auto& columns = EntryTable::columns();
    for (int c = 0; c < EntryTable::Columns; ++c)
        horizontalHeader()->resizeSection(c, columns[std::size_t(c)].width);
    // The view's own selection follows the rows' flags, so that accessibility tools, which ask the view,
    // hear which rows are selected; the delegate still paints from the flags alone.
    // A click on a selected row must not open an editor on its own: typing starts the edit, as before the
    // view's selection mirrored anything.
    setEditTriggers(editTriggers() & ~QAbstractItemView::SelectedClicked);
    connect(table, &EntryTable::selectionFlagsChanged, this, &EntryGrid::followSelectionFlags);
    connect(table, &QAbstractItemModel::modelReset, this, &EntryGrid::followSelectionFlags);
    connect(table, &QAbstractItemModel::rowsInserted, this, &EntryGrid::followSelectionFlags);
    connect(table, &QAbstractItemModel::rowsRemoved, this, &EntryGrid::followSelectionFlags);
    followSelectionFlags();
}

void EntryGrid::followSelectionFlags() {
    QItemSelection rows;
    const int count = m_table->rowCount();
    for (int first = 0; first < count;) {
        if (!m_table->isRowSelected(first + 1)) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < count && m_table->isRowSelected(last + 2))
            ++last;
        rows.select(m_table->index(first, 0), m_table->index(last, EntryTable::Columns - 1));
        first = last + 1;
    }
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}
