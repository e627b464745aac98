#pragma once

#include "platform/SkinnedWindow.h"

class GridView;

// The small search window docked at the main window's right edge; it follows the main window by watching
// its events, and is destroyed with it.
class SearchPanel : public SkinnedWindow {
    Q_OBJECT
public:
    SearchPanel(QWidget* mainWindow, GridView* grid);
};
