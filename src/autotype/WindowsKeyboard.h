#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "autotype/DesktopKeyboard.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <memory>

// The Windows desktop: SendInput with Unicode key events types any character without a key for it, the
// foreground window is the active one, and the global shortcut is a hot key of the program's own.
class WindowsKeyboard : public QObject, public DesktopKeyboard, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    WindowsKeyboard();
    ~WindowsKeyboard() override;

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

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool m_registered = false;
    void* m_hook = nullptr; // HWINEVENTHOOK of the foreground changes
    QString m_error;
};

#endif
