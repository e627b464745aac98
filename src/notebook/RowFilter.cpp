/*
 * Copies a table's searchable text into stretches of rows, then searches that copy for a keyword.
 * Both steps share the work among helper threads and the calling thread, and join the helpers
 * before returning. Copying hands out stretches through a shared counter, while searching cuts the
 * rows into fixed consecutive parts so the results can be joined in order.
 */
#include "notebook/RowFilter.h"

#include "entries/EntryTable.h"
#include "exchange/TextExchange.h"
#include "vault/SecretBytes.h"

#include <algorithm>
#include <array>
#include <thread>

FilterCopy::FilterCopy(const EntryTable& table, int threads) : m_rows(table.rowCount()) {
    // Rounds up: 65537 rows make two stretches, and an empty table makes none.
    const int stretches = (m_rows + StretchRows - 1) / StretchRows;
    m_stretches.resize(std::size_t(stretches));
    std::atomic<int> next{0};
    auto copy = [&] {
        QByteArray text;
        // The counter gives each stretch to exactly one thread, so the stretches are filled
        // without a lock.
        for (int s = next++; s < stretches; s = next++) {
            Stretch& stretch = m_stretches[std::size_t(s)];
            // Table rows count from 1, the copy's from 0: stretch 1 takes table rows 65537 to
            // 131072.
            const int first = s * StretchRows + 1, last = std::min(m_rows, (s + 1) * StretchRows);
            qsizetype bytes = 0;
            for (int row = first; row <= last; ++row) {
                std::array<QByteArrayView, EntryTable::DataColumns> cells;
                table.shownCells(row, cells);
                for (const QByteArrayView cell : cells)
                    bytes += cell.size() + 2;
                bytes += table.notes(row).size();
            }
            stretch.bytes.reserve(bytes);
            stretch.starts.reserve(std::size_t(last - first + 1) * 2 + 1);
            for (int row = first; row <= last; ++row) {
                text.resize(0);
                TextExchange::appendRowText(text, table, row);
                stretch.starts.push_back(stretch.bytes.append(text));
                stretch.starts.push_back(stretch.bytes.append(table.notes(row)));
            }
            // Closes the last row's notes, since each piece ends where the next one starts.
            stretch.starts.push_back(stretch.bytes.size());
        }
        wipe(text);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < std::min(threads, stretches); ++t)
        helpers.emplace_back(copy);
    copy();
    for (std::thread& helper : helpers)
        helper.join();
}

// Row 65537 is the second row of stretch 1, so its text starts at starts[2] and its notes at
// starts[3]. The row is not checked against rowCount, and the view points into this copy's buffer.
QByteArrayView FilterCopy::rowText(int row) const {
    const Stretch& s = m_stretches[std::size_t(row / StretchRows)];
    const std::size_t at = std::size_t(row % StretchRows) * 2;
    return QByteArrayView(s.bytes.data() + s.starts[at], s.starts[at + 1] - s.starts[at]);
}

QByteArrayView FilterCopy::notes(int row) const {
    const Stretch& s = m_stretches[std::size_t(row / StretchRows)];
    const std::size_t at = std::size_t(row % StretchRows) * 2 + 1;
    return QByteArrayView(s.bytes.data() + s.starts[at], s.starts[at + 1] - s.starts[at]);
}

namespace RowFilter {

std::optional<std::vector<int>> matchingRows(const FilterCopy& copy, const SearchKeyword& keyword,
                                             const std::vector<int>* among, const std::atomic<unsigned>& latest,
                                             unsigned mine, int threads) {
    const int count = among ? int(among->size()) : copy.rowCount();
    // 10000 rows give two parts however many more threads are allowed; below 8192 the calling
    // thread searches alone.
    const int parts = std::clamp(count / 4096, 1, std::max(1, threads));
    std::vector<std::vector<int>> found(static_cast<std::size_t>(parts));
    // Chars, not bools: vector<bool> packs its bits together, and parts writing neighbouring flags
    // would race.
    std::vector<char> givenUp(static_cast<std::size_t>(parts), 0);
    auto search = [&](int part) {
        // Multiplied in 64 bits, as count times part can exceed an int.
        const int from = int(qint64(count) * part / parts), to = int(qint64(count) * (part + 1) / parts);
        std::vector<int>& rows = found[std::size_t(part)];
        for (int i = from; i < to; ++i) {
            // A newer keystroke makes this one's answer useless.
            if ((i & 1023) == 0 && latest.load(std::memory_order_relaxed) != mine) {
                givenUp[std::size_t(part)] = 1;
                return;
            }
            const int row = among ? (*among)[std::size_t(i)] : i;
            if (keyword.isIn(copy.rowText(row), copy.notes(row)))
                rows.push_back(row);
        }
    };
    std::vector<std::thread> helpers;
    for (int part = 1; part < parts; ++part)
        helpers.emplace_back(search, part);
    search(0);
    for (std::thread& helper : helpers)
        helper.join();
    // The second test catches a keystroke that came after the parts last looked at latest.
    if (std::any_of(givenUp.begin(), givenUp.end(), [](char g) { return g != 0; }) ||
        latest.load(std::memory_order_relaxed) != mine)
        return std::nullopt;
    // Appending in part order keeps the rows ascending, provided among was.
    std::vector<int> rows = std::move(found[0]);
    for (int part = 1; part < parts; ++part)
        rows.insert(rows.end(), found[std::size_t(part)].begin(), found[std::size_t(part)].end());
    return rows;
}

// hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1.
int threadsToUse() {
    // A keystroke's answer is short work; a few threads keep it short on a large table without taking the
    // machine.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

} // namespace RowFilter
