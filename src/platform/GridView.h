#pragma once

#include <QTableView>

class EntryTable;
class QTimer;

// The kit's grid ("超级列表框EX1") over an EntryTable: column widths and kinds from the table, a row height of
// 30, selection shown from the rows' own selected flags, typing in place in the text columns. The pointer
// gestures arrive as the kit's grid events, rows and columns counted from 1 (0: not on a row).
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(EntryTable* table, QWidget* parent = nullptr);
    EntryTable* table() const { return m_table; }
    void ensureRowVisible(int row);
    int rowAt(QPoint viewportPos) const; // from 1; 0 when off the rows

signals:
    void rowPressed(int row);
    void rowEntered(int row);
    void buttonReleased();
    void cellClicked(int row, int column);
    void cellDoubleClicked(int row, int column);
    void rowRightClicked(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void endPress();

    EntryTable* m_table;
    int m_lastEnteredRow = 0;
    bool m_leftHeld = false;
    QTimer* m_releaseCheck = nullptr;
};
