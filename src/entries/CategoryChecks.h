#pragma once

class EntryTable;

// Whether some row's category (column 2) begins with a decimal digit; such a table is neither sorted nor saved.
bool checkCategoryDigits(const EntryTable& table);
// The first row (from 1) whose category begins with a decimal digit; 0 when none does.
int firstDigitCategoryRow(const EntryTable& table);
