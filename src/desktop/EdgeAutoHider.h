#pragma once

#include <QObject>

class QTimer;
class QWidget;

// The main window's timer "时钟1": every 100 ms it applies the edge auto-hide rule to the window.
class EdgeAutoHider : public QObject {
    Q_OBJECT
public:
    explicit EdgeAutoHider(QWidget* window);
    QTimer* timer() const { return m_timer; }

public slots:
    // One firing of the timer: reads the pointer and the primary screen afresh and moves the window.
    void tick();

private:
    QWidget* m_window;
    QTimer* m_timer;
};
