/*
 * Keeps the entry table's texts in one block of memory, m_cells, and serves them to Qt's views as
 * a model. A row is a small record, an offset and a length per schema field; its cells lie back to
 * back in schema order, so sorting moves records and not texts. Bytes a row gives up are zeroed
 * and counted in m_waste until a compaction drops them. Bulk loading runs from beginAppend through
 * the append calls to endAppend, which shows the rows to the views. Rows and columns count from 1,
 * model indexes from 0, and returned text views last until the memory next changes.
 */
#include "entries/EntryTable.h"

#include "text/Codepage.h"
#include "vault/RandomSource.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Below this many wasted bytes a compaction would cost more than the room it gives back.
constexpr qsizetype kCompactFloor = qsizetype(1) << 20;

// Converted once and shared, since data() hands it out for every masked cell a view asks about.
const QString& maskTextShown() {
    static const QString text = QString::fromLatin1(MaskText);
    return text;
}

// The row number and link columns show no field, so showsField has to come before fieldAt.
bool isMasked(int column) {
    return GridColumns::showsField(column) && Fields::spec(GridColumns::fieldAt(column)).masked;
}

const QString& linkTextShown() {
    static const QString text = Codepage::toUnicode(linkText());
    return text;
}

} // namespace

QByteArray linkText() {
    static const QByteArray text = cp(u"打开网址");
    return text;
}

const std::array<EntryTable::Column, EntryTable::Columns>& EntryTable::columns() {
    static const std::array<Column, Columns> list = [] {
        std::array<Column, Columns> made;
        made.front() = {u"序号"_s, 50, ColumnKind::RowNumber};
        // c is a table column counted from 1, hence the c - 1 for the array; the first and last
        // places belong to the row number and the link.
        for (int c = GridColumns::kFirstField; c <= GridColumns::kLastField; ++c) {
            const Field field = GridColumns::fieldAt(c);
            made[std::size_t(c - 1)] = {Fields::title(field), Fields::spec(field).columnWidth, ColumnKind::Text};
        }
        made.back() = {u" "_s, 70, ColumnKind::Link};
        return made;
    }();
    return list;
}

EntryTable::EntryTable(QObject* parent) : QAbstractTableModel(parent) {}

EntryTable::~EntryTable() = default; // the cell memory wipes itself

qsizetype EntryTable::Row::size() const {
    qsizetype total = 0;
    for (const quint32 l : length)
        total += l;
    return total;
}

// Cell starts are not stored but summed from the lengths: with lengths 3, 5, 2 and offset 100,
// cell 2 begins at 108.
qsizetype EntryTable::Row::cellOffset(int cell) const {
    qsizetype at = offset;
    for (int c = 0; c < cell; ++c)
        at += length[std::size_t(c)];
    return at;
}

// Counts capacity rather than size, so reserved room is included; the selection flags take one bit
// a row.
qsizetype EntryTable::heldBytes() const {
    return m_cells.capacity() + qsizetype(m_rows.capacity() * sizeof(Row) + m_selected.capacity() / 8);
}

// An empty cell returns before the memory is touched, because a table without texts may have no
// block yet.
QByteArrayView EntryTable::text(const Row& row, int cell) const {
    const quint32 size = row.length[std::size_t(cell)];
    if (size == 0)
        return {};
    return QByteArrayView(m_cells.data() + row.cellOffset(cell), size);
}

// Zeroes the bytes but leaves the record as it is. The caller has to drop or replace the record
// afterwards, or the same bytes would be counted as waste again.
void EntryTable::wipeRow(const Row& row) {
    const qsizetype size = row.size();
    if (size == 0)
        return;
    sodium_memzero(m_cells.data() + row.offset, std::size_t(size));
    m_waste += size;
}

// Rewrites the block once the waste exceeds both the live bytes and the floor: 3 MiB of live text
// tolerates 3 MiB of waste, 100 KiB still tolerates 1 MiB. Only the offsets in m_rows are
// corrected, so it must not run while rows wait in m_pending. Views taken earlier are void
// afterwards.
void EntryTable::compactIfWasteful() {
    const qsizetype live = m_cells.size() - m_waste;
    if (m_waste <= std::max(live, kCompactFloor))
        return;
    GuardedBuffer fresh;
    fresh.reserve(live);
    for (Row& row : m_rows) {
        const qsizetype size = row.size();
        // Rows are copied in their current order, so after a sort the block follows the sorted
        // order again.
        const qsizetype at = fresh.append(QByteArrayView(m_cells.data() + row.offset, size));
        row.offset = at;
    }
    m_cells.swap(fresh); // fresh now holds the old block and wipes it
    m_waste = 0;
}

