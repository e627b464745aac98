#pragma once

class EntryTable;

// Whether some row's category (column 2) begins with a decimal digit; such a table is neither sorted nor saved.
bool checkCategoryDigits(const EntryTable& table);
// The first row (from 1) whose category begins with a decimal digit; 0 when none does.
int firstDigitCategoryRow(const EntryTable& table);

// Why the sort refuses a table, and at which row (from 1): the first category that begins with a decimal digit,
// or when none does, the first empty one. Reason None (row 0) when the table may be sorted.
struct SortRefusal {
    enum class Reason { None, DigitCategory, EmptyCategory };
    Reason reason = Reason::None;
    int row = 0;
};
SortRefusal sortRefusal(const EntryTable& table);
