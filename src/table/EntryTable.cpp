/*
 * Serves the entry list both as a grid counted from 1 and as a Qt model counted from 0, over two
 * parallel containers: the rows and their selected flags. Row r sits at index r - 1 in both, and
 * grid column c is field c - 2, so column 2 is field 0 and column 9 is field 7. Operations that
 * change the row count bring both containers to the same length before they end their insert or
 * reset, because views may call data() from then on. A view's edit goes through setData, which
 * checks it, to setCellText, which stores it and notifies.
 */
#include "table/EntryTable.h"

#include "platform/Codepage.h"
#include "table/FieldWidths.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Converted once and kept, since data() returns it for each link cell a view asks about.
const QString& linkTextShown() {
    static const QString text = Codepage::toUnicode(linkText());
    return text;
}

} // namespace

QByteArray linkText() {
    static const QByteArray text = cp(u"打开网址");
    return text;
}

// The position in this list is the model's column number: headerData takes the title by it, and
// flags() takes the kind, which decides whether a cell can be edited.
const std::array<EntryTable::Column, EntryTable::Columns>& EntryTable::columns() {
    static const std::array<Column, Columns> list{{
        {u"序号"_s, 50, ColumnKind::RowNumber},
        {u"账号类别"_s, 100, ColumnKind::Text},
        {u"账号"_s, 100, ColumnKind::Text},
        {u"密码"_s, 120, ColumnKind::Text},
        {u"绑定手机号"_s, 100, ColumnKind::Text},
        {u"绑定邮箱"_s, 120, ColumnKind::Text},
        {u"绑定身份证"_s, 150, ColumnKind::Text},
        {u"身份证姓名"_s, 100, ColumnKind::Text},
        {u"网址"_s, 120, ColumnKind::Text},
        {u" "_s, 70, ColumnKind::Link},
    }};
    return list;
}

EntryTable::EntryTable(QObject* parent) : QAbstractTableModel(parent) {}

QByteArray EntryTable::cellText(int row, int column) const {
    if (row < 1 || row > m_rows.size() || column < 1 || column > Columns)
        return {};
    // The two computed columns must be answered before the subtraction below: column 1 would give
    // field -1 and column 10 field 8, both outside the entry.
    if (column == 1)
        return QByteArray::number(row);
    if (column == LinkColumn)
        return linkText();
    return m_rows[row - 1][column - 2];
}

// Stores text of any length; the field width is checked in setData, not here.
void EntryTable::setCellText(int row, int column, QByteArrayView text, bool deferRedraw) {
    if (row < 1 || row > m_rows.size() || column < 2 || column > AddressColumn)
        return;
    m_rows[row - 1][column - 2] = text.toByteArray();
    if (!deferRedraw) {
        const QModelIndex cell = index(row - 1, column - 1);
        emit dataChanged(cell, cell);
    }
}

int EntryTable::appendRow() {
    const int row = int(m_rows.size());
    // Both bounds are inclusive positions after the insertion, so one row added to three is the
    // range 3 to 3.
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(Entry{});
    m_selected.push_back(false);
    endInsertRows();
    return row + 1;
}

void EntryTable::appendEntries(const EntryList& entries) {
    // An empty list would give a last row before the first, which beginInsertRows doesn't accept.
    if (entries.isEmpty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(entries.size()) - 1);
    // Into an empty table the list is shared rather than copied row by row.
    if (m_rows.isEmpty())
        m_rows = entries;
    else
        m_rows.append(entries);
    // Rows already present keep their flags; the added ones start unselected.
    m_selected.resize(m_rows.size(), false);
    endInsertRows();
}

void EntryTable::clearRows() {
    // Counted before the flags are cleared; the signal waits until after the reset, so its
    // listeners find the table already empty.
    const bool hadSelection = selectedCount() > 0;
    beginResetModel();
    m_rows.clear();
    m_selected.clear();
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
    // The next free position for a kept row, never ahead of i. With A, B, C, D and B selected, C
    // moves to 1 and D to 2, kept ends at 3, and the resize drops the leftover last row.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_selected[std::size_t(i)])
            continue;
        // Rows ahead of the first selected one are already in their place.
        if (kept != i)
            m_rows[kept] = std::move(m_rows[i]);
        ++kept;
    }
    m_rows.resize(kept);
    m_selected.assign(std::size_t(kept), false);
    endResetModel();
    emit selectionFlagsChanged();
}

bool EntryTable::isRowSelected(int row) const {
    if (row < 1 || row > m_rows.size())
        return false;
    return m_selected[std::size_t(row - 1)];
}