QByteArrayView EntryTable::storedText(int row, int column) const {
    if (!GridColumns::showsField(column))
        return {};
    return storedText(row, GridColumns::fieldAt(column));
}

// Takes a field instead of a column and so also reaches fields the grid does not show. The stored
// text is returned even while passwords are hidden.
QByteArrayView EntryTable::storedText(int row, Field field) const {
    if (row < 1 || row > rowCount())
        return {};
    return text(m_rows[std::size_t(row - 1)], int(Fields::index(field)));
}

// One view can span several cells because a row's cells have no gaps between them; it carries no
// boundaries, so the caller needs the lengths from elsewhere. A reversed range gives an empty
// view.
QByteArrayView EntryTable::storedCells(int row, Field first, Field last) const {
    if (row < 1 || row > rowCount() || first > last)
        return {};
    const Row& r = m_rows[std::size_t(row - 1)];
    const qsizetype start = r.cellOffset(int(Fields::index(first)));
    qsizetype size = 0;
    for (std::size_t c = Fields::index(first); c <= Fields::index(last); ++c)
        size += r.length[c];
    return size == 0 ? QByteArrayView() : QByteArrayView(m_cells.data() + start, size);
}

// A row out of range yields empty views and no mask, just as shownText does.
void EntryTable::shownCells(int row, std::array<QByteArrayView, DataColumns>& cells) const {
    std::array<QByteArrayView, StoredCells> stored;
    storedRowCells(row, stored);
    const bool masking = m_passwordsHidden && row >= 1 && row <= rowCount();
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const Field field = Fields::kShown[k];
        cells[k] = masking && Fields::spec(field).masked ? QByteArrayView(MaskText) : stored[Fields::index(field)];
    }
}

// Walks the row with one running pointer; asking cellOffset for each cell would add up the earlier
// lengths again every time.
void EntryTable::storedRowCells(int row, std::array<QByteArrayView, StoredCells>& cells) const {
    cells.fill({});
    if (row < 1 || row > rowCount())
        return;
    const Row& r = m_rows[std::size_t(row - 1)];
    const char* at = m_cells.data() + r.offset;
    for (int c = 0; c < StoredCells; ++c) {
        const quint32 size = r.length[std::size_t(c)];
        if (size > 0)
            cells[std::size_t(c)] = QByteArrayView(at, size);
        at += size;
    }
}

// The mask stands in for an empty password too, so the display does not tell whether one is set.
QByteArrayView EntryTable::shownText(int row, int column) const {
    if (m_passwordsHidden && GridColumns::showsField(column) && Fields::spec(GridColumns::fieldAt(column)).masked &&
        row >= 1 && row <= rowCount())
        return MaskText;
    return storedText(row, column);
}

QByteArray EntryTable::cellText(int row, int column) const {
    if (row < 1 || row > rowCount() || column < 1 || column > Columns)
        return {};
    if (column == 1)
        return QByteArray::number(row);
    if (column == LinkColumn)
        return linkText();
    return shownText(row, column).toByteArray();
}

// With deferRedraw no view hears of the change; a caller that writes many cells this way follows
// them with one refreshTable.
void EntryTable::setCellText(int row, int column, QByteArrayView text, bool deferRedraw) {
    if (row < 1 || row > rowCount() || !GridColumns::showsField(column))
        return;
    setStoredCell(row, int(Fields::index(GridColumns::fieldAt(column))), text);
    if (!deferRedraw) {
        const QModelIndex changed = index(row - 1, column - 1);
        emit dataChanged(changed, changed);
    }
}

void EntryTable::setStoredText(int row, Field field, QByteArrayView text) {
    if (row < 1 || row > rowCount())
        return;
    // A field with a grid column takes the setCellText path, so that its cell is announced as
    // changed.
    if (const int column = GridColumns::of(field); column > 0) {
        setCellText(row, column, text);
        return;
    }
    setStoredCell(row, int(Fields::index(field)), text);
    // Notes have no cell of their own to repaint: their first line is the tool tip of the row
    // number column, which is model column 0.
    if (field == Field::Notes) {
        const QModelIndex changed = index(row - 1, 0);
        emit dataChanged(changed, changed, {Qt::ToolTipRole});
    }
}

