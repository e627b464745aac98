/*
 * Both checks share one scan of the stored category bytes, which stops at the first match and
 * passes over empty categories without indexing them.
 */
#include "entries/CategoryChecks.h"

#include "entries/EntryTable.h"

bool checkCategoryDigits(const EntryTable& table) {
    return firstDigitCategoryRow(table) != 0;
}

int firstDigitCategoryRow(const EntryTable& table) {
    for (int r = 1; r <= table.rowCount(); ++r) {
        const QByteArrayView category = table.storedText(r, 2);
        if (!category.isEmpty() && category[0] >= '0' && category[0] <= '9')
            return r;
    }
    return 0;
}
