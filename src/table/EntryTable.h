#pragma once

#include "table/Entry.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>

#include <vector>

// The ten-column grid of the main window: column 1 the row number, 2 to 9 the entry, 10 the link text.
// Rows and columns of the grid operations count from 1, as the window kit's do; the Qt model interface
// counts from 0 as usual. Cells hold code-page bytes; the model converts only what a view shows or edits.
// Column 1 always equals the row's position and column 10 always holds LinkText, so neither is stored.
class EntryTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class ColumnKind { RowNumber, Text, Link };
    struct Column {
        QString title;
        int width;
        ColumnKind kind;
    };
    static constexpr int Columns = 10;
    static constexpr int PasswordColumn = 4;
    static constexpr int AddressColumn = 9;
    static constexpr int LinkColumn = 10;
    static const std::array<Column, Columns>& columns();
    // Role whose value is true for a row whose selected flag is set.
    static constexpr int SelectedRole = Qt::UserRole + 1;
    // Role whose value is the most code-page bytes a text cell's field keeps (none for other columns).
    static constexpr int MaxBytesRole = Qt::UserRole + 2;

    explicit EntryTable(QObject* parent = nullptr);

    // Grid operations.
    QByteArray cellText(int row, int column) const; // empty outside the rows
    // No effect outside the rows, on column 1 or on column 10. With deferRedraw no view hears of it until
    // refreshTable.
    void setCellText(int row, int column, QByteArrayView text, bool deferRedraw = false);
    int appendRow();                              // the new row's number
    void appendEntries(const EntryList& entries); // one model notification for all rows
    void clearRows();
    void deleteSelectedRows();
    bool isRowSelected(int row) const; // false outside the rows
    // A row already in that state is left alone and nothing else changes; otherwise the row takes the state
    // and, when exclusive, every other row is deselected. Row 0 deselects every row.
    void setRowSelected(int row, bool selected, bool exclusive);
    void refreshTable(); // repaints every view once
    int selectedCount() const;

    const Entry& entry(int row) const; // row from 1; the row must exist
    EntryList entries() const;
    // Replaces every row at once, e.g. after a sort; the rows' selected flags go with them.
    void replaceRows(EntryList entries, std::vector<bool> selected);
    const std::vector<bool>& selectedFlags() const { return m_selected; }

    // Whole-column access for the bulk rules (masking): texts of a typed column, top to bottom; writing gives
    // texts[i] to row i + 1 for as many rows as both have, and notifies views once.
    QList<QByteArray> columnTexts(int column) const;
    void setColumnTexts(int column, const QList<QByteArray>& texts);
    void fillColumn(int column, const QByteArray& text);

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
    EntryList m_rows;
    std::vector<bool> m_selected;
};

// The texts the table shows in place of hidden passwords and in the link column.
inline const QByteArray MaskText = QByteArrayLiteral("***********");
QByteArray linkText(); // "打开网址" in the code page
