#pragma once

#include "platform/SkinnedWindow.h"

class SettingsWindow : public SkinnedWindow {
    Q_OBJECT
public:
    SettingsWindow();
};