QByteArrayView EntryTable::notes(int row) const {
    return storedText(row, Field::Notes);
}

QByteArrayView EntryTable::rowId(int row) const {
    return storedText(row, Field::RowId);
}

void EntryTable::setNotes(int row, QByteArrayView text) {
    setStoredText(row, Field::Notes, text);
}

// Expects a valid row and cell, which the callers have checked, and emits nothing. The text may be
// a view into this table's own memory; both branches below allow for that.
void EntryTable::setStoredCell(int row, int cell, QByteArrayView text) {
    Row& r = m_rows[std::size_t(row - 1)];
    const qsizetype old = r.length[std::size_t(cell)];
    const qsizetype start = r.cellOffset(cell);
    const qsizetype rowEnd = r.offset + r.size();
    if (old == 0 && text.isEmpty()) {
        // Nothing to change, and an empty table may have no memory at all yet.
    } else if (text.size() <= old) {
        // Fits where the old text was: the rest of the row closes up and the freed end is wiped.
        char* at = m_cells.data() + start;
        // memmove, because the new text may overlap the old one. It also has to come before the
        // rest of the row closes up, which could overwrite a text taken from a later cell.
        if (!text.isEmpty())
            std::memmove(at, text.data(), std::size_t(text.size()));
        if (rowEnd - start - old > 0)
            std::memmove(at + text.size(), at + old, std::size_t(rowEnd - start - old));
        // With cells of 2, 5 and 3 bytes, a 2-byte text for the middle one moves the last 3 bytes
        // forward by 3 and leaves 3 stale bytes at the row's old end. They are zeroed here and
        // counted as waste.
        sodium_memzero(m_cells.data() + rowEnd - (old - text.size()), std::size_t(old - text.size()));
        m_waste += old - text.size();
        r.length[std::size_t(cell)] = quint32(text.size());
    } else {
        // A grown text moves its whole row to the end, so that a row's cells stay together.
        Row moved = r;
        moved.offset = m_cells.size();
        moved.length[std::size_t(cell)] = quint32(text.size());
        const char* base = m_cells.data();
        // std::less orders pointers even when they belong to different blocks, which the plain
        // operators do not promise.
        const bool ownText =
            base && !std::less<>()(text.data(), base) && std::less<>()(text.data(), base + m_cells.size());
        // Remembered as an offset because reserve may move the block; the view is rebuilt from it
        // below.
        const qsizetype textFrom = ownText ? text.data() - base : 0;
        // Doubling keeps repeated growth from copying the whole block each time. With the room
        // made beforehand, the three appends below can read from the block they write to.
        if (m_cells.size() + moved.size() > m_cells.capacity())
            m_cells.reserve(std::max(m_cells.capacity() * 2, m_cells.size() + moved.size()));
        if (ownText)
            text = QByteArrayView(m_cells.data() + textFrom, text.size());
        m_cells.append(QByteArrayView(m_cells.data() + r.offset, start - r.offset));
        m_cells.append(text);
        m_cells.append(QByteArrayView(m_cells.data() + start + old, rowEnd - start - old));
        // Wiped only after the copies, since the old row and perhaps the new text were read from
        // there. The compaction waits until r holds the new place, because it copies what the
        // records point to.
        wipeRow(r);
        r = moved;
        compactIfWasteful();
    }
}

namespace {

constexpr std::size_t kRowId = Fields::index(Field::RowId);

} // namespace

// Writes RowIdBytes random bytes at the given place. The pool holds 64 identities and is used from
// the front: the first call takes bytes from offset 0, the next from offset RowIdBytes, and the
// 65th refills it. Being thread_local, it needs no lock.
void fillNewRowId(char* at) {
    // Drawn in batches: an import or a read of an earlier layout would otherwise ask the system for random
    // bytes once a row, which took a third of importing a million rows.
    thread_local std::array<unsigned char, 64 * RowIdBytes> pool;
    thread_local std::size_t left = 0;
    if (left < std::size_t(RowIdBytes)) {
        RandomSource::system().fill(pool.data(), pool.size());
        left = pool.size();
    }
    std::memcpy(at, pool.data() + (pool.size() - left), std::size_t(RowIdBytes));
    left -= std::size_t(RowIdBytes);
}

