#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

// The frame control "窗口EX1" of a kit window (see SkinnedWindow). It also draws the window's one-pixel edge
// in the bar's colour, so a borderless window stands out from a grey one behind it.
class WindowFrame : public QWidget {
    Q_OBJECT
public:
    WindowFrame(QWidget* window, const QStringList& titleButtons);
    // A window whose designed controls start higher than the usual bar takes a lower one.
    void setBarHeight(int height);
    int barHeight() const { return m_barHeight; }
    // A window that its owner closes (a docked panel) has no close button of its own.
    void removeCloseButton();
    // The window's width that shows each line of title whole beside the bar's buttons.
    int widthForTitle(const QString& title) const;
    // The bar's height that shows title whole in a window of windowWidth, a line too long for it wrapped.
    int barHeightFor(const QString& title, int windowWidth) const;
    // A window that raises its own controls puts the edge back above them afterwards.
    void raiseEdge();
    static QColor barColour();

signals:
    void titleButtonClicked(int number); // counted from 1; the close button is not numbered
    void pointerEntered();               // event 11
    void pointerLeft();                  // event 12

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRect titleArea() const;

    QWidget* m_edge;
    int m_barHeight;
    QPoint m_dragOffset;
    bool m_dragging = false;
};
