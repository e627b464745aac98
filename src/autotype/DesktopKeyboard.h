#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

// What auto-type asks of the desktop: the active window and its title, giving the focus back to a window,
// typing into whatever window has the focus, and one global shortcut. X11 (through libxdo) and Windows each
// have one; tests hand in their own.
class DesktopKeyboard {
public:
    using WindowId = quint64;
    enum class Key { Tab, Enter };

    virtual ~DesktopKeyboard() = default;

    // The window that has the focus now; 0 when none or unknown.
    virtual WindowId activeWindow() = 0;
    virtual QString windowTitle(WindowId window) = 0;
    // Asks for the focus for window; whether the desktop took the request (the focus may follow later).
    virtual bool activate(WindowId window) = 0;
    // The last window of another program that had the focus, 0 when none was seen.
    virtual WindowId previousWindow() = 0;
    // Whether another program holds the whole keyboard (a password prompt's secure input): keys typed now
    // would go to it, not to the window meant.
    virtual bool keyboardHeldElsewhere() = 0;
    // Waits until no key is held (the keys of the shortcut that started the typing would change what is typed),
    // at most limitMs; whether none is.
    virtual bool waitForKeysReleased(int limitMs) = 0;
    // Types UTF-8 text into the focused window, every character as the user would type it; false with
    // error() set when the keyboard could not type all of it.
    virtual bool typeText(QByteArrayView utf8) = 0;
    virtual bool pressKey(Key key) = 0;
    // Lets the target take what was typed so far for ms milliseconds.
    virtual void pause(int ms) = 0;
    virtual QString error() const = 0;

    // The global shortcut, keys in Qt's portable text ("Ctrl+Alt+A"; only the first combination counts): replaces
    // the one set before; false with error() set when the desktop refused it (another program holds the keys)
    // or the keys are none it knows. An empty text sets none.
    virtual bool setShortcut(const QString& keys) = 0;
    void onShortcut(std::function<void()> pressed) { m_shortcutPressed = std::move(pressed); }

protected:
    void shortcutPressed() {
        if (m_shortcutPressed)
            m_shortcutPressed();
    }

private:
    std::function<void()> m_shortcutPressed;
};
