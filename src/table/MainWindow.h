#pragma once

#include "platform/SkinnedWindow.h"

class MainWindow : public SkinnedWindow {
    Q_OBJECT
public:
    MainWindow();
};
