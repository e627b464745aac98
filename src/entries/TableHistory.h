#pragma once

#include "entries/Entry.h"

#include <QObject>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <vector>

class EntryTable;
class TableEdit;

// The undo history of one entry table: the table's changes as steps on Qt's undo stack, the newest Steps of
// them kept. It never touches a store; a step that goes wipes the texts it held.
class TableHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int Steps = 100;

    explicit TableHistory(EntryTable& table, QObject* parent = nullptr);
    ~TableHistory() override;

    // Keeps a change just made (the edit did it) as the newest step; the steps undone before it go. afterFlip,
    // when given, is told after each undo (false) and redo (true) of it. A null edit (nothing changed) keeps
    // nothing.
    void record(std::unique_ptr<TableEdit> edit, std::function<void(bool done)> afterFlip = {});
    bool canUndo() const { return m_stack.canUndo(); }
    bool canRedo() const { return m_stack.canRedo(); }
    // Each does nothing when there is no step to undo or redo.
    void undo();
    void redo();
    int count() const { return m_stack.count(); }
    int index() const { return m_stack.index(); }
    // Every step and the texts it held go.
    void clear();

    // For a lock: the texts every step holds outside the table, one list per step, taken out of the steps; and
    // given back, to a history with the same steps, as they were taken. Steps without their texts are not
    // undone or redone until then; a change recorded before that drops them.
    std::vector<EntryList> takeTexts();
    void giveTexts(std::vector<EntryList>& texts);

signals:
    // A step was undone or redone; row (from 1) is where it happened, 0 for no row in particular.
    void flipped(int row);

private:
    TableEdit* edit(int step) const;

    EntryTable& m_table;
    QUndoStack m_stack;
    bool m_textsOut = false;
};
