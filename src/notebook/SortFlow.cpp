#include "notebook/SortButton.h"

#include "entries/CategoryChecks.h"
#include "entries/CategorySort.h"
#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/TableEdit.h"
#include "entries/TableHistory.h"
#include "kit/MessageBoxEx.h"

using namespace Qt::StringLiterals;

void showDigitCategoryRefusal(EntryGrid& grid, int row) {
    EntryTable& table = *grid.table();
    table.setRowSelected(row, true, true);
    grid.ensureRowVisible(row);
    MessageBoxEx(u"提示 :"_s, u"账户类别开头不能有数字，否则排序时会出错。请更改一下名称"_s, {u"确认"_s});
}

void pressSortButton(EntryGrid& grid, bool& nextSortDescending, TableHistory* history) {
    EntryTable& table = *grid.table();
    if (const int row = firstDigitCategoryRow(table)) {
        showDigitCategoryRefusal(grid, row);
        return;
    }
    for (int row = 1; row <= table.rowCount(); ++row) {
        if (table.storedText(row, 2).isEmpty()) {
            table.setRowSelected(row, true, true);
            grid.ensureRowVisible(row);
            MessageBoxEx(u"提示"_s, u"有帐号类别为空，不能排序，请检查，并填上类别，进行备注"_s,
                         {u"确认"_s, u"取消"_s});
            return;
        }
    }
    if (history && table.rowCount() > 0)
        history->record(OrderEdit::reorder(table, initialOrder(table, 2, nextSortDescending)));
    else
        sortByInitial(table, 2, nextSortDescending);
    nextSortDescending = !nextSortDescending;
}
