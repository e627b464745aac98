#pragma once

#include "autotype/DesktopKeyboard.h"

#include <QList>
#include <QObject>

#include <memory>

class QSocketNotifier;
class QTimer;
struct _XDisplay;

// The X11 desktop through a connection of its own: libxdo types and asks for the focus, the root window tells
// which window is active, and the global shortcut is a key grab on the root window.
//
// A character no key of the keyboard gives is typed by putting it on a spare key first. Every such character of
// a text gets a key of its own, and the keys keep them until well after the last one is typed: a program looks
// the new key mapping up only when it handles the key, and a mapping changed again by then (as typing one
// character after the other on one spare key does) loses characters.
class X11Keyboard : public QObject, public DesktopKeyboard {
    Q_OBJECT
public:
    // Null when no X server answers or it cannot fake keys (no XTEST).
    static std::unique_ptr<X11Keyboard> open();
    ~X11Keyboard() override;

    WindowId activeWindow() override;
    QString windowTitle(WindowId window) override;
    bool activate(WindowId window) override;
    WindowId previousWindow() override;
    bool keyboardHeldElsewhere() override;
    bool waitForKeysReleased(int limitMs) override;
    bool typeText(QByteArrayView utf8) override;
    bool pressKey(Key key) override;
    void pause(int ms) override;
    QString error() const override { return m_error; }
    bool setShortcut(const QString& keys) override;

private:
    explicit X11Keyboard(_XDisplay* display);
    void readEvents();
    void readLater();
    bool ownWindow(WindowId window);
    // Puts each of the keysyms on a spare key; false when there are not enough spare keys.
    bool bindKeys(const QList<unsigned long>& keysyms);
    void releaseBoundKeys();
    void ungrab();

    _XDisplay* m_display;
    void* m_xdo; // xdo_t
    unsigned long m_root;
    QSocketNotifier* m_events;
    QTimer* m_releaseBound;
    struct Bound {
        unsigned char code;
        unsigned long keysym;
    };
    QList<Bound> m_bound;
    WindowId m_previous = 0;
    unsigned char m_shortcutCode = 0;
    unsigned int m_shortcutModifiers = 0;
    QString m_error;
};
