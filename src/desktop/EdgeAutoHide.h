#pragma once

#include <optional>

// What one tick of the edge auto-hide does to the main window. The rule is a pure function of the
// window's geometry, the pointer and the primary screen's width, so it can be checked without a screen.
namespace EdgeAutoHide {

struct Geometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

enum class TopMost { Unchanged, On, Off };

struct Step {
    // At most one of the two is set: a move changes only the left or only the top.
    std::optional<int> newLeft;
    std::optional<int> newTop;
    TopMost topMost = TopMost::Unchanged;

    bool operator==(const Step&) const = default;
};

// Visible strip left on screen by a hidden window, in pixels.
inline constexpr int Strip = 2;

Step autoHideTick(const Geometry& window, int pointerX, int pointerY, int screenWidth);

} // namespace EdgeAutoHide
