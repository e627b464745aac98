#pragma once

#include "autotype/DesktopKeyboard.h"

#include <memory>

// The keyboard of the desktop the program runs on: X11's or Windows'; null where no program may type into
// another (Wayland) or there is no desktop to type into (the offscreen platform).
std::unique_ptr<DesktopKeyboard> openDesktopKeyboard();
