#include "notebook/PanelDocking.h"

QRect PanelDocking::loaded(const QRect& panel) const {
    return {mainRight() - LoadedWidth, panel.y(), LoadedWidth, panel.height()};
}

QRect PanelDocking::moved(const QRect& panel) const {
    return {mainRight() - 20, main.y() + main.height() - Height - 100, panel.width(), panel.height()};
}

QRect PanelDocking::expanded(const QRect& panel) const {
    return {mainRight() - ExpandedWidth, panel.y(), ExpandedWidth, panel.height()};
}

QRect PanelDocking::collapsed(const QRect& panel) const {
    return {mainRight() - 21, panel.y(), CollapsedWidth, panel.height()};
}
