#pragma once

#include <QByteArray>
#include <QList>

#include <array>

// The eight texts of one password entry, in store field order (table columns 2 to 9), in the code page.
using Entry = std::array<QByteArray, 8>;
using EntryList = QList<Entry>;
