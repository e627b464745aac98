#pragma once

#include "kit/GridView.h"

class EntryTable;

// The kit's grid dressed for the entry table: the table's column widths and the table's look.
class EntryGrid : public GridView {
    Q_OBJECT
public:
    explicit EntryGrid(EntryTable* table, QWidget* parent = nullptr);
    EntryTable* table() const { return m_table; }

private:
    void followSelectionFlags();

    EntryTable* m_table;
};
