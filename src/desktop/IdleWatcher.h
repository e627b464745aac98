#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class QTimer;

// Tells when no keyboard or pointer input has reached any of the program's windows for a while. It watches
// the application's events, so input to other programs does not count, and input to any window of this one
// does. One timer runs per limit, not per event: an input only notes its time.
class IdleWatcher : public QObject {
    Q_OBJECT
public:
    explicit IdleWatcher(QObject* parent = nullptr);
    ~IdleWatcher() override;

    // Zero or less: never idle. Takes effect at once, counting from now.
    void setLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds limit() const { return m_limit; }

    // While paused (the program is locked) nothing is counted and idle() is not emitted; resuming counts
    // from the moment of the resume.
    void pause();
    void resume();

signals:
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restart();
    void check();

    QTimer* m_timer;
    QElapsedTimer m_sinceInput;
    std::chrono::milliseconds m_limit{0};
    bool m_paused = false;
};
