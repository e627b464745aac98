#pragma once

#include <QByteArray>
#include <QList>

class EntryGrid;
class TableHistory;

// The press of "重新排序": refuses a category that starts with a digit or is empty (selecting and showing the
// first such row), otherwise sorts by initial letter in the direction nextSortDescending names and flips it.
// With a history the sort becomes one of its steps.
// The refusal of a category that starts with a digit, at a sort or a save: that row alone selected and in view,
// then the message.
void showDigitCategoryRefusal(EntryGrid& grid, int row);
void pressSortButton(EntryGrid& grid, bool& nextSortDescending, TableHistory* history = nullptr);
