#pragma once

#include <QObject>
#include <QString>

#ifndef Q_OS_WIN
#include <QDBusConnection>
#endif

// Tells when the desktop session's screen locks. On Linux it listens on D-Bus, where there is a bus: the
// screen savers' ActiveChanged(true) on the session bus, and logind's Lock of this program's own session on
// the system bus. On Windows it takes the session-lock notification of the window system. Without any of
// these it simply never signals.
class ScreenLockListener : public QObject {
    Q_OBJECT
public:
    explicit ScreenLockListener(QObject* parent = nullptr);
#ifndef Q_OS_WIN
    // The given buses instead of the desktop's own, e.g. a private bus.
    ScreenLockListener(const QDBusConnection& sessionBus, const QDBusConnection& systemBus, QObject* parent = nullptr);
#endif
    ~ScreenLockListener() override;

    // Whether any source of the signal could be reached.
    bool isListening() const {
        return m_listening;
    }

signals:
    void screenLocked();

#ifndef Q_OS_WIN
private slots:
    void screenSaverActiveChanged(bool active);
    void sessionLocked();
#endif

private:
#ifndef Q_OS_WIN
    void listen(QDBusConnection sessionBus, QDBusConnection systemBus);
    void listenToSession(QDBusConnection systemBus, const QString& sessionPath);
#else
    class NativeFilter;
    NativeFilter* m_filter = nullptr;
#endif
    bool m_listening = false;
};
