#pragma once

#include "platform/SkinnedWindow.h"

class SearchPanel : public SkinnedWindow {
    Q_OBJECT
public:
    SearchPanel();
};
