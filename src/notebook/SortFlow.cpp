/*
 * Checks the table before sorting it, so a refused sort moves the selection but leaves the row
 * order, the history and the caller's direction flag as they were.
 */
#include "notebook/SortFlow.h"

#include "entries/CategoryChecks.h"
#include "entries/CategorySort.h"
#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/TableEdit.h"
#include "entries/TableHistory.h"
#include "kit/MessageBoxEx.h"

using namespace Qt::StringLiterals;

namespace {

void showRowAlone(EntryGrid& grid, int row) {
    grid.table()->setRowSelected(row, true, true);
    grid.ensureRowVisible(row);
}

} // namespace

void showDigitCategoryRefusal(EntryGrid& grid, int row) {
    showRowAlone(grid, row);
    MessageBoxEx(u"提示 :"_s, u"账户类别开头不能有数字，否则排序时会出错。请更改一下名称"_s, {u"确认"_s});
}

void sortTable(EntryGrid& grid, bool& nextSortDescending, TableHistory* history) {
    EntryTable& table = *grid.table();
    switch (const SortRefusal refusal = sortRefusal(table); refusal.reason) {
    case SortRefusal::Reason::DigitCategory:
        showDigitCategoryRefusal(grid, refusal.row);
        return;
    case SortRefusal::Reason::EmptyCategory:
        showRowAlone(grid, refusal.row);
        // Which button is pressed makes no difference: the result is not read and the sort ends
        // here.
        MessageBoxEx(u"提示"_s, u"有帐号类别为空，不能排序，请检查，并填上类别，进行备注"_s, {u"确认"_s, u"取消"_s});
        return;
    case SortRefusal::Reason::None:
        break;
    }
    // An empty table skips the history even when one is given, so no step is recorded for it.
    if (history && table.rowCount() > 0)
        history->record(OrderEdit::reorder(table, initialOrder(table, 2, nextSortDescending)));
    else
        sortByInitial(table, 2, nextSortDescending);
    // Reached only past both refusals: after a descending sort the flag is false and the next
    // press sorts ascending.
    nextSortDescending = !nextSortDescending;
}