// The identity lands at the very end of the memory, so the row's earlier cells must already end
// there.
void EntryTable::appendNewRowId(Row& row) {
    fillNewRowId(m_cells.extend(RowIdBytes));
    row.length[kRowId] = quint32(RowIdBytes);
}

// The offset is taken before the identity is written. All other lengths stay 0, so the identity is
// the row's whole content wherever it stands in the schema. Returns the new row's number, from 1.
int EntryTable::appendRow() {
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    Row empty;
    empty.offset = m_cells.size();
    appendNewRowId(empty);
    m_rows.push_back(empty);
    m_selected.push_back(false);
    endInsertRows();
    return row + 1;
}

// Opens a bulk load. The sizes are estimates for reserving room, with negative ones taken as 0.
// What follows gathers in m_pending, unseen by views, until endAppend.
void EntryTable::beginAppend(qsizetype rows, qsizetype bytes) {
    m_pending.clear();
    m_pending.reserve(std::size_t(std::max<qsizetype>(rows, 0)));
    // A little room beyond, so that the first cells typed longer after a large read do not move the block.
    const qsizetype coming = std::max<qsizetype>(bytes, 0);
    // The spare room is a 64th: a read of 64 MiB leaves 1 MiB free.
    m_cells.reserve(m_cells.size() + coming + coming / 64);
    m_building = Row{};
    m_building.offset = m_cells.size();
    m_buildingCell = 0;
    skipUnshownFields(m_building);
    m_blockNeedsIds = false;
}

// Stops at the next shown field or at the end of the schema. An identity is written on the way;
// the other fields passed keep length 0.
void EntryTable::skipUnshownFields(Row& row) {
    // The texts lie in schema order, so a field the reader has no cell for takes its place as it is passed.
    while (m_buildingCell < StoredCells && !Fields::kSchema[std::size_t(m_buildingCell)].shown) {
        if (std::size_t(m_buildingCell) == kRowId)
            appendNewRowId(row);
        ++m_buildingCell;
    }
}

// A cell's text may come in several pieces. They join up because the cell being built is the last
// thing in the memory, so nothing else may be appended between them.
void EntryTable::appendToCell(QByteArrayView text) {
    if (text.isEmpty())
        return;
    m_cells.append(text);
    m_building.length[std::size_t(m_buildingCell)] += quint32(text.size());
}

// Passing the last field completes the row and starts the next one where the memory now ends. That
// next row may get an identity at once even if no cells follow; endAppend cuts it off.
void EntryTable::endCell() {
    ++m_buildingCell;
    skipUnshownFields(m_building);
    if (m_buildingCell < StoredCells)
        return;
    m_pending.push_back(m_building);
    m_building = Row{};
    m_building.offset = m_cells.size();
    m_buildingCell = 0;
    skipUnshownFields(m_building);
}

// Copies a whole row at once. Missing cells become empty and surplus ones are ignored. An identity
// of exactly RowIdBytes is kept, and any other length is replaced by a new one.
void EntryTable::appendRowCells(const QByteArrayView* cells, qsizetype count) {
    count = std::min<qsizetype>(count, StoredCells);
    const bool hasId = count > qsizetype(kRowId) && cells[kRowId].size() == RowIdBytes;
    // The size is settled first so that the memory is extended once; a given identity of the wrong
    // length must not be counted, as the new one takes its place.
    qsizetype total = hasId ? 0 : RowIdBytes;
    for (qsizetype c = 0; c < count; ++c)
        if (hasId || c != qsizetype(kRowId))
            total += cells[c].size();
    Row row;
    row.offset = m_cells.size();
    char* at = m_cells.extend(total);
    for (qsizetype c = 0; c < StoredCells; ++c) {
        if (c == qsizetype(kRowId) && !hasId) {
            fillNewRowId(at);
            at += RowIdBytes;
            row.length[kRowId] = quint32(RowIdBytes);
            continue;
        }
        const qsizetype size = c < count ? cells[c].size() : 0;
        if (size > 0)
            std::memcpy(at, cells[c].data(), std::size_t(size));
        at += size;
        row.length[std::size_t(c)] = quint32(size);
    }
    m_pending.push_back(row);
    // Marks the row as complete: endAppend truncates the memory to this offset.
    m_building.offset = m_cells.size();
}

