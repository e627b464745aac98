#pragma once

#include "platform/SkinnedWindow.h"

class LoginWindow : public SkinnedWindow {
    Q_OBJECT
public:
    LoginWindow();
};
