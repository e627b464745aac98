#pragma once

// The kit reaching up into a feature, as the include check must refuse.
#include "entries/EntryTable.h"
