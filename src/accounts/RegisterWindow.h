#pragma once

#include "platform/SkinnedWindow.h"

class RegisterWindow : public SkinnedWindow {
    Q_OBJECT
public:
    RegisterWindow();
};
