#include "desktop/EdgeAutoHide.h"

#include <cmath>

namespace EdgeAutoHide {

namespace {
// Sums are compared as reals with this slack; every operand is an integer, so it only absorbs rounding.
constexpr double Tolerance = 1e-7;

bool pointerOutside(const Geometry& w, double mx, double my) {
    const double l = w.left, t = w.top;
    return mx < l || mx - (l + w.width) > Tolerance || my < t || my - (t + w.height) > Tolerance;
}

// Results go back to the window truncated toward zero; with integer operands that is exact.
int toPixels(double v) {
    return static_cast<int>(std::trunc(v));
}
} // namespace

Step autoHideTick(const Geometry& w, int pointerX, int pointerY, int screenWidth) {
    const double l = w.left, t = w.top, width = w.width, height = w.height, s = screenWidth;
    Step step;
    if (pointerOutside(w, pointerX, pointerY)) {
        if (l <= 0) {
            // Hiding at the left leaves always-on-top as it is.
            step.newLeft = toPixels(Strip - width);
        } else if ((l + width) - s >= -Tolerance) {
            step.newLeft = toPixels(s - Strip);
            step.topMost = TopMost::On;
        } else if (t > 1) {
            // Free window: nothing to do.
        } else {
            step.newTop = toPixels(Strip - height);
            step.topMost = TopMost::On;
        }
        return step;
    }
    if (l <= 0) {
        step.newLeft = 0;
        step.topMost = TopMost::Off;
    } else if (std::abs(l - (s - Strip)) <= Tolerance) {
        step.newLeft = toPixels(s - width);
        step.topMost = TopMost::Off;
    } else if (t > 1) {
        // Inside a free window (or one past the right edge that did not hide there): leave it alone.
    } else {
        step.newTop = 0;
        step.topMost = TopMost::Off;
    }
    return step;
}

} // namespace EdgeAutoHide
