#pragma once

#include "autotype/DesktopKeyboard.h"

#include <functional>
#include <memory>

// The keyboard of the desktop the program runs on: X11's or Windows'; null where no program may type into
// another (Wayland) or there is no desktop to type into (the offscreen platform).
std::unique_ptr<DesktopKeyboard> openDesktopKeyboard();

// What openDesktopKeyboard makes instead, for tests (an empty function: the desktop's own again); gives back
// the maker it replaces.
using DesktopKeyboardMaker = std::function<std::unique_ptr<DesktopKeyboard>()>;
DesktopKeyboardMaker setDesktopKeyboardMaker(DesktopKeyboardMaker maker);
