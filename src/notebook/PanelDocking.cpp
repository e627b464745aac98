/*
 * Works out the search panel's rectangles from the main window's edges; it moves nothing itself,
 * and the caller applies the result.
 */
#include "notebook/PanelDocking.h"

QRect PanelDocking::loaded(const QRect& panel) const {
    return {mainRight() - LoadedWidth, dockedTop(), LoadedWidth, panel.height()};
}

QRect PanelDocking::moved(const QRect& panel) const {
    return {mainRight() - 20, dockedTop(), panel.width(), panel.height()};
}

QRect PanelDocking::expanded(const QRect& panel) const {
    return {mainRight() - ExpandedWidth, panel.y(), ExpandedWidth, panel.height()};
}

QRect PanelDocking::shownPart(const QRect& panel, const QRect& grid) {
    const QRect whole(0, 0, panel.width(), panel.height());
    if (panel.width() >= ExpandedWidth || !panel.intersects(grid))
        return whole;
    // With the grid's right edge at 1000 and a 20 pixel panel at x 995, covered is 5, leaving a
    // part 15 wide from x 5.
    const int covered = grid.x() + grid.width() - panel.x();
    if (covered <= 0 || covered >= panel.width())
        return whole;
    return {covered, 0, panel.width() - covered, panel.height()};
}

QRect PanelDocking::collapsed(const QRect& panel) const {
    return {mainRight() - 21, panel.y(), CollapsedWidth, panel.height()};
}
