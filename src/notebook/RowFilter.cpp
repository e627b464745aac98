#include "notebook/RowFilter.h"

#include "entries/EntryTable.h"
#include "exchange/TextExchange.h"
#include "vault/SecretBytes.h"

#include <algorithm>
#include <thread>

FilterCopy::FilterCopy(const EntryTable& table) {
    const int rows = table.rowCount();
    // The row texts add a separator per cell and the mask; a guess that is short only grows the block.
    m_bytes.reserve(table.storedBytes() + qsizetype(rows) * (2 * EntryTable::DataColumns + MaskText.size()));
    m_starts.reserve(std::size_t(rows) * 2 + 1);
    QByteArray text;
    for (int row = 1; row <= rows; ++row) {
        text.resize(0);
        TextExchange::appendRowText(text, table, row);
        m_starts.push_back(m_bytes.append(text));
        m_starts.push_back(m_bytes.append(table.notes(row)));
    }
    m_starts.push_back(m_bytes.size());
    wipe(text);
}

QByteArrayView FilterCopy::rowText(int row) const {
    const qsizetype from = m_starts[std::size_t(row) * 2], to = m_starts[std::size_t(row) * 2 + 1];
    return QByteArrayView(m_bytes.data() + from, to - from);
}

QByteArrayView FilterCopy::notes(int row) const {
    const qsizetype from = m_starts[std::size_t(row) * 2 + 1], to = m_starts[std::size_t(row) * 2 + 2];
    return QByteArrayView(m_bytes.data() + from, to - from);
}

namespace RowFilter {

std::optional<std::vector<int>> matchingRows(const FilterCopy& copy, const SearchKeyword& keyword,
                                             const std::vector<int>* among, const std::atomic<unsigned>& latest,
                                             unsigned mine, int threads) {
    const int count = among ? int(among->size()) : copy.rowCount();
    const int parts = std::clamp(count / 4096, 1, std::max(1, threads));
    std::vector<std::vector<int>> found(static_cast<std::size_t>(parts));
    std::vector<char> givenUp(static_cast<std::size_t>(parts), 0);
    auto search = [&](int part) {
        const int from = int(qint64(count) * part / parts), to = int(qint64(count) * (part + 1) / parts);
        std::vector<int>& rows = found[std::size_t(part)];
        for (int i = from; i < to; ++i) {
            // A newer keystroke makes this one's answer useless.
            if ((i & 1023) == 0 && latest.load(std::memory_order_relaxed) != mine) {
                givenUp[std::size_t(part)] = 1;
                return;
            }
            const int row = among ? (*among)[std::size_t(i)] : i;
            if (keyword.match(copy.rowText(row), copy.notes(row)) != MatchKind::None)
                rows.push_back(row);
        }
    };
    std::vector<std::thread> helpers;
    for (int part = 1; part < parts; ++part)
        helpers.emplace_back(search, part);
    search(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (std::any_of(givenUp.begin(), givenUp.end(), [](char g) { return g != 0; }) ||
        latest.load(std::memory_order_relaxed) != mine)
        return std::nullopt;
    std::vector<int> rows = std::move(found[0]);
    for (int part = 1; part < parts; ++part)
        rows.insert(rows.end(), found[std::size_t(part)].begin(), found[std::size_t(part)].end());
    return rows;
}

int threadsToUse() {
    // A keystroke's answer is short work; a few threads keep it short on a large table without taking the
    // machine.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

} // namespace RowFilter
