#include "entries/EntryGrid.h"

#include "entries/EntryTable.h"
#include "entries/EntryTableDelegate.h"
#include "kit/RowSubsetModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>

EntryGrid::EntryGrid(EntryTable* table, QWidget* parent)
    : GridView(table, parent), m_table(table), m_rows(new RowSubsetModel(table, this)) {
    setItemDelegate(new EntryTableDelegate(this));
    setColumnWidths();
    // The view's own selection follows the rows' flags, so that accessibility tools, which ask the view,
    // hear which rows are selected; the delegate still paints from the flags alone.
    // A click on a selected row must not open an editor on its own: typing starts the edit, as before the
    // view's selection mirrored anything.
    setEditTriggers(editTriggers() & ~QAbstractItemView::SelectedClicked);
    connect(table, &EntryTable::selectionFlagsChanged, this, &EntryGrid::followSelectionFlags);
    for (QAbstractItemModel* shown :
         {static_cast<QAbstractItemModel*>(table), static_cast<QAbstractItemModel*>(m_rows)}) {
        connect(shown, &QAbstractItemModel::modelReset, this, &EntryGrid::followSelectionFlags);
        connect(shown, &QAbstractItemModel::rowsInserted, this, &EntryGrid::followSelectionFlags);
        connect(shown, &QAbstractItemModel::rowsRemoved, this, &EntryGrid::followSelectionFlags);
    }
    followSelectionFlags();
}

void EntryGrid::setColumnWidths() {
    const auto& columns = EntryTable::columns();
    int columnsWidth = 0;
    for (int c = 0; c < EntryTable::Columns; ++c) {
        horizontalHeader()->resizeSection(c, columns[std::size_t(c)].width);
        columnsWidth += columns[std::size_t(c)].width;
    }
    // The designed widths fill the designed grid but for a few pixels: the vertical bar makes do with those.
    fitScrollBarBeside(columnsWidth);
}

void EntryGrid::showModel(QAbstractItemModel* shown) {
    if (model() == shown)
        return;
    QItemSelectionModel* before = selectionModel();
    const int scroll = horizontalScrollBar()->value();
    setModel(shown);
    delete before;
    // A new model gives the header new sections.
    setColumnWidths();
    horizontalScrollBar()->setValue(scroll);
    followSelectionFlags();
}

void EntryGrid::showOnlyRows(std::vector<int> rows) {
    m_rows->showOnly(std::move(rows));
    showModel(m_rows);
}

void EntryGrid::showAllRows() {
    // Straight on the table again, as without a filter.
    showModel(m_table);
    m_rows->showAll();
}

void EntryGrid::followSelectionFlags() {
    // In the view's rows: while rows are filtered out, a run of shown rows may skip some of the table's.
    QItemSelection rows;
    QAbstractItemModel* shown = model();
    const bool filtered = shown == m_rows;
    const int count = shown->rowCount();
    auto selected = [&](int viewRow) {
        return m_table->isRowSelected(filtered ? m_rows->sourceRow(viewRow) + 1 : viewRow + 1);
    };
    for (int first = 0; first < count;) {
        if (!selected(first)) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < count && selected(last + 1))
            ++last;
        rows.select(shown->index(first, 0), shown->index(last, EntryTable::Columns - 1));
        first = last + 1;
    }
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

bool EntryGrid::showsAllRows() const {
    return model() == m_table;
}
