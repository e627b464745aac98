/*
 * Finds the texts that exceed their field's width and cuts them down, for a plain entry list as
 * well as for a filled table. The two finders change nothing and return row and column positions,
 * which the question builder turns into the sentence shown to the user. Cutting is a separate pass
 * that measures everything again, so it doesn't need the finders' result.
 */
#include "entries/FieldWidths.h"

#include "entries/EntryTable.h"
#include "text/Codepage.h"

using namespace Qt::StringLiterals;

namespace {
// More names would make the message taller than the screen; the count says how many were left out.
constexpr qsizetype NamedCells = 8;
} // namespace

// firstRow is the number reported for the first entry: with firstRow 5, entry index 2 is reported
// as row 7. Cells come out row by row, the notes after the row's columns.
QList<OverlongCell> overlongCells(const EntryList& entries, int firstRow) {
    QList<OverlongCell> cells;
    for (qsizetype r = 0; r < entries.size(); ++r) {
        // Field k sits in grid column k + 2, as column 1 is the row number.
        for (std::size_t k = 0; k < FieldWidths.size(); ++k)
            if (entries[r][k].size() > FieldWidths[k])
                cells.append({firstRow + int(r), int(k) + 2});
        if (entries[r][NotesField].size() > NotesWidth)
            cells.append({firstRow + int(r), NotesCell});
    }
    return cells;
}

void cutToFieldWidths(EntryList& entries) {
    for (Entry& entry : entries) {
        for (std::size_t k = 0; k < FieldWidths.size(); ++k)
            if (entry[k].size() > FieldWidths[k])
                entry[k] = Codepage::cutToWidth(entry[k], FieldWidths[k]);
        if (entry[NotesField].size() > NotesWidth)
            entry[NotesField] = Codepage::cutToWidth(entry[NotesField], NotesWidth);
    }
}

QList<OverlongCell> overlongCells(const EntryTable& table, int firstRow) {
    QList<OverlongCell> cells;
    for (int r = 1; r <= table.rowCount(); ++r) {
        // storedText gives the real password even while hidden; the shown text would measure the
        // mask instead.
        for (std::size_t k = 0; k < FieldWidths.size(); ++k)
            if (table.storedText(r, int(k) + 2).size() > FieldWidths[k])
                cells.append({firstRow + r - 1, int(k) + 2});
        if (table.notes(r).size() > NotesWidth)
            cells.append({firstRow + r - 1, NotesCell});
    }
    return cells;
}

void cutToFieldWidths(EntryTable& table) {
    for (int r = 1; r <= table.rowCount(); ++r) {
        for (std::size_t k = 0; k < FieldWidths.size(); ++k) {
            const int column = int(k) + 2;
            if (table.storedText(r, column).size() > FieldWidths[k])
                table.setCellText(r, column, Codepage::cutToWidth(table.storedText(r, column), FieldWidths[k]));
        }
        if (table.notes(r).size() > NotesWidth)
            table.setNotes(r, Codepage::cutToWidth(table.notes(r), NotesWidth));
    }
}

QString overlongCellsQuestion(const QList<OverlongCell>& cells) {
    QStringList names;
    // Nine cells give eight names, then a suffix with the total, 9. An empty list would give a
    // sentence naming no cell.
    for (qsizetype i = 0; i < cells.size() && i < NamedCells; ++i)
        names.append(u"第%1行“%2”"_s.arg(cells[i].row)
                         .arg(cells[i].column == NotesCell
                                  ? u"备注"_s
                                  : EntryTable::columns()[std::size_t(cells[i].column - 1)].title));
    QString list = names.join(u"、"_s);
    if (cells.size() > NamedCells)
        list += u"等%1处"_s.arg(cells.size());
    return u"%1的内容超过可保存的长度，继续将只保留每格能保存的部分。是否继续？"_s.arg(list);
}
