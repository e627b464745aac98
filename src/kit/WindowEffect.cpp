#include "kit/WindowEffect.h"

#include "BuildSettings.h"

#include <QEventLoop>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

int& duration() {
    static int ms = BuildSettings::windowEffectMs;
    return ms;
}

// A window that is not shown yet is opening: it appears during the effect. A shown one is closing: it fades
// away, and its look comes back a moment later in case it stays (a close that was refused, a hide).
void animate(QWidget* window, int effect, int ms) {
    const bool opening = !window->isVisible();
    const QPoint home = window->pos();
    const double startOpacity = opening ? 0.0 : window->windowOpacity();
    const double endOpacity = opening ? 1.0 : 0.0;

    auto* group = new QParallelAnimationGroup;
    auto* fade = new QPropertyAnimation(window, "windowOpacity", group);
    fade->setDuration(ms);
    fade->setStartValue(startOpacity);
    fade->setEndValue(endOpacity);
    fade->setEasingCurve(opening ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    group->addAnimation(fade);

    // 4 only fades; 5 slides down into place (and up when closing); 6 rises into place (and sinks).
    const int shift = effect == 5 ? -24 : effect == 6 ? 24 : 0;
    if (shift != 0) {
        auto* slide = new QPropertyAnimation(window, "pos", group);
        slide->setDuration(ms);
        slide->setStartValue(opening ? home + QPoint(0, shift) : home);
        slide->setEndValue(opening ? home : home + QPoint(0, shift));
        slide->setEasingCurve(fade->easingCurve());
        group->addAnimation(slide);
    }

    if (opening) {
        window->setWindowOpacity(0.0);
        if (shift != 0)
            window->move(home + QPoint(0, shift));
        window->show();
    }

    QPointer<QWidget> guard(window);
    QPointer<QAbstractAnimation> running(group);
    QEventLoop loop;
    QObject::connect(group, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    group->start(QAbstractAnimation::DeleteWhenStopped);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (running && running->state() != QAbstractAnimation::Stopped)
        running->stop();
    if (!guard)
        return;

    if (opening) {
        window->setWindowOpacity(1.0);
        window->move(home);
    } else {
        QTimer::singleShot(300, window, [guard, home] {
            if (!guard)
                return;
            guard->move(home);
            guard->setWindowOpacity(1.0);
        });
    }
}

} // namespace

void playWindowEffect(QWidget* window, int effect) {
    if (!window || (effect != 4 && effect != 5 && effect != 6))
        return;
    const int ms = duration();
    if (ms <= 0) {
        if (!window->isVisible())
            window->show();
        return;
    }
    animate(window, effect, ms);
}

int setWindowEffectDuration(int milliseconds) {
    return std::exchange(duration(), milliseconds);
}
