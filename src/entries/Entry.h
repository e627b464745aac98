#pragma once

#include <QByteArray>
#include <QList>

#include <array>
#include <cstddef>

// One password entry in store field order, in the code page: the eight texts the grid shows (table columns 2
// to 9), then the entry's notes and its row identity, which the grid does not show. The identity is sixteen
// random bytes given to a row when it is made; it stays with the row wherever the row goes.
using Entry = std::array<QByteArray, 10>;
using EntryList = QList<Entry>;

inline constexpr std::size_t ShownFields = 8; // fields 0 to 7, table columns 2 to 9
inline constexpr std::size_t NotesField = 8;
inline constexpr std::size_t RowIdField = 9;
inline constexpr int RowIdBytes = 16;