void EntryTable::setRowSelected(int row, bool selected, bool exclusive) {
    if (row < 0 || row > m_rows.size())
        return;
    // The span of indexes whose flag really changed, -1 while there is none. Selecting row 5
    // exclusively while row 2 is selected changes indexes 4 and 1, so one notification covers 1 to
    // 4.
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
        if (m_selected[std::size_t(row - 1)] == selected)
            return;
        change(row - 1, selected);
        if (exclusive) {
            for (int i = 0; i < int(m_selected.size()); ++i) {
                if (i != row - 1)
                    change(i, false);
            }
        }
    }
    if (firstChanged < 0)
        return;
    // Naming the role tells views that the texts are unchanged.
    emit dataChanged(index(firstChanged, 0), index(lastChanged, Columns - 1), {SelectedRole});
    emit selectionFlagsChanged();
}

void EntryTable::refreshTable() {
    // Without rows the last index would be row -1, which is not a valid index.
    if (m_rows.isEmpty())
        return;
    emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, Columns - 1));
}

int EntryTable::selectedCount() const {
    return int(std::count(m_selected.begin(), m_selected.end(), true));
}

// The reference points into the row list, so don't hold it across a call that adds, removes or
// replaces rows.
const Entry& EntryTable::entry(int row) const {
    return m_rows[row - 1];
}

EntryList EntryTable::entries() const {
    return m_rows;
}

void EntryTable::replaceRows(EntryList entries, std::vector<bool> selected) {
    beginResetModel();
    m_rows = std::move(entries);
    m_selected = std::move(selected);
    // A flag list shorter than the rows is filled up with unselected, a longer one is cut, so the
    // two lengths agree before views read them.
    m_selected.resize(std::size_t(m_rows.size()), false);
    endResetModel();
    emit selectionFlagsChanged();
}

QList<QByteArray> EntryTable::columnTexts(int column) const {
    QList<QByteArray> texts;
    if (column < 2 || column > AddressColumn)
        return texts;
    texts.reserve(m_rows.size());
    for (const Entry& row : m_rows)
        texts.append(row[std::size_t(column - 2)]);
    return texts;
}

void EntryTable::setColumnTexts(int column, const QList<QByteArray>& texts) {
    if (column < 2 || column > AddressColumn)
        return;
    const qsizetype n = std::min(texts.size(), m_rows.size());
    for (qsizetype i = 0; i < n; ++i)
        m_rows[i][std::size_t(column - 2)] = texts[i];
    if (n > 0)
        emit dataChanged(index(0, column - 1), index(int(n) - 1, column - 1));
}

// Overwrites the stored bytes, not just what is displayed; text needed later has to be taken with
// columnTexts first.
void EntryTable::fillColumn(int column, const QByteArray& text) {
    if (column < 2 || column > AddressColumn)
        return;
    for (Entry& row : m_rows)
        row[std::size_t(column - 2)] = text;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, column - 1), index(int(m_rows.size()) - 1, column - 1));
}

// A valid parent is a cell, and cells in a flat table have no children.
int EntryTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EntryTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant EntryTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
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
        // The row here counts from 0 but the column from 1: model column 3 is column 4, which is
        // field 2.
        return Codepage::toUnicode(m_rows[index.row()][column - 2]);
    case SelectedRole:
        return bool(m_selected[std::size_t(index.row())]);
    case MaxBytesRole:
        return column >= 2 && column < LinkColumn ? QVariant(FieldWidths[std::size_t(column - 2)]) : QVariant();
    case Qt::TextAlignmentRole:
        return column == 1 || column == LinkColumn ? QVariant(int(Qt::AlignCenter)) : QVariant();
    default:
        return {};
    }
}

bool EntryTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The editable flag is set for Text columns alone, so past this check the column is 1 to 8 and
    // the width lookup below stays within the fields.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // Converted before the check because widths count code-page bytes, not characters.
    const QByteArray text = Codepage::fromUnicode(value.toString());
    // Longer than its field would mean a cut at the next save; the grid's editor stops typing at the width.
    if (text.size() > FieldWidths[std::size_t(index.column() - 1)])
        return false;
    // Also emits the dataChanged that a successful setData owes its views.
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
    // Qt::ItemIsSelectable is left out, so Qt's own selection doesn't take these cells; a row's
    // selection is the flag served under SelectedRole.
    const Qt::ItemFlags base = Qt::ItemIsEnabled;
    if (columns()[std::size_t(index.column())].kind == ColumnKind::Text)
        return base | Qt::ItemIsEditable;
    return base;
}
