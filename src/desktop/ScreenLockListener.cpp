#include "desktop/ScreenLockListener.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

#ifndef Q_OS_WIN

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

// The screen savers of the common desktops each name their interface; all send ActiveChanged(bool).
const QStringList& screenSaverInterfaces() {
    static const QStringList names{u"org.freedesktop.ScreenSaver"_s, u"org.gnome.ScreenSaver"_s,
                                   u"org.mate.ScreenSaver"_s, u"org.cinnamon.ScreenSaver"_s};
    return names;
}

const QString login1 = u"org.freedesktop.login1"_s;

} // namespace

ScreenLockListener::ScreenLockListener(QObject* parent) : QObject(parent) {
    listen(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
}

ScreenLockListener::ScreenLockListener(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                                       QObject* parent)
    : QObject(parent) {
    listen(sessionBus, systemBus);
}

ScreenLockListener::~ScreenLockListener() = default;

void ScreenLockListener::listen(QDBusConnection sessionBus, QDBusConnection systemBus) {
    // QtDBus subscribes to bus signals only by slot signature. An empty path takes the signal from whatever
    // object the screen saver sends it (/ScreenSaver, /org/freedesktop/ScreenSaver, ...).
    if (sessionBus.isConnected()) {
        for (const QString& interface : screenSaverInterfaces())
            m_listening |= sessionBus.connect(QString(), QString(), interface, u"ActiveChanged"_s, this,
                                              SLOT(screenSaverActiveChanged(bool)));
    }
    if (!systemBus.isConnected())
        return;
    // Only this program's own session: another user's screen locking is no reason to lock here. Asked
    // without waiting, so a slow or missing logind delays nothing.
    QDBusMessage call = QDBusMessage::createMethodCall(login1, u"/org/freedesktop/login1"_s,
                                                       u"org.freedesktop.login1.Manager"_s, u"GetSessionByPID"_s);
    call << uint(QCoreApplication::applicationPid());
    auto* watcher = new QDBusPendingCallWatcher(systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, systemBus](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<QDBusObjectPath> reply = *done;
        done->deleteLater();
        if (reply.isValid() && !reply.value().path().isEmpty())
            listenToSession(systemBus, reply.value().path());
    });
}

void ScreenLockListener::listenToSession(QDBusConnection systemBus, const QString& sessionPath) {
    m_listening |= systemBus.connect(login1, sessionPath, u"org.freedesktop.login1.Session"_s, u"Lock"_s, this,
                                     SLOT(sessionLocked()));
}

void ScreenLockListener::screenSaverActiveChanged(bool active) {
    if (active)
        emit screenLocked();
}

void ScreenLockListener::sessionLocked() {
    emit screenLocked();
}

#else // Q_OS_WIN

#include <QAbstractNativeEventFilter>
#include <QWindow>

#include <windows.h>
#include <wtsapi32.h>

// The session notifications go to a window of the program; a hidden one of Qt's own, so that its messages
// pass through the native event filters whether they are posted or sent.
class ScreenLockListener::NativeFilter : public QAbstractNativeEventFilter {
public:
    explicit NativeFilter(ScreenLockListener* owner) : m_owner(owner) {
        m_window.create();
        m_handle = reinterpret_cast<HWND>(m_window.winId());
        m_registered = m_handle && WTSRegisterSessionNotification(m_handle, NOTIFY_FOR_THIS_SESSION);
    }
    ~NativeFilter() override {
        if (m_registered)
            WTSUnRegisterSessionNotification(m_handle);
    }
    bool registered() const { return m_registered; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd == m_handle && msg->message == WM_WTSSESSION_CHANGE && msg->wParam == WTS_SESSION_LOCK)
            emit m_owner->screenLocked();
        return false;
    }

private:
    ScreenLockListener* m_owner;
    QWindow m_window;
    HWND m_handle = nullptr;
    bool m_registered = false;
};

ScreenLockListener::ScreenLockListener(QObject* parent) : QObject(parent), m_filter(new NativeFilter(this)) {
    m_listening = m_filter->registered();
    QCoreApplication::instance()->installNativeEventFilter(m_filter);
}

ScreenLockListener::~ScreenLockListener() {
    QCoreApplication::instance()->removeNativeEventFilter(m_filter);
    delete m_filter;
}

#endif
