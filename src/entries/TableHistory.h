#pragma once

#include "entries/Entry.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class EntryTable;
class TableEdit;

// The undo history of one entry table: the table's changes as steps, the newest Steps of them kept, and no
// more of them than the memory bound lets it hold (the oldest go first). It never touches a store; a step that
// goes wipes the texts it held.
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
    bool canUndo() const { return m_index > 0; }
    bool canRedo() const { return m_index < count(); }
    // Each does nothing when there is no step to undo or redo.
    void undo();
    void redo();
    int count() const { return int(m_steps.size()); }
    int index() const { return m_index; }
    // Every step and the texts it held go.
    void clear();

    // The most memory the steps may hold outside the table, in bytes; a quarter of the machine's memory unless
    // set. A smaller bound takes effect at the next step recorded.
    qsizetype memoryBound() const { return m_bound; }
    void setMemoryBound(qsizetype bytes);
    static qsizetype defaultMemoryBound();
    // What the steps hold now.
    qsizetype heldBytes() const;

    // For a lock: the texts every step holds outside the table, one list per step, taken out of the steps; and
    // given back, to a history with the same steps, as they were taken. Steps without their texts are not
    // undone or redone until then; a change recorded before that drops them.
    std::vector<EntryList> takeTexts();
    void giveTexts(std::vector<EntryList>& texts);

signals:
    // A step was undone or redone; row (from 1) is where it happened, 0 for no row in particular.
    void flipped(int row);
    // Steps went for the memory bound, told once in the history's life: the oldest ones, or (newestToo) the
    // change just recorded as well, which was too large to keep at all.
    void stepsDropped(bool newestToo);

private:
    struct Step;
    void dropForBound();

    EntryTable& m_table;
    std::vector<std::unique_ptr<Step>> m_steps; // oldest first
    int m_index = 0;                            // the steps before it are done, the rest undone
    qsizetype m_bound;
    bool m_textsOut = false;
    bool m_toldDropped = false;
};
