#pragma once

#include "entries/Entry.h"
#include "entries/Fields.h"
#include "vault/GuardedBuffer.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>

#include <array>
#include <functional>
#include <vector>

// Where the grid shows the fields: column 1 the row number, then the schema's shown fields in its order (columns
// 2 to 9), then the link text. The one mapping between grid columns and fields.
namespace GridColumns {
inline constexpr int kFirstField = 2;
inline constexpr int kLastField = kFirstField + int(Fields::kShownCount) - 1;
constexpr bool showsField(int column) {
    return column >= kFirstField && column <= kLastField;
}
// Only for a column that shows a field.
constexpr Field fieldAt(int column) {
    return Fields::kShown[std::size_t(column - kFirstField)];
}
// 0 for a field the grid does not show.
constexpr int of(Field field) {
    for (std::size_t k = 0; k < Fields::kShown.size(); ++k)
        if (Fields::kShown[k] == field)
            return kFirstField + int(k);
    return 0;
}
} // namespace GridColumns

// The grid of the main window: column 1 the row number, 2 to 9 the entry's shown fields, 10 the link text.
// Rows and columns of the grid operations count from 1, as the window kit's do; the Qt model interface
// counts from 0 as usual. Cells hold code-page bytes; the model converts only what a view shows or edits.
// Column 1 always equals the row's position and column 10 always holds LinkText, so neither is stored. Beside
// its eight shown texts every row holds two the grid never shows as columns: its notes (a tooltip on its
// number cell names their first line) and its identity, sixteen random bytes it gets when it is made (typed,
// read, imported) unless it comes with one. All the texts of every row share one block of guarded memory,
// wiped when rows are let go, so whatever moves a row (sort, lock, delete and put back) moves all of it.
class EntryTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class ColumnKind { RowNumber, Text, Link };
    struct Column {
        QString title;
        int width;
        ColumnKind kind;
    };
    static constexpr int DataColumns = int(Fields::kShownCount); // columns 2 to 9
    static constexpr int Columns = DataColumns + 2;
    // What a row holds: a text per field of the schema.
    static constexpr int StoredCells = int(Fields::kCount);
    static constexpr int PasswordColumn = GridColumns::of(Field::Password);
    static constexpr int AddressColumn = GridColumns::of(Field::Address);
    static constexpr int LinkColumn = Columns;
    static const std::array<Column, Columns>& columns();
    // Role whose value is true for a row whose selected flag is set.
    static constexpr int SelectedRole = Qt::UserRole + 1;
    // Role whose value is the most code-page bytes a text cell's field keeps (none for other columns).
    static constexpr int MaxBytesRole = Qt::UserRole + 2;

    explicit EntryTable(QObject* parent = nullptr);
    ~EntryTable() override;

    // Grid operations.
    // What the cell shows: MaskText in column 4 while passwords are hidden; empty outside the rows.
    QByteArray cellText(int row, int column) const;
    // No effect outside the rows, on column 1 or on column 10. Column 4 takes the real password, shown or not.
    // With deferRedraw no view hears of it until refreshTable.
    void setCellText(int row, int column, QByteArrayView text, bool deferRedraw = false);
    int appendRow();                              // the new row's number
    void appendEntries(const EntryList& entries); // one model notification for all rows
    void clearRows();
    void deleteSelectedRows();
    bool isRowSelected(int row) const; // false outside the rows
    // The row takes the state; when exclusive, every other row is deselected, so an exclusive selection
    // leaves exactly that row selected. Row 0 deselects every row.
    void setRowSelected(int row, bool selected, bool exclusive);
    void refreshTable(); // repaints every view once
    int selectedCount() const;
    const std::vector<bool>& selectedFlags() const { return m_selected; }

    // Views of a data cell (columns 2 to 9) in the table's own memory, valid until the table next changes;
    // empty outside the rows and the data columns. shownText is what the grid shows, storedText what the row
    // holds (the real password while passwords are hidden).
    QByteArrayView shownText(int row, int column) const;
    QByteArrayView storedText(int row, int column) const;
    // What the row holds in a field, shown or not; empty outside the rows.
    QByteArrayView storedText(int row, Field field) const;
    // No effect outside the rows. Views hear of it as a change of the field's cell, or for the notes of the
    // row's number cell (its tooltip).
    void setStoredText(int row, Field field, QByteArrayView text);
    // The stored texts of the fields first to last (in schema order) of a row, back to back with nothing
    // between them (a row's texts lie together in that order), for byte searches that then check what they
    // find; empty outside the rows.
    QByteArrayView storedCells(int row, Field first, Field last) const;
    // What the grid shows in columns 2 to 9 of a row, cells[0] for column 2; all empty outside the rows.
    void shownCells(int row, std::array<QByteArrayView, DataColumns>& cells) const;
    // What the row holds, a text per field in schema order (the real password); all empty outside the rows.
    void storedRowCells(int row, std::array<QByteArrayView, StoredCells>& cells) const;
    // The bytes of every row's texts together.
    qsizetype storedBytes() const { return m_cells.size() - m_waste; }
    // The memory the rows take: their texts' block as reserved, and the rows' records.
    qsizetype heldBytes() const;

    // The row's notes and its identity (RowIdBytes bytes), in the table's memory like storedText; empty
    // outside the rows.
    QByteArrayView notes(int row) const;
    QByteArrayView rowId(int row) const;
    // No effect outside the rows. Views hear of it as a change of the row's number cell (its tooltip).
    void setNotes(int row, QByteArrayView text);

    // Copies of whole rows (notes and identity included), with the real passwords.
    Entry entry(int row) const; // row from 1; an empty entry outside the rows
    EntryList entries() const;

    // Bulk filling, for readers that hand over one cell at a time: the texts go straight into the table's
    // memory, a cell per shown field to a row in column order (each row then gets empty notes and a new
    // identity), and
    // views hear of the new rows once, at endAppend. A partial last row is dropped. rows and bytes reserve
    // room for what is coming (0 when unknown).
    void beginAppend(qsizetype rows, qsizetype bytes);
    void appendToCell(QByteArrayView text); // more bytes of the current cell
    void endCell();                         // the current cell is complete
    // A whole row at once, a text per field in schema order; missing cells are empty, and a row whose
    // identity is missing or not RowIdBytes long gets a new one. Only between two rows.
    void appendRowCells(const QByteArrayView* cells, qsizetype count);
    // Rows whose texts a reader has already put back to back in a block of its own, row after row: the row's
    // cells take cells[0..count) bytes, as appendRowCells takes them (missing cells are empty). appendBlock
    // then hands over the block: an empty table takes it as its own memory, without a copy; any other copies
    // it, and so does one where a row lacks its identity, which then gets a new one. Not mixed with the other
    // bulk calls in one append.
    void appendRowLengths(const QByteArrayView* cells, qsizetype count);
    void appendBlock(GuardedBuffer& texts);
    int endAppend(); // the number of rows added

    // Moves every row of other to the end of this table, in one notification; other ends empty. For rows
    // built away from the views, on another thread, and taken in on the views' own.
    void appendRowsOf(EntryTable& other);

    // Puts the rows in a new order: row k + 1 becomes the row that was row order[k] + 1. order must name
    // every row once. Every row ends unselected.
    void reorderRows(const std::vector<int>& order);

    // Moves the rows (from 1, ascending, each once) to the end of into, a table apart, with everything this table
    // keeps of each row; their memory here is wiped. The other rows close up and keep their selected flags. A
    // list that is not ascending or names a row outside the table moves nothing.
    void takeRows(const std::vector<int>& rows, EntryTable& into);
    // The opposite: every row of from, in its order, comes in at the places named (from 1, ascending, one per
    // row of from: the row's number once all are in), unselected; from ends empty. Places that do not fit
    // the tables take nothing in.
    void insertRowsOf(EntryTable& from, const std::vector<int>& places);

    // Where the views' typing goes: straight into the cell, or, once a writer is set, to the writer (an undo
    // history that makes each typed cell a step), which is handed the cell's new text.
    using TypedCellWriter = std::function<void(int row, int column, QByteArrayView text)>;
    void setTypedCellWriter(TypedCellWriter writer) { m_typedCellWriter = std::move(writer); }

    // While hidden, column 4 shows MaskText and takes no typing; the real passwords stay in the rows.
    bool passwordsHidden() const { return m_passwordsHidden; }
    void setPasswordsHidden(bool hidden);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void selectionFlagsChanged();

