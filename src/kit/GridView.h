#pragma once

#include <QTableView>

class QAbstractItemModel;
class QTimer;

// The kit's grid ("超级列表框EX1") over a table model: a row height of 30, no selection of the view's own (a
// model keeps its rows' selected flags, and whoever sets the grid's delegate shows them), typing in place in
// the editable cells. The pointer gestures arrive as the kit's grid events, rows and columns counted from 1
// (0: not on a row). On a proxy model the rows are those of the model under it, whichever the view shows.
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QAbstractItemModel* model, QWidget* parent = nullptr);
    void ensureRowVisible(int row);      // nothing for a row the view does not show
    int rowAt(QPoint viewportPos) const; // from 1; 0 when off the rows
    // The model's row (from 1; 0 for none) that view row (from 0) shows, and the view row (-1: not shown) of a
    // model row.
    int modelRow(int viewRow) const;
    int viewRow(int row) const;
    // Writes the text of a cell being typed into its cell and closes the editor; nothing when none is open.
    void commitEdit();

signals:
    // ensureRowVisible was asked for a row of the model that the view does not show.
    void unshownRowWanted(int row);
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

    int m_lastEnteredRow = 0;
    bool m_leftHeld = false;
    QTimer* m_releaseCheck = nullptr;
};
