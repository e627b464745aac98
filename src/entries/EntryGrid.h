#pragma once

#include "kit/GridView.h"

#include <vector>

class EntryTable;
class RowSubsetModel;

// The kit's grid dressed for the entry table: the table's column widths and the table's look. A filter may
// have it show only some of the table's rows (through rows()); its row numbers stay the table's.
class EntryGrid : public GridView {
    Q_OBJECT
public:
    explicit EntryGrid(EntryTable* table, QWidget* parent = nullptr);
    EntryTable* table() const { return m_table; }
    RowSubsetModel* rows() const { return m_rows; }
    bool showsAllRows() const;
    // Rows of the table from 0, ascending.
    void showOnlyRows(std::vector<int> rows);
    void showAllRows();

private:
    void followSelectionFlags();
    void setColumnWidths();
    void showModel(QAbstractItemModel* shown);

    EntryTable* m_table;
    RowSubsetModel* m_rows;
};
