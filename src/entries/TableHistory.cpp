#include "entries/TableHistory.h"

#include "entries/EntryTable.h"
#include "entries/TableEdit.h"

#include <QUndoCommand>

namespace {

class Step : public QUndoCommand {
public:
    Step(EntryTable& table, std::unique_ptr<TableEdit> edit, std::function<void(bool)> afterFlip)
        : m_table(table), m_edit(std::move(edit)), m_afterFlip(std::move(afterFlip)) {}

    // The edit did its change when it was made; the stack's first redo, at the push, has nothing left to do.
    void redo() override {
        if (m_pushed)
            flip();
        m_pushed = true;
    }
    void undo() override { flip(); }
    TableEdit& edit() const { return *m_edit; }

private:
    void flip() {
        m_edit->flip(m_table);
        if (m_afterFlip)
            m_afterFlip(m_edit->isDone());
    }

    EntryTable& m_table;
    std::unique_ptr<TableEdit> m_edit;
    std::function<void(bool)> m_afterFlip;
    bool m_pushed = false;
};

} // namespace

TableHistory::TableHistory(EntryTable& table, QObject* parent) : QObject(parent), m_table(table) {
    m_stack.setUndoLimit(Steps);
}

TableHistory::~TableHistory() = default;

TableEdit* TableHistory::edit(int step) const {
    // The stack hands its commands out read-only; they are this history's own steps.
    const auto* command = static_cast<const Step*>(m_stack.command(step));
    return command ? &command->edit() : nullptr;
}

void TableHistory::record(std::unique_ptr<TableEdit> edit, std::function<void(bool done)> afterFlip) {
    if (!edit)
        return;
    if (m_textsOut) {
        // The texts never came back (the locked table could not be restored): the old steps are void.
        clear();
    }
    m_stack.push(new Step(m_table, std::move(edit), std::move(afterFlip)));
}

void TableHistory::undo() {
    if (m_textsOut || !m_stack.canUndo())
        return;
    const int step = m_stack.index() - 1;
    m_stack.undo();
    emit flipped(edit(step)->rowToShow(m_table));
}

void TableHistory::redo() {
    if (m_textsOut || !m_stack.canRedo())
        return;
    const int step = m_stack.index();
    m_stack.redo();
    emit flipped(edit(step)->rowToShow(m_table));
}

void TableHistory::clear() {
    m_stack.clear();
    m_textsOut = false;
}

std::vector<EntryList> TableHistory::takeTexts() {
    std::vector<EntryList> texts;
    if (m_textsOut)
        return texts;
    texts.reserve(std::size_t(m_stack.count()));
    for (int step = 0; step < m_stack.count(); ++step)
        texts.push_back(edit(step)->takeTexts());
    m_textsOut = true;
    return texts;
}

void TableHistory::giveTexts(std::vector<EntryList>& texts) {
    if (!m_textsOut)
        return;
    if (texts.size() != std::size_t(m_stack.count())) {
        // Not this history's texts: its steps could not be undone rightly any more.
        m_stack.clear();
    } else {
        for (int step = 0; step < m_stack.count(); ++step)
            edit(step)->giveTexts(texts[std::size_t(step)]);
    }
    m_textsOut = false;
}