// Records only where a row will lie; its bytes come later through appendBlock, in the same order
// and without gaps. From offset 100, rows of 30 and 20 bytes are placed at 100 and 130, and the
// next would start at 150.
void EntryTable::appendRowLengths(const QByteArrayView* cells, qsizetype count) {
    count = std::min<qsizetype>(count, StoredCells);
    // No identity to keep (a store of an earlier layout): appendBlock makes the rows with new ones.
    if (count <= qsizetype(kRowId) || cells[kRowId].size() != RowIdBytes)
        m_blockNeedsIds = true;
    Row row;
    row.offset = m_building.offset; // where the row will lie once the block is in place
    for (qsizetype c = 0; c < count; ++c)
        row.length[std::size_t(c)] = quint32(cells[c].size());
    m_building.offset += row.size();
    m_pending.push_back(row);
}

// Brings in the texts for the rows that appendRowLengths announced, and leaves the caller's buffer
// empty.
void EntryTable::appendBlock(GuardedBuffer& texts) {
    if (m_blockNeedsIds) {
        // A new identity belongs among a row's cells, which the block has no room for: the rows are copied.
        std::vector<Row> lengths;
        // Emptied first because appendRowCells puts the finished rows back into m_pending with
        // their new offsets.
        lengths.swap(m_pending);
        m_pending.reserve(lengths.size());
        // The announced offsets count from the table's memory; less the first row's offset they
        // become positions in the block.
        const qsizetype base = lengths.empty() ? 0 : lengths.front().offset;
        m_cells.reserve(m_cells.size() + texts.size() + qsizetype(lengths.size()) * RowIdBytes);
        std::array<QByteArrayView, StoredCells> cells;
        for (const Row& row : lengths) {
            const char* at = texts.data() + (row.offset - base);
            for (int c = 0; c < StoredCells; ++c) {
                cells[std::size_t(c)] = QByteArrayView(at, row.length[std::size_t(c)]);
                at += row.length[std::size_t(c)];
            }
            // Rows that brought a proper identity keep it; only the others are given one.
            appendRowCells(cells.data(), StoredCells);
        }
    } else if (m_cells.size() == 0) {
        // The offsets were laid out from 0, so they fit the block as it stands and nothing is
        // copied.
        m_cells.swap(texts); // texts now holds the table's empty room, and gives it back
    } else {
        m_cells.reserve(m_cells.size() + texts.size());
        m_cells.append(QByteArrayView(texts.data(), texts.size()));
    }
    texts.clear();
    m_blockNeedsIds = false;
    m_building = Row{};
    // Moved to the new end, or endAppend would cut the block off as a partial row.
    m_building.offset = m_cells.size();
}

// Ends the bulk load and shows its complete rows to the views in one insertion, unselected.
// Returns how many there were.
int EntryTable::endAppend() {
    m_cells.truncate(m_building.offset); // a partial row
    // Rows of a block that never came.
    while (!m_pending.empty() && m_pending.back().offset + m_pending.back().size() > m_cells.size())
        m_pending.pop_back();
    const int added = int(m_pending.size());
    if (added > 0) {
        const int first = rowCount();
        beginInsertRows(QModelIndex(), first, first + added - 1);
        // Into an empty table the list changes hands whole, which spares a copy of every record.
        if (m_rows.empty())
            m_rows.swap(m_pending);
        else
            m_rows.insert(m_rows.end(), m_pending.begin(), m_pending.end());
        m_selected.resize(m_rows.size(), false);
        endInsertRows();
    }
    m_pending = {};
    m_building = Row{};
    m_buildingCell = 0;
    return added;
}

// Adds up the bytes first so that the memory is reserved in one go. Entries with a proper identity
// keep it.
void EntryTable::appendEntries(const EntryList& entries) {
    if (entries.isEmpty())
        return;
    qsizetype bytes = 0;
    for (const Entry& entry : entries)
        for (const QByteArray& cell : entry)
            bytes += cell.size();
    beginAppend(entries.size(), bytes);
    std::array<QByteArrayView, StoredCells> cells;
    for (const Entry& entry : entries) {
        std::copy(entry.begin(), entry.end(), cells.begin());
        appendRowCells(cells.data(), StoredCells);
    }
    endAppend();
}

