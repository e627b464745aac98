/*
 * Sets up a frameless, fixed-size top-level window centred on the primary screen's free area, and
 * switches the always-on-top flag of a window.
 */
#include "kit/SkinnedWindow.h"

#include "kit/WindowFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

SkinnedWindow::SkinnedWindow(const QString& title, QSize designedSize, const QStringList& titleButtons)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setWindowTitle(title);
    setFixedSize(designedSize);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Comes after the sizing, since the frame takes its width from the window.
    m_frame = new WindowFrame(this, titleButtons);
}

void setAlwaysOnTop(QWidget* window, bool on) {
    Qt::WindowFlags flags = window->windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    if (QWindow* handle = window->windowHandle()) {
        // Only records the flags in the widget; the native window gets them from the next call.
        window->overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        window->setWindowFlags(flags);
    }
}
