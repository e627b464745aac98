/*
 * Builds a frameless, fixed-size top-level window and hands its title buttons to a WindowFrame.
 */
#include "platform/SkinnedWindow.h"

#include "platform/WindowFrame.h"

#include <QGuiApplication>
#include <QScreen>

SkinnedWindow::SkinnedWindow(const QString& title, QSize designedSize, const QStringList& titleButtons)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setWindowTitle(title);
    setFixedSize(designedSize);
    // Follows setFixedSize because rect() must already have the final size to centre correctly.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_frame = new WindowFrame(this, titleButtons);
}
