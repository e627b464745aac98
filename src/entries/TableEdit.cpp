/*
 * Makes changes to the entry table that can be reversed and repeated. A factory checks its
 * arguments, returns null with the table untouched when there is nothing to do, and otherwise
 * hands back an edit whose change is already in the table. From then on each flip moves rows or
 * text between the table and the edit, which keeps whatever the table does not hold at the moment.
 * Taking the texts out leaves places and orders behind, so they must be given back before the next
 * flip.
 */
#include "entries/TableEdit.h"

#include <algorithm>
#include <numeric>

void TableEdit::flip(EntryTable& table) {
    if (m_done)
        undo(table);
    else
        redo(table);
    // Turned only after the change, since the old value picks the direction.
    m_done = !m_done;
}

// The search for a neighbour that is greater or equal refuses both {3, 1} and {2, 2}. In a
// strictly ascending list, checking the first and last row bounds the rest.
std::unique_ptr<RowsEdit> RowsEdit::remove(EntryTable& table, std::vector<int> rows) {
    if (rows.empty() || rows.front() < 1 || rows.back() > table.rowCount() ||
        std::adjacent_find(rows.begin(), rows.end(), std::greater_equal<>()) != rows.end())
        return nullptr;
    std::unique_ptr<RowsEdit> edit(new RowsEdit(std::move(rows), true));
    edit->takeOut(table);
    return edit;
}

// Nothing is held yet, because the rows are in the table; the first undo takes them out.
std::unique_ptr<RowsEdit> RowsEdit::added(const EntryTable& table, int first) {
    first = std::max(first, 1);
    if (first > table.rowCount())
        return nullptr;
    std::vector<int> rows;
    for (int r = first; r <= table.rowCount(); ++r)
        rows.push_back(r);
    return std::unique_ptr<RowsEdit>(new RowsEdit(std::move(rows), false));
}

void RowsEdit::takeOut(EntryTable& table) {
    table.takeRows(m_rows, m_held);
    table.refreshTable();
}

// The places in m_rows are those of the full table, after the return: {2, 5} makes the held rows
// rows 2 and 5 again.
void RowsEdit::putBack(EntryTable& table) {
    table.insertRowsOf(m_held, m_rows);
    table.refreshTable();
}

void RowsEdit::undo(EntryTable& table) {
    if (m_removal)
        putBack(table);
    else
        takeOut(table);
}

void RowsEdit::redo(EntryTable& table) {
    if (m_removal)
        takeOut(table);
    else
        putBack(table);
}

// With rows 9 and 10 of ten removed, eight remain and row 8 is shown; an emptied table gives 0,
// meaning none.
int RowsEdit::rowToShow(const EntryTable& table) const {
    // Rows back in: the first of them; rows gone: the row that took the first one's place.
    return std::min(m_rows.front(), table.rowCount());
}

qsizetype RowsEdit::heldBytes() const {
    return m_held.heldBytes() + qsizetype(m_rows.capacity() * sizeof(int));
}

EntryList RowsEdit::takeTexts() {
    EntryList texts = m_held.entries();
    m_held.clearRows();
    return texts;
}

// The texts must come in the order they were taken, as the held rows pair with m_rows by position.
void RowsEdit::giveTexts(EntryList& texts) {
    m_held.clearRows();
    m_held.appendEntries(texts);
}

std::unique_ptr<CellEdit> CellEdit::set(EntryTable& table, int row, int column, QByteArrayView text) {
    if (row < 1 || row > table.rowCount() || !GridColumns::showsField(column) || table.storedText(row, column) == text)
        return nullptr;
    // The new text starts as the one held outside, so the first swap puts it into the cell and
    // leaves the old text here for undo.
    std::unique_ptr<CellEdit> edit(new CellEdit(row, column));
    edit->m_other = SecretBytes(text);
    edit->swap(table);
    return edit;
}

// One exchange serves both undo and redo. The present text is copied first, because writing the
// cell replaces it.
void CellEdit::swap(EntryTable& table) {
    SecretBytes now(table.storedText(m_row, m_column));
    table.setCellText(m_row, m_column, m_other.view());
    m_other = std::move(now);
}

EntryList CellEdit::takeTexts() {
    // The one text a cell edit holds, carried in the first field whichever cell it is.
    Entry texts;
    texts[Fields::at(0)] = m_other.view().toByteArray();
    m_other = SecretBytes();
    return {texts};
}

void CellEdit::giveTexts(EntryList& texts) {
    m_other = texts.isEmpty() ? SecretBytes() : SecretBytes(texts.first()[Fields::at(0)]);
}

// The order counts rows from 0. With the right length, every value in range and none repeated,
// each row is named exactly once.
std::unique_ptr<OrderEdit> OrderEdit::reorder(EntryTable& table, std::vector<int> order) {
    if (int(order.size()) != table.rowCount())
        return nullptr;
    std::vector<bool> seen(order.size(), false);
    for (const int from : order) {
        if (from < 0 || from >= int(order.size()) || seen[std::size_t(from)])
            return nullptr;
        seen[std::size_t(from)] = true;
    }
    std::unique_ptr<OrderEdit> edit(new OrderEdit(std::move(order)));
    edit->apply(table);
    return edit;
}

void OrderEdit::apply(EntryTable& table) {
    // The way back: the row now at place k came from m_next[k], so it goes back there.
    std::vector<int> back(m_next.size());
    // For m_next {2, 0, 1}, rows A B C become C A B and back becomes {1, 2, 0}, which restores A B
    // C.
    for (std::size_t k = 0; k < m_next.size(); ++k)
        back[std::size_t(m_next[k])] = int(k);
    table.reorderRows(m_next);
    table.refreshTable();
    m_next.swap(back);
}

namespace {

// Goes through the whole schema, so a difference in a field the grid does not show, such as the
// group, counts too.
bool sameRows(const EntryTable& a, const EntryTable& b) {
    if (a.rowCount() != b.rowCount())
        return false;
    for (int row = 1; row <= a.rowCount(); ++row) {
        for (const Fields::Spec& spec : Fields::kSchema)
            if (a.storedText(row, spec.field) != b.storedText(row, spec.field))
                return false;
    }
    return true;
}

} // namespace

std::unique_ptr<ReplaceEdit> ReplaceEdit::replace(EntryTable& table, EntryTable& with) {
    if (sameRows(table, with))
        return nullptr;
    std::unique_ptr<ReplaceEdit> edit(new ReplaceEdit());
    edit->m_other.appendRowsOf(with);
    edit->swap(table);
    return edit;
}

// The present rows wait in a table of their own until m_other has passed its rows on; appending
// them to m_other sooner would mix the two sets.
void ReplaceEdit::swap(EntryTable& table) {
    EntryTable now;
    std::vector<int> all(std::size_t(table.rowCount()));
    std::iota(all.begin(), all.end(), 1);
    if (!all.empty())
        table.takeRows(all, now);
    table.appendRowsOf(m_other);
    m_other.appendRowsOf(now);
    table.refreshTable();
}

EntryList ReplaceEdit::takeTexts() {
    EntryList texts = m_other.entries();
    m_other.clearRows();
    return texts;
}

void ReplaceEdit::giveTexts(EntryList& texts) {
    m_other.clearRows();
    m_other.appendEntries(texts);
}
