#pragma once

#include <QStringList>
#include <QWidget>

// The frame control "窗口EX1" of a kit window (see SkinnedWindow).
class WindowFrame : public QWidget {
    Q_OBJECT
public:
    WindowFrame(QWidget* window, const QStringList& titleButtons);
    // A window whose designed controls start higher than the usual bar takes a lower one.
    void setBarHeight(int height);
    int barHeight() const { return m_barHeight; }
    // A window that its owner closes (a docked panel) has no close button of its own.
    void removeCloseButton();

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
    int m_barHeight;
    QPoint m_dragOffset;
    bool m_dragging = false;
};
