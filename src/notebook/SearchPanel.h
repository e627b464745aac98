#pragma once

#include "kit/SkinnedWindow.h"
#include "notebook/TableSearch.h"

#include <QPointer>

class EntryGrid;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The small search window docked at the main window's right edge; it follows the main window by watching
// its events, and is destroyed with it.
class SearchPanel : public SkinnedWindow {
    Q_OBJECT
public:
    SearchPanel(QWidget* mainWindow, EntryGrid* grid);

    const TableSearch& searchState() const { return m_search; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void runSearch();
    void showStep(TableSearch::Step step);
    void resetLabels();
    void place(const QRect& rect);
    QRect mainRect() const;
    void expand();
    void collapse();
    void collapseUnlessFocused();

    QPointer<QWidget> m_mainWindow;
    QPointer<EntryGrid> m_grid;
    TableSearch m_search;
    QLineEdit* m_keyword;
    QLabel* m_count;
    QLabel* m_position;
    QLabel* m_strip;
    QTimer* m_timer;
};
