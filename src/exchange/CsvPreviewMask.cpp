/*
 * Decides per column whether the preview hides its text, first by what the map takes the column
 * for and only then by its name and cells. maskedColumns gathers an unassigned column's cells and
 * passes them to looksLikePasswords, which judges them one at a time. No state is kept, so the
 * result can be worked out anew after every change of the map.
 */
#include "exchange/CsvPreviewMask.h"

#include "text/Codepage.h"

using namespace Qt::StringLiterals;

namespace CsvPreviewMask {

namespace {

// Size counts UTF-16 units. A letter without case, such as a Chinese character, counts as other.
bool readsLikeAPassword(const QString& cell) {
    if (cell.size() < 6 || cell.size() > 64 || cell.contains(u'@') || cell.contains(u"://"_s) ||
        cell.startsWith(u"www."_s, Qt::CaseInsensitive))
        return false;
    bool lower = false, upper = false, digit = false, other = false;
    for (const QChar c : cell) {
        if (c.isSpace())
            return false;
        if (c.isLower())
            lower = true;
        else if (c.isUpper())
            upper = true;
        else if (c.isDigit())
            digit = true;
        else
            other = true;
    }
    // "Abc123" has lower case, upper case and digits, so it passes with 3; "abc123" has only 2 and
    // does not.
    return int(lower) + int(upper) + int(digit) + int(other) >= 3;
}

bool takenFor(const CsvExchange::ColumnMap& map, int column, Field field) {
    for (const CsvExchange::Source& source : map.fields[Fields::index(field)])
        if (source.column == column)
            return true;
    return false;
}

} // namespace

bool looksLikePasswords(const QString& header, const QStringList& cells) {
    const QString name = header.trimmed().toLower();
    // The name is in lower case by now, so a listed word matches only if it is too; it may stand
    // anywhere in the name.
    for (const QByteArray& word : Fields::csvNames(Field::Password))
        if (name.contains(Codepage::toUnicode(word)))
            return true;
    bool filled = false;
    for (const QString& cell : cells) {
        if (cell.isEmpty())
            continue;
        // A single filled cell that does not fit clears the whole column.
        if (!readsLikeAPassword(cell))
            return false;
        filled = true;
    }
    return filled;
}

QList<bool> maskedColumns(const QStringList& header, const QList<QStringList>& preview,
                          const CsvExchange::ColumnMap& map) {
    QList<bool> masked(header.size(), false);
    for (qsizetype c = 0; c < header.size(); ++c) {
        const int column = int(c);
        // Checked first, so a column chosen for the password and for another field as well stays
        // masked.
        if (takenFor(map, column, Field::Password)) {
            masked[c] = true;
            continue;
        }
        // The notes have a map entry of their own outside kShown, hence the separate test.
        bool takenElsewhere = map.entryNotesColumn == column;
        for (const Field field : Fields::kShown)
            takenElsewhere = takenElsewhere || takenFor(map, column, field);
        if (takenElsewhere)
            continue;
        QStringList cells;
        for (const QStringList& row : preview)
            cells << row.value(c);
        masked[c] = looksLikePasswords(header[c], cells);
    }
    return masked;
}

} // namespace CsvPreviewMask