private:
    // A row's texts lie one after the other in m_cells, from offset on, in schema order.
    struct Row {
        qsizetype offset = 0;
        std::array<quint32, StoredCells> length{};
        qsizetype size() const;
        qsizetype cellOffset(int cell) const; // where the text of field cell starts
    };

    QByteArrayView text(const Row& row, int cell) const;
    void setStoredCell(int row, int cell, QByteArrayView text); // no notification
    void appendNewRowId(Row& row);                              // at the end of m_cells, which row ends at
    void skipUnshownFields(Row& row); // the fields before the next shown one (m_buildingCell): empty, or a new id
    void wipeRow(const Row& row);
    void compactIfWasteful();

    GuardedBuffer m_cells;
    std::vector<Row> m_rows;
    std::vector<bool> m_selected;
    qsizetype m_waste = 0; // bytes of m_cells no row refers to any more (wiped)
    bool m_passwordsHidden = false;
    TypedCellWriter m_typedCellWriter;

    // Rows under construction between beginAppend and endAppend.
    std::vector<Row> m_pending;
    Row m_building;
    int m_buildingCell = 0;
    bool m_blockNeedsIds = false; // a row of the coming block has no identity of its own
};

// Writes a new row identity (RowIdBytes random bytes) at at, as the table gives a row that comes without one; for
// readers that build rows in a block of their own.
void fillNewRowId(char* at);

// The texts the table shows in place of hidden passwords and in the link column.
inline const QByteArray MaskText = QByteArrayLiteral("***********");
QByteArray linkText(); // "打开网址" in the code page
