#include "autotype/DesktopKeyboards.h"

#ifdef Q_OS_WIN
#include "autotype/WindowsKeyboard.h"
#else
#include "autotype/X11Keyboard.h"
#endif

#include <QGuiApplication>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
DesktopKeyboardMaker& maker() {
    static DesktopKeyboardMaker instead;
    return instead;
}
} // namespace

DesktopKeyboardMaker setDesktopKeyboardMaker(DesktopKeyboardMaker instead) {
    return std::exchange(maker(), std::move(instead));
}

std::unique_ptr<DesktopKeyboard> openDesktopKeyboard() {
    if (maker())
        return maker()();
#ifdef Q_OS_WIN
    return std::make_unique<WindowsKeyboard>();
#else
    if (QGuiApplication::platformName() != u"xcb"_s)
        return nullptr;
    return X11Keyboard::open();
#endif
}
