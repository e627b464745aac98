#pragma once

#include <QStringList>
#include <QWidget>

class WindowFrame;

// A top-level window of the kit: no parent, not modal, a fixed designed size, and the frame control
// "窗口EX1" that draws the title bar over the top of the client area with the window's title, its numbered
// title-bar buttons and a close button, moves the window when dragged, and reports the pointer entering
// and leaving the window (events 11 and 12).
class SkinnedWindow : public QWidget {
    Q_OBJECT
public:
    // titleButtons: captions of the numbered title-bar buttons, button 1 first; button 1 sits left of the
    // close button, each further one left of the one before.
    SkinnedWindow(const QString& title, QSize designedSize, const QStringList& titleButtons = {});
    WindowFrame* frame() const { return m_frame; }
    // Height of the title bar drawn over the top of the client area.
    static constexpr int TitleBarHeight = 28;

private:
    WindowFrame* m_frame;
};

// Sets a shown window's always-on-top flag on its native window in place. Through the widget the change
// would re-create the native window, which hides it and takes its focus (the user may be typing in it).
void setAlwaysOnTop(QWidget* window, bool on);
