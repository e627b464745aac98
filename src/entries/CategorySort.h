#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <vector>

class EntryTable;

// The initial letter of a category: 'A'..'Z' for a Latin letter of either case or a GB2312 Chinese character
// with a reading (the first letter of its first pinyin reading), nothing otherwise.
std::optional<char> initialLetter(QByteArrayView text);

// The initial of the first (reading == 1) pinyin reading of the GB2312 character in the first two bytes of
// text, e.g. "zh", "an"; empty for any other input or reading.
QByteArray pinyinInitial(QByteArrayView text, int reading = 1);

// Rows grouped by the initial letter of the key column, A..Z or Z..A, keeping the current order inside each
// letter; rows without a letter follow the lettered groups in their current order. Every cell moves with its
// row, the real password too while passwords are hidden; the rebuilt rows are all unselected. One repaint
// at the end.
void sortByInitial(EntryTable& table, int keyColumn, bool descending);
// The order that sort gives, as EntryTable::reorderRows takes it: entry k is the row (from 0) that goes to place
// k. Empty for a table without rows.
std::vector<int> initialOrder(const EntryTable& table, int keyColumn, bool descending);
