/*
 * Scans an entry table's category cells in row order; the yes/no check and the sort refusal rest
 * on the same digit scan and so agree.
 */
#include "entries/CategoryChecks.h"

#include "entries/EntryTable.h"

bool checkCategoryDigits(const EntryTable& table) {
    return firstDigitCategoryRow(table) != 0;
}

int firstDigitCategoryRow(const EntryTable& table) {
    for (int r = 1; r <= table.rowCount(); ++r) {
        const QByteArrayView category = table.storedText(r, Field::Category);
        if (!category.isEmpty() && category[0] >= '0' && category[0] <= '9')
            return r;
    }
    return 0;
}

SortRefusal sortRefusal(const EntryTable& table) {
    if (const int row = firstDigitCategoryRow(table))
        return {SortRefusal::Reason::DigitCategory, row};
    // Digits are ruled out for the whole table first, so row 9 with a digit outranks an empty row
    // 2.
    for (int r = 1; r <= table.rowCount(); ++r) {
        if (table.storedText(r, 2).isEmpty())
            return {SortRefusal::Reason::EmptyCategory, r};
    }
    return {};
}
