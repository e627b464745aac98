#pragma once

#include "notebook/TableSearch.h"
#include "vault/GuardedBuffer.h"

#include <QByteArrayView>

#include <atomic>
#include <optional>
#include <vector>

class EntryTable;

// What the filter searches of a table's rows, copied out of it so that another thread can search while the
// table goes on changing: each row's text as the search panel sees it (a hidden password as the mask) and its
// notes, in guarded memory like the table's own.
class FilterCopy {
public:
    // Made in stretches of rows on up to threads threads; the table must not change meanwhile.
    explicit FilterCopy(const EntryTable& table, int threads = 1);
    int rowCount() const { return m_rows; }
    QByteArrayView rowText(int row) const; // row from 0
    QByteArrayView notes(int row) const;

private:
    static constexpr int StretchRows = 1 << 16;
    struct Stretch {
        GuardedBuffer bytes;
        std::vector<qsizetype> starts; // per row where its text and where its notes begin; the end last
    };
    std::vector<Stretch> m_stretches;
    int m_rows = 0;
};

namespace RowFilter {

// The rows (from 0, ascending) of copy that hold keyword in any way the search finds one, among the rows
// named (all when among is null). Shared by up to threads threads; given up, with nothing, as soon as latest
// is no longer mine.
std::optional<std::vector<int>> matchingRows(const FilterCopy& copy, const SearchKeyword& keyword,
                                             const std::vector<int>* among, const std::atomic<unsigned>& latest,
                                             unsigned mine, int threads);

// How many threads the filter takes on this machine.
int threadsToUse();

} // namespace RowFilter