// Moves all rows of the other table behind this one's and leaves the other empty. The rows arrive
// unselected.
void EntryTable::appendRowsOf(EntryTable& other) {
    if (&other == this || other.m_rows.empty())
        return;
    const int first = rowCount();
    const int added = other.rowCount();
    beginInsertRows(QModelIndex(), first, first + added - 1);
    if (m_rows.empty()) {
        // Nothing to keep here: the other table's memory becomes this one's as it is.
        m_cells.swap(other.m_cells);
        m_rows.swap(other.m_rows);
        std::swap(m_waste, other.m_waste);
    } else {
        const qsizetype base = m_cells.size();
        m_cells.reserve(base + other.m_cells.size());
        // The whole block is copied, wasted stretches included, so one shift corrects all offsets:
        // with base 1000, a row at 40 lies at 1040. That is why the other table's waste is added
        // too.
        m_cells.append(QByteArrayView(other.m_cells.data(), other.m_cells.size()));
        m_rows.reserve(m_rows.size() + other.m_rows.size());
        for (Row row : other.m_rows) {
            row.offset += base;
            m_rows.push_back(row);
        }
        m_waste += other.m_waste;
    }
    m_selected.resize(m_rows.size(), false);
    endInsertRows();
    other.clearRows();
    compactIfWasteful();
}

// Whether anything was selected is asked before the flags go; the signal waits until the reset is
// over, so listeners find the finished table.
void EntryTable::clearRows() {
    const bool hadSelection = selectedCount() > 0;
    beginResetModel();
    m_rows = {};
    m_selected = {};
    m_cells.clear();
    m_waste = 0;
    endResetModel();
    if (hadSelection)
        emit selectionFlagsChanged();
}

void EntryTable::deleteSelectedRows() {
    if (selectedCount() == 0)
        return;
    // One pass that keeps the unselected rows in order; removing rows one by one would move the tail of the
    // list once per deleted row.
    beginResetModel();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_selected[i]) {
            wipeRow(m_rows[i]);
            continue;
        }
        // kept never runs ahead of i, so no record is overwritten before it is read: of rows A, B,
        // C, D with B selected, A, C, D remain.
        m_rows[kept++] = m_rows[i];
    }
    m_rows.resize(kept);
    m_selected.assign(kept, false);
    // With no rows left the whole block is waste, and it is dropped even when it is below the
    // compaction floor.
    if (m_rows.empty()) {
        m_cells.clear();
        m_waste = 0;
    }
    compactIfWasteful();
    endResetModel();
    emit selectionFlagsChanged();
}

bool EntryTable::isRowSelected(int row) const {
    if (row < 1 || row > rowCount())
        return false;
    return m_selected[std::size_t(row - 1)];
}

// Row 0 clears the whole selection, whatever the other arguments say. With exclusive the other
// rows lose their flag even when selected is false.
void EntryTable::setRowSelected(int row, bool selected, bool exclusive) {
    if (row < 0 || row > rowCount())
        return;
    int firstChanged = -1;
    int lastChanged = -1;
    auto change = [&](int i, bool state) {
        if (m_selected[std::size_t(i)] == state)
            return;
        m_selected[std::size_t(i)] = state;
        firstChanged = firstChanged < 0 ? i : std::min(firstChanged, i);
        lastChanged = std::max(lastChanged, i);
    };
    if (row == 0) {
        for (int i = 0; i < int(m_selected.size()); ++i)
            change(i, false);
    } else {
        change(row - 1, selected);
        if (exclusive) {
            for (int i = 0; i < int(m_selected.size()); ++i) {
                if (i != row - 1)
                    change(i, false);
            }
        }
    }
    // Nothing is announced when no flag changed.
    if (firstChanged < 0)
        return;
    // One range from the first to the last changed row: moving the selection from row 3 to row 8
    // announces rows 3 to 8, the unchanged ones between included.
    emit dataChanged(index(firstChanged, 0), index(lastChanged, Columns - 1), {SelectedRole});
    emit selectionFlagsChanged();
}

void EntryTable::refreshTable() {
    if (m_rows.empty())
        return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, Columns - 1));
}

int EntryTable::selectedCount() const {
    return int(std::count(m_selected.begin(), m_selected.end(), true));
}

