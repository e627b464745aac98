#pragma once

#include <QTableView>

class QAbstractItemModel;
class QTimer;
class FittedScrollBar;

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
    // The columns' widths together: the vertical scroll bar then takes only the room they leave beside it, no
    // wider than the style's own bar and no narrower than MinScrollBarWidth, so that columns sized to the
    // grid's width do not need a horizontal bar when the vertical one shows. 0: the style's own bar.
    void fitScrollBarBeside(int columnsWidth);
    static constexpr int MinScrollBarWidth = 6;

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
    void resizeEvent(QResizeEvent* event) override;

private:
    void endPress();
    void fitScrollBar();

    int m_lastEnteredRow = 0;
    bool m_leftHeld = false;
    QTimer* m_releaseCheck = nullptr;
    FittedScrollBar* m_verticalBar = nullptr;
    int m_columnsWidth = 0;
};
