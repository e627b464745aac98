#include "desktop/EdgeAutoHider.h"

#include "desktop/EdgeAutoHide.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

EdgeAutoHider::EdgeAutoHider(QWidget* window) : QObject(window), m_window(window), m_timer(new QTimer(this)) {
    m_timer->setObjectName(u"时钟1"_s);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &EdgeAutoHider::tick);
    m_timer->start();
}

void EdgeAutoHider::tick() {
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
    const bool wanted = step.topMost == EdgeAutoHide::TopMost::On;
    Qt::WindowFlags flags = m_window->windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == wanted)
        return;
    flags.setFlag(Qt::WindowStaysOnTopHint, wanted);
    if (QWindow* handle = m_window->windowHandle()) {
        // Through the widget the change would re-create the native window and hide it, and the search
        // panel hides with it; the native window takes the flag in place instead.
        m_window->overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        m_window->setWindowFlags(flags);
    }
}