// Copies the stored texts, so the real password is in the entry even while passwords are hidden.
Entry EntryTable::entry(int row) const {
    Entry e;
    if (row < 1 || row > rowCount())
        return e;
    const Row& r = m_rows[std::size_t(row - 1)];
    for (int c = 0; c < StoredCells; ++c)
        e[Fields::at(std::size_t(c))] = text(r, c).toByteArray();
    return e;
}

EntryList EntryTable::entries() const {
    EntryList list;
    list.reserve(rowCount());
    for (int row = 1; row <= rowCount(); ++row)
        list.append(entry(row));
    return list;
}

// order[k] is the old index, from 0, of the row that goes to place k: {2, 0, 1} puts the third row
// first. It must name each row once; only its length is checked, and an index given twice would
// leave two records on the same bytes.
void EntryTable::reorderRows(const std::vector<int>& order) {
    if (order.size() != m_rows.size())
        return;
    const bool hadSelection = selectedCount() > 0;
    beginResetModel();
    std::vector<Row> placed;
    placed.reserve(order.size());
    for (const int from : order)
        placed.push_back(m_rows[std::size_t(from)]);
    m_rows.swap(placed);
    m_selected.assign(m_rows.size(), false);
    endResetModel();
    if (hadSelection)
        emit selectionFlagsChanged();
}

// Moves the given rows to the end of another table, in order. The numbers must be in range and
// strictly ascending, which rules out duplicates too; otherwise neither table changes.
void EntryTable::takeRows(const std::vector<int>& rows, EntryTable& into) {
    if (&into == this || rows.empty())
        return;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] < 1 || rows[i] > rowCount() || (i > 0 && rows[i] <= rows[i - 1]))
            return;
    if (rows.size() == m_rows.size() && into.m_rows.empty()) {
        // Every row: the memory itself changes hands, with nothing copied.
        const bool hadSelection = selectedCount() > 0;
        into.beginInsertRows(QModelIndex(), 0, rowCount() - 1);
        beginResetModel();
        into.m_cells.swap(m_cells);
        into.m_rows.swap(m_rows);
        std::swap(into.m_waste, m_waste);
        into.m_selected.assign(into.m_rows.size(), false);
        m_rows = {};
        m_selected = {};
        m_cells.clear();
        m_waste = 0;
        endResetModel();
        into.endInsertRows();
        if (hadSelection)
            emit selectionFlagsChanged();
        return;
    }
    // Asked before the pass below, which shifts the flags as it closes the gaps.
    const bool selectionChanges = std::any_of(rows.begin(), rows.end(), [this](int r) { return isRowSelected(r); });
    const int first = into.rowCount();
    into.beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    beginResetModel();
    std::size_t next = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Because the list ascends, one position in it is enough to recognise the rows that leave,
        // without a search per row.
        if (next < rows.size() && int(i) + 1 == rows[next]) {
            ++next;
            Row moved = m_rows[i];
            // The text is copied over before the old place is wiped, and the record takes the
            // offset it got in the other table.
            moved.offset = into.m_cells.append(QByteArrayView(m_cells.data() + m_rows[i].offset, m_rows[i].size()));
            into.m_rows.push_back(moved);
            wipeRow(m_rows[i]);
            continue;
        }
        m_rows[kept] = m_rows[i];
        m_selected[kept] = m_selected[i];
        ++kept;
    }
    m_rows.resize(kept);
    m_selected.resize(kept);
    if (m_rows.empty()) {
        m_cells.clear();
        m_waste = 0;
    }
    compactIfWasteful();
    into.m_selected.resize(into.m_rows.size(), false);
    endResetModel();
    into.endInsertRows();
    if (selectionChanges)
        emit selectionFlagsChanged();
}

