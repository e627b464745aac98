#pragma once

#include "notebook/RowFilter.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class EntryGrid;
class QLineEdit;
class SkinnedWindow;

// The filter as you type: a box in the window's title bar, left of its buttons. While it holds text the grid
// shows only the rows that hold it in any way the search finds one; the table itself is untouched, so a
// save, sort or undo still works on every row. Ctrl+F goes to the box, as does typing in the grid while no
// cell is current; Esc or an empty box shows every row again. The rows are searched on threads of their own,
// in a copy of the table; the newest keystroke wins and the grid changes once its answer is in.
class TableFilter : public QObject {
    Q_OBJECT
public:
    TableFilter(SkinnedWindow* window, EntryGrid* grid);
    ~TableFilter() override;

    QLineEdit* box() const { return m_box; }
    bool isFiltering() const;
    // Empties the box and shows every row at once.
    void clear();

signals:
    // The grid shows the answer to the box's text (every row for an empty box).
    void applied();

private:
    struct Job {
        std::shared_ptr<const FilterCopy> copy;
        std::shared_ptr<const SearchKeyword> keyword;
        std::shared_ptr<const std::vector<int>> among;
        QByteArray text;
        unsigned number = 0;
    };

    bool eventFilter(QObject* watched, QEvent* event) override;
    void placeBox();
    void prepareCopy();
    void textChanged();
    void start(bool mayNarrow);
    void apply(unsigned number, const QByteArray& text, std::vector<int> rows);
    void work();

    QPointer<EntryGrid> m_grid;
    QWidget* m_bar;
    QLineEdit* m_box;
    std::shared_ptr<const FilterCopy> m_copy; // null when stale
    QByteArray m_shownText;                   // the text whose answer the grid shows
    std::shared_ptr<const std::vector<int>> m_shownRows;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_job;
    bool m_stopping = false;
    std::atomic<unsigned> m_latest{0};
    std::thread m_worker;
};
