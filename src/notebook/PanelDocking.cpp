/*
 * Places the panel relative to the main window's right edge; loading and moving also set its top
 * near the bottom, while expanding and collapsing keep its current y.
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

QRect PanelDocking::collapsed(const QRect& panel) const {
    return {mainRight() - 21, panel.y(), CollapsedWidth, panel.height()};
}