// Places are positions in the merged table: X and Y put at 2 and 5 among A, B, C give A, X, B, C,
// Y. With the list once given to takeRows, and an initially empty table to hold them, the rows
// return to where they were. Existing rows keep their selection.
void EntryTable::insertRowsOf(EntryTable& from, const std::vector<int>& places) {
    if (&from == this || places.empty() || places.size() != from.m_rows.size())
        return;
    const int total = rowCount() + from.rowCount();
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i] < 1 || places[i] > total || (i > 0 && places[i] <= places[i - 1]))
            return;
    beginResetModel();
    const qsizetype base = m_cells.size();
    if (m_rows.empty()) {
        m_cells.swap(from.m_cells);
        std::swap(m_waste, from.m_waste);
    } else {
        m_cells.reserve(base + from.m_cells.size());
        m_cells.append(QByteArrayView(from.m_cells.data(), from.m_cells.size()));
        m_waste += from.m_waste;
    }
    // Has to be settled before m_rows is swapped: a table that had no rows took over the other's
    // block, whose offsets already hold.
    const qsizetype shift = m_rows.empty() ? 0 : base;
    std::vector<Row> merged;
    std::vector<bool> selected;
    merged.reserve(std::size_t(total));
    selected.reserve(std::size_t(total));
    std::size_t next = 0;
    std::size_t old = 0;
    // The places are in range, ascending and as many as the incoming rows, so exactly the old rows
    // fill the other places and old stays within m_rows.
    for (int place = 1; place <= total; ++place) {
        if (next < places.size() && places[next] == place) {
            Row row = from.m_rows[next++];
            row.offset += shift;
            merged.push_back(row);
            selected.push_back(false);
        } else {
            merged.push_back(m_rows[old]);
            selected.push_back(m_selected[old]);
            ++old;
        }
    }
    m_rows.swap(merged);
    m_selected.swap(selected);
    endResetModel();
    from.clearRows();
    compactIfWasteful();
}

// Changes only what is shown, not the stored texts, so just the masked columns are announced.
void EntryTable::setPasswordsHidden(bool hidden) {
    if (hidden == m_passwordsHidden)
        return;
    m_passwordsHidden = hidden;
    if (m_rows.empty())
        return;
    for (const Field field : Fields::kShown)
        if (Fields::spec(field).masked)
            emit dataChanged(index(0, GridColumns::of(field) - 1), index(rowCount() - 1, GridColumns::of(field) - 1));
}

int EntryTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EntryTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant EntryTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row() + 1;
    const int column = index.column() + 1;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column == 1)
            return QString::number(row);
        if (column == LinkColumn)
            return linkTextShown();
        if (m_passwordsHidden && isMasked(column))
            return maskTextShown();
        return Codepage::toUnicode(storedText(row, column));
    case SelectedRole:
        return bool(m_selected[std::size_t(index.row())]);
    case MaxBytesRole:
        // The width is in bytes of the code page, not in characters.
        return GridColumns::showsField(column) ? QVariant(Fields::spec(GridColumns::fieldAt(column)).bytes)
                                               : QVariant();
    case Qt::ToolTipRole: {
        if (column != 1)
            return {};
        const QByteArrayView noted = notes(row);
        if (noted.isEmpty())
            return {};
        const qsizetype end = noted.indexOf('\n');
        // Only the first line is shown; the trim also takes off a carriage return left before the
        // line break.
        return Codepage::toUnicode(end < 0 ? noted : noted.first(end)).trimmed();
    }
    case Qt::TextAlignmentRole:
        return column == 1 || column == LinkColumn ? QVariant(int(Qt::AlignCenter)) : QVariant();
    default:
        return {};
    }
}

bool EntryTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The flags turn away the number and link columns and a hidden password, so the fieldAt below
    // is asked only about columns that show a field.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QByteArray text = Codepage::fromUnicode(value.toString());
    // Longer than its field would mean a cut at the next save; the grid's editor stops typing at the width.
    if (text.size() > Fields::spec(GridColumns::fieldAt(index.column() + 1)).bytes)
        return false;
    // A writer, when set, takes over the typed text in place of the table's own write; the edit
    // counts as accepted either way.
    if (m_typedCellWriter)
        m_typedCellWriter(index.row() + 1, index.column() + 1, text);
    else
        setCellText(index.row() + 1, index.column() + 1, text);
    return true;
}

QVariant EntryTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return columns()[std::size_t(section)].title;
    return {};
}

Qt::ItemFlags EntryTable::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Selectable so that a view can mirror the rows' flags in its own selection for accessibility; the
    // views never select on their own.
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A hidden password takes no typing: what was typed over the mask would be lost when the passwords
    // show again.
    if (m_passwordsHidden && isMasked(index.column() + 1))
        return base;
    if (columns()[std::size_t(index.column())].kind == ColumnKind::Text)
        return base | Qt::ItemIsEditable;
    return base;
}
