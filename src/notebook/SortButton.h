#pragma once

#include <QByteArray>
#include <QList>

class EntryGrid;

// The press of "重新排序": refuses a category that starts with a digit or is empty (selecting and showing the
// first empty one), otherwise sorts by initial letter in the direction nextSortDescending names and flips it.
void pressSortButton(EntryGrid& grid, bool& nextSortDescending);
