/*
 * Finds texts that take more code-page bytes than their field may keep, cuts them, and words the
 * question to put to the user before cutting. The list and the table versions apply the same test
 * against the schema's widths, so what is reported is what gets cut. Finding changes nothing; the
 * cells it returns feed the question.
 */
#include "entries/FieldWidths.h"

#include "entries/EntryTable.h"
#include "text/Codepage.h"

using namespace Qt::StringLiterals;

namespace {
// More names would make the message taller than the screen; the count says how many were left out.
constexpr qsizetype NamedCells = 8;

// The fields a text can outgrow: a row identity is made at its width.
constexpr bool mayOutgrow(const Fields::Spec& spec) {
    return spec.field != Field::RowId;
}
} // namespace

QList<OverlongCell> overlongCells(const EntryList& entries, int firstRow) {
    QList<OverlongCell> cells;
    for (qsizetype r = 0; r < entries.size(); ++r)
        for (const Fields::Spec& spec : Fields::kSchema)
            if (mayOutgrow(spec) && entries[r][spec.field].size() > spec.bytes)
                cells.append({firstRow + int(r), spec.field});
    // The list counts from 0, so with firstRow 5 the entry at index 2 is reported as row 7.
    return cells;
}

// Sizes are bytes, not characters, so the cut goes through Codepage, which knows where a character
// ends. Texts within their width are not written at all.
void cutToFieldWidths(EntryList& entries) {
    for (Entry& entry : entries)
        for (const Fields::Spec& spec : Fields::kSchema)
            if (mayOutgrow(spec) && entry[spec.field].size() > spec.bytes)
                entry[spec.field] = Codepage::cutToWidth(entry[spec.field], spec.bytes);
}

// Table rows count from 1, hence the extra minus one: firstRow 5 and r 3 give row 7.
QList<OverlongCell> overlongCells(const EntryTable& table, int firstRow) {
    QList<OverlongCell> cells;
    for (int r = 1; r <= table.rowCount(); ++r)
        for (const Fields::Spec& spec : Fields::kSchema)
            if (mayOutgrow(spec) && table.storedText(r, spec.field).size() > spec.bytes)
                cells.append({firstRow + r - 1, spec.field});
    return cells;
}

void cutToFieldWidths(EntryTable& table) {
    for (int r = 1; r <= table.rowCount(); ++r)
        for (const Fields::Spec& spec : Fields::kSchema)
            if (mayOutgrow(spec) && table.storedText(r, spec.field).size() > spec.bytes)
                table.setStoredText(r, spec.field, Codepage::cutToWidth(table.storedText(r, spec.field), spec.bytes));
}

QString overlongCellsQuestion(const QList<OverlongCell>& cells) {
    QStringList names;
    for (qsizetype i = 0; i < cells.size() && i < NamedCells; ++i)
        names.append(u"第%1行“%2”"_s.arg(cells[i].row).arg(Fields::title(cells[i].field)));
    QString list = names.join(u"、"_s);
    // The figure is the total, named cells included: ten cells give eight names and then 等10处.
    if (cells.size() > NamedCells)
        list += u"等%1处"_s.arg(cells.size());
    return u"%1的内容超过可保存的长度，继续将只保留每格能保存的部分。是否继续？"_s.arg(list);
}
