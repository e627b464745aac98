#pragma once

#include "vault/SealedSecret.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class IdleWatcher;
class LockWindow;
class MainWindow;
class ScreenLockListener;
class SettingsWindow;
struct Session;
class QTimer;
class QWidget;

// Locks the working windows of a login and unlocks them again with the login password. A lock keeps the
// table exactly as it was, unsaved rows and the cell being typed included, but only sealed: the state is
// encrypted under a fresh key that is itself wrapped under the account's entry key, and then the entry key,
// the cells, the real passwords and a copied password are wiped. Only the login password brings the entry
// key back (through the account store), and with it the table.
class Locker : public QObject {
    Q_OBJECT
public:
    // The windows beside the main one, as the shell holds them at the moment of a lock; handed in so that the
    // locker never reaches into the shell.
    struct OtherWindows {
        std::function<void()>
            closeTableTools; // the windows that work on the table (generator, report, versions, conflicts)
        std::function<SettingsWindow*()> settings; // null when there is none
    };

    // Lives as long as the main window.
    Locker(Session& session, MainWindow* main, OtherWindows others);
    ~Locker() override;

    bool isLocked() const { return m_sealed.has_value(); }
    LockWindow* lockWindow() const; // null while unlocked
    IdleWatcher* idleWatcher() const { return m_idle; }
    ScreenLockListener* screenLockListener() const { return m_screenLock; }

    // Minutes without input before a lock (0: never), and whether the desktop's screen lock locks too.
    void applySettings(int idleMinutes, bool onScreenLock);

    // While work runs on the table under the busy bar (a save, a read, an import), the lock waits for it.
    void lock();

signals:
    void lockedChanged(bool locked);

private:
    void unlock(const SecretBytes& password);
    void closeWhileLocked();
    void showWindowsAgain();

    Session& m_session;
    OtherWindows m_others;
    MainWindow* m_main;
    IdleWatcher* m_idle;
    ScreenLockListener* m_screenLock;
    QTimer* m_lockLater; // a lock asked for while work runs on the table
    bool m_lockOnScreenLock = true;
    std::optional<SealedSecret> m_sealed;
    QPointer<LockWindow> m_lockWindow;
    bool m_unsaved = false;
    struct Shown {
        bool main = false;
        bool mainMinimized = false;
        bool panel = false;
        QPointer<QWidget> settings;
    } m_shown;
};
