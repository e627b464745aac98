#pragma once

class EntryGrid;
class TableHistory;

// The refusal of a category that starts with a digit, at a sort or a save: that row alone selected and in view,
// then the message.
void showDigitCategoryRefusal(EntryGrid& grid, int row);

// The press of "重新排序": a table the sort refuses (sortRefusal) shows why, with that row alone selected and in
// view; any other is sorted by initial letter in the direction nextSortDescending names, which then flips. With a
// history the sort becomes one of its steps.
void sortTable(EntryGrid& grid, bool& nextSortDescending, TableHistory* history = nullptr);
