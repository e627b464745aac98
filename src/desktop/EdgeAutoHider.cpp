#include "desktop/EdgeAutoHider.h"

#include "kit/SkinnedWindow.h"

#include "desktop/EdgeAutoHide.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

EdgeAutoHider::EdgeAutoHider(QWidget* window) : QObject(window), m_window(window), m_timer(new QTimer(this)) {
    m_timer->setObjectName(u"时钟1"_s);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &EdgeAutoHider::tick);
    m_timer->start();
}

void EdgeAutoHider::tick() {
    // A hidden window (the program is locked) stays where it is, to come back in the same place.
    if (!m_window->isVisible())
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame geometry is what move() places, so the rule sees the same rectangle it changes.
    const QRect frame = m_window->frameGeometry();
    const QPoint pointer = QCursor::pos();
    const EdgeAutoHide::Step step = EdgeAutoHide::autoHideTick({frame.x(), frame.y(), frame.width(), frame.height()},
                                                               pointer.x(), pointer.y(), screen->geometry().width());
    if (step.newLeft)
        m_window->move(*step.newLeft, frame.y());
    else if (step.newTop)
        m_window->move(frame.x(), *step.newTop);

    if (step.topMost == EdgeAutoHide::TopMost::Unchanged)
        return;
    setAlwaysOnTop(m_window, step.topMost == EdgeAutoHide::TopMost::On);
}
