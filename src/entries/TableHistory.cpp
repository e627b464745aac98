/*
 * Keeps the table's edits in a line for undo and redo, limited by number and by the memory they
 * hold. Steps before m_index are done and those from it on are undone, so undo steps back over one
 * and redo forward over one. Recording cuts off the undone end, then drops the oldest steps if a
 * limit is passed. While the texts are taken out, undo and redo do nothing until the texts return
 * or the history is cleared.
 */
#include "entries/TableHistory.h"

#include "entries/EntryTable.h"
#include "entries/TableEdit.h"

#include <QtGlobal>

#include <limits>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

struct TableHistory::Step {
    std::unique_ptr<TableEdit> edit;
    std::function<void(bool)> afterFlip;

    // The callback runs after the edit has flipped, so it sees the changed table and is told the
    // new state.
    void flip(EntryTable& table) {
        edit->flip(table);
        if (afterFlip)
            afterFlip(edit->isDone());
    }
};

TableHistory::TableHistory(EntryTable& table, QObject* parent)
    : QObject(parent), m_table(table), m_bound(defaultMemoryBound()) {}

TableHistory::~TableHistory() = default;

qsizetype TableHistory::defaultMemoryBound() {
    qint64 memory = 0;
#if defined(Q_OS_UNIX)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    // Widened before multiplying, as the product can exceed a 32-bit long. sysconf gives -1 for a
    // value it cannot tell.
    if (pages > 0 && page > 0)
        memory = qint64(pages) * page;
#elif defined(Q_OS_WIN)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (GlobalMemoryStatusEx(&status))
        memory = qint64(status.ullTotalPhys);
#endif
    // A machine that does not say: as if it had 4 GiB.
    if (memory <= 0)
        memory = qint64(4) << 30;
    // A quarter of the memory, so 16 GiB allows 4 GiB of held edits, capped at what qsizetype can
    // hold.
    return qsizetype(std::min<qint64>(memory / 4, std::numeric_limits<qsizetype>::max()));
}

// Steps already held are not dropped here; the new bound is applied at the next record.
void TableHistory::setMemoryBound(qsizetype bytes) {
    m_bound = std::max<qsizetype>(bytes, 0);
}

qsizetype TableHistory::heldBytes() const {
    qsizetype total = 0;
    for (const auto& step : m_steps)
        total += step->edit->heldBytes();
    return total;
}

// A null edit means nothing changed, so it is ignored and the steps open to redo stay.
void TableHistory::record(std::unique_ptr<TableEdit> edit, std::function<void(bool done)> afterFlip) {
    if (!edit)
        return;
    if (m_textsOut) {
        // The texts never came back (the locked table could not be restored): the old steps are void.
        clear();
    }
    // The undone steps can no longer be redone; their rows go before the new step is weighed.
    m_steps.erase(m_steps.begin() + m_index, m_steps.end());
    m_steps.push_back(std::make_unique<Step>(Step{std::move(edit), std::move(afterFlip)}));
    if (count() > Steps)
        m_steps.erase(m_steps.begin());
    m_index = count();
    dropForBound();
}

void TableHistory::dropForBound() {
    qsizetype held = heldBytes();
    if (held <= m_bound)
        return;
    // With a bound of 100 and steps of 60, 30 and 40, dropping the first leaves 70 and the loop
    // stops. A newest step larger than the bound takes the whole history with it, which newestToo
    // reports.
    std::size_t drop = 0;
    while (drop < m_steps.size() && held > m_bound)
        held -= m_steps[drop++]->edit->heldBytes();
    const bool newestToo = drop == m_steps.size();
    m_steps.erase(m_steps.begin(), m_steps.begin() + qsizetype(drop));
    m_index = count();
    if (!m_toldDropped) {
        m_toldDropped = true;
        emit stepsDropped(newestToo);
    }
}

void TableHistory::undo() {
    if (m_textsOut || !canUndo())
        return;
    // The index moves before the flip, so the step just undone is the one redo picks next.
    Step& step = *m_steps[std::size_t(--m_index)];
    step.flip(m_table);
    emit flipped(step.edit->rowToShow(m_table));
}

void TableHistory::redo() {
    if (m_textsOut || !canRedo())
        return;
    Step& step = *m_steps[std::size_t(m_index++)];
    step.flip(m_table);
    emit flipped(step.edit->rowToShow(m_table));
}

void TableHistory::clear() {
    m_steps.clear();
    m_index = 0;
    m_textsOut = false;
}

std::vector<EntryList> TableHistory::takeTexts() {
    std::vector<EntryList> texts;
    if (m_textsOut)
        return texts;
    // One list per step, undone steps included and empty where an edit holds no text, so that
    // giveTexts can match them by position.
    texts.reserve(m_steps.size());
    for (const auto& step : m_steps)
        texts.push_back(step->edit->takeTexts());
    m_textsOut = true;
    return texts;
}

void TableHistory::giveTexts(std::vector<EntryList>& texts) {
    if (!m_textsOut)
        return;
    if (texts.size() != m_steps.size()) {
        // Not this history's texts: its steps could not be undone rightly any more.
        m_steps.clear();
        m_index = 0;
    } else {
        for (std::size_t step = 0; step < m_steps.size(); ++step)
            m_steps[step]->edit->giveTexts(texts[step]);
    }
    m_textsOut = false;
}
