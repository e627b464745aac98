#pragma once

#include "entries/Entry.h"
#include "entries/EntryTable.h"
#include "vault/SecretBytes.h"

#include <QByteArrayView>

#include <memory>
#include <vector>

// One change of the entry table that can be taken back and made again. An edit is made as the change is done
// (it does it), and each flip then undoes or redoes it. Whole rows move as the table's own row records, with
// everything the table keeps of a row; what an edit holds outside the table lies in guarded memory and is
// wiped when the edit goes. An edit stays right only while the table changes by its edits alone.
class TableEdit {
public:
    virtual ~TableEdit() = default;
    TableEdit(const TableEdit&) = delete;
    TableEdit& operator=(const TableEdit&) = delete;

    // Undoes the change when it is done, does it again when it is undone.
    void flip(EntryTable& table);
    bool isDone() const { return m_done; }
    // A row (from 1) to bring into view after a flip; 0 for none.
    virtual int rowToShow(const EntryTable& table) const = 0;
    // The memory the edit holds outside the table, in bytes.
    virtual qsizetype heldBytes() const = 0;

    // For a lock: the texts the edit holds outside the table, taken out of it (it holds none afterwards), and
    // given back as they were taken. An edit without its texts must not be flipped.
    virtual EntryList takeTexts() = 0;
    virtual void giveTexts(EntryList& texts) = 0;

protected:
    TableEdit() = default;
    virtual void undo(EntryTable& table) = 0;
    virtual void redo(EntryTable& table) = 0;

private:
    bool m_done = true;
};

// Rows out of the table (a delete, a clear) or into it (a read, an import, a new row), put back at their places
// or taken out again.
class RowsEdit : public TableEdit {
public:
    // Takes the rows (from 1, ascending) out of the table; nothing when the list is empty or does not fit.
    static std::unique_ptr<RowsEdit> remove(EntryTable& table, std::vector<int> rows);
    // Rows first to the last one, already in the table; nothing when there are none.
    static std::unique_ptr<RowsEdit> added(const EntryTable& table, int first);

    int rowToShow(const EntryTable& table) const override;
    qsizetype heldBytes() const override;
    EntryList takeTexts() override;
    void giveTexts(EntryList& texts) override;

protected:
    void undo(EntryTable& table) override;
    void redo(EntryTable& table) override;

private:
    RowsEdit(std::vector<int> rows, bool removal) : m_rows(std::move(rows)), m_removal(removal) {}
    void takeOut(EntryTable& table);
    void putBack(EntryTable& table);

    std::vector<int> m_rows; // the rows' places while they are in the table
    bool m_removal;
    EntryTable m_held; // the rows while they are out of the table
};

// One cell's text replaced (typed, or a generated password put in).
class CellEdit : public TableEdit {
public:
    // Puts the text into the cell (a data column, 2 to 9); nothing when the cell is outside the table or
    // already holds that text.
    static std::unique_ptr<CellEdit> set(EntryTable& table, int row, int column, QByteArrayView text);

    int rowToShow(const EntryTable&) const override { return m_row; }
    qsizetype heldBytes() const override { return qsizetype(m_other.size()); }
    EntryList takeTexts() override;
    void giveTexts(EntryList& texts) override;

protected:
    void undo(EntryTable& table) override { swap(table); }
    void redo(EntryTable& table) override { swap(table); }

private:
    CellEdit(int row, int column) : m_row(row), m_column(column) {}
    void swap(EntryTable& table);

    int m_row;
    int m_column;
    SecretBytes m_other; // the text the cell does not hold now
};

// The rows put in a new order (a sort).
class OrderEdit : public TableEdit {
public:
    // Reorders the table as EntryTable::reorderRows does; nothing when order does not name every row once.
    static std::unique_ptr<OrderEdit> reorder(EntryTable& table, std::vector<int> order);

    int rowToShow(const EntryTable&) const override { return 0; }
    qsizetype heldBytes() const override { return qsizetype(m_next.capacity() * sizeof(int)); }
    EntryList takeTexts() override { return {}; }
    void giveTexts(EntryList&) override {}

protected:
    void undo(EntryTable& table) override { apply(table); }
    void redo(EntryTable& table) override { apply(table); }

private:
    explicit OrderEdit(std::vector<int> order) : m_next(std::move(order)) {}
    void apply(EntryTable& table);

    std::vector<int> m_next; // the order the next flip puts the rows in
};

// Every row of the table replaced by other rows at once (a merge with the store on disk).
class ReplaceEdit : public TableEdit {
public:
    // Moves the table's rows out and the rows of with in (with ends empty); nothing when with holds the same
    // rows as the table, in its order and with their notes and identities (with is then left as it was).
    static std::unique_ptr<ReplaceEdit> replace(EntryTable& table, EntryTable& with);

    int rowToShow(const EntryTable& table) const override { return table.rowCount() > 0 ? 1 : 0; }
    qsizetype heldBytes() const override { return m_other.heldBytes(); }
    EntryList takeTexts() override;
    void giveTexts(EntryList& texts) override;

protected:
    void undo(EntryTable& table) override { swap(table); }
    void redo(EntryTable& table) override { swap(table); }

private:
    ReplaceEdit() = default;
    void swap(EntryTable& table);

    EntryTable m_other; // the rows the table does not hold now
};
