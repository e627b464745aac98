#include "autotype/DesktopKeyboards.h"

#ifdef Q_OS_WIN
#include "autotype/WindowsKeyboard.h"
#else
#include "autotype/X11Keyboard.h"
#endif

#include <QGuiApplication>

using namespace Qt::StringLiterals;

std::unique_ptr<DesktopKeyboard> openDesktopKeyboard() {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsKeyboard>();
#else
    if (QGuiApplication::platformName() != u"xcb"_s)
        return nullptr;
    return X11Keyboard::open();
#endif
}
