/*
 * Returns true at the first row whose category starts with an ASCII digit: "7a" counts, "a7" and
 * empty don't.
 */
#include "table/CategoryChecks.h"

#include "table/EntryTable.h"

bool checkCategoryDigits(const EntryTable& table) {
    for (int r = 1; r <= table.rowCount(); ++r) {
        const QByteArray& category = table.entry(r)[0];
        if (!category.isEmpty() && category[0] >= '0' && category[0] <= '9')
            return true;
    }
    return false;
}
