/*
 * Emits idle() after a set time without input, using an application-wide event filter and a
 * single-shot timer. The filter only resets a clock; when the timer fires, check() compares that
 * clock with the limit and either emits or waits for the remainder. Nothing runs until setLimit()
 * gives a positive limit.
 */
#include "desktop/IdleWatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::InputMethod:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

} // namespace

IdleWatcher::IdleWatcher(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &IdleWatcher::check);
    m_sinceInput.start();
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

IdleWatcher::~IdleWatcher() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void IdleWatcher::setLimit(std::chrono::milliseconds limit) {
    m_limit = limit;
    restart();
}

void IdleWatcher::pause() {
    m_paused = true;
    m_timer->stop();
}

void IdleWatcher::resume() {
    m_paused = false;
    restart();
}

void IdleWatcher::restart() {
    // The clock restarts even while paused or without a limit; only the timer depends on those.
    m_sinceInput.restart();
    m_timer->stop();
    if (!m_paused && m_limit.count() > 0)
        m_timer->start(m_limit);
}

void IdleWatcher::check() {
    if (m_paused || m_limit.count() <= 0)
        return;
    const std::chrono::milliseconds quiet{m_sinceInput.elapsed()};
    // With a limit of 600 s and the last input at 240 s, the timer fires at 600 s, sees 360 s of
    // quiet and waits 240 s more. A coarse timer that fires early is caught here too.
    if (quiet < m_limit) {
        // Input came meanwhile: wait for the rest of the limit from that input.
        m_timer->start(m_limit - quiet);
        return;
    }
    // The timer is not started again here, so idle() comes once until setLimit() or resume()
    // restarts the count.
    emit idle();
}

bool IdleWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (isInput(event->type()))
        m_sinceInput.restart();
    return QObject::eventFilter(watched, event);
}
