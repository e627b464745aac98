#include "notebook/TableSearch.h"

#include "entries/EntryTable.h"
#include "exchange/TextExchange.h"
#include "text/Codepage.h"
#include "vault/OnCores.h"
#include "vault/SecretBytes.h"

#include <QByteArrayMatcher>

#include <algorithm>
#include <vector>

namespace {

// Rows a part of the search tries; enough that a part outweighs handing it to a core.
constexpr int PartRows = 16384;

// The stretches of fields that lie together in a row (schema order) and are searched: the shown ones, without
// the masked ones while passwords are hidden.
struct Stretch {
    Field first;
    Field last;
};
std::vector<Stretch> searchedStretches(bool hidden) {
    std::vector<Stretch> stretches;
    bool open = false;
    for (const Fields::Spec& spec : Fields::kSchema) {
        const bool searched = spec.shown && !(hidden && spec.masked);
        if (searched && open)
            stretches.back().last = spec.field;
        else if (searched)
            stretches.push_back({spec.field, spec.field});
        open = searched;
    }
    return stretches;
}

} // namespace

SearchKeyword::SearchKeyword(QByteArrayView keyword)
    : m_bytes(keyword.toByteArray()), m_matcher(m_bytes), m_loose(keyword) {}

bool SearchKeyword::exactIn(QByteArrayView text) const {
    return m_matcher.indexIn(text) >= 0 && Codepage::find(text, m_bytes) >= 0;
}

MatchKind SearchKeyword::match(QByteArrayView rowText, QByteArrayView notes) const {
    if (m_bytes.isEmpty())
        return MatchKind::None;
    if (exactIn(rowText))
        return MatchKind::Exact;
    switch (m_loose.find(rowText)) {
    case LooseKeyword::Found::IgnoringCase:
        return MatchKind::IgnoringCase;
    case LooseKeyword::Found::Pinyin:
        return MatchKind::Pinyin;
    case LooseKeyword::Found::No:
        break;
    }
    if (!notes.isEmpty() && (exactIn(notes) || m_loose.find(notes) != LooseKeyword::Found::No))
        return MatchKind::Notes;
    return MatchKind::None;
}

MatchKind TableSearch::matchRow(const EntryTable& table, int row, const SearchKeyword& keyword) {
    return keyword.match(TextExchange::rowText(table, row), table.notes(row));
}

bool TableSearch::acceptsKeyword(QByteArrayView keyword) {
    return !keyword.isEmpty() && !keyword.contains(' ');
}

MatchList TableSearch::findRows(const EntryTable& table, QByteArrayView keyword) {
    MatchList rows;
    if (keyword.isEmpty())
        return rows;
    // Bytes that do not occur anywhere cannot occur at a character boundary, so the character-stepping
    // find only runs on the few rows the byte search lets through. A keyword without "-" cannot reach over
    // the "--" between two cells, so a row it is in holds it inside one cell: a byte search of the row's
    // cells as they lie in the table, with nothing between them, rejects every other row without building
    // its row text. While passwords are hidden the real password is no part of what is searched.
    const QByteArrayMatcher bytes(keyword.data(), keyword.size());
    const bool hidden = table.passwordsHidden();
    const bool maskHolds = hidden && bytes.indexIn(MaskText) >= 0;
    const bool withinCells = !keyword.contains('-') && !maskHolds;
    auto holds = [&](QByteArrayView cells) { return !cells.isEmpty() && bytes.indexIn(cells) >= 0; };
    const std::vector<Stretch> stretches = searchedStretches(hidden);
    QByteArray text;
    const int count = table.rowCount();
    for (int row = 1; row <= count; ++row) {
        if (withinCells) {
            const bool candidate = std::any_of(stretches.begin(), stretches.end(), [&](const Stretch& s) {
                return holds(table.storedCells(row, s.first, s.last));
            });
            if (!candidate)
                continue;
        }
        text.resize(0); // keeps the buffer, so building each row's text allocates nothing
        TextExchange::appendRowText(text, table, row);
        if (bytes.indexIn(text) >= 0 && Codepage::find(text, keyword) >= 0)
            rows.append(row);
    }
    return rows;
}

TableSearch::Outcome TableSearch::search(const EntryTable& table, QByteArrayView keyword) {
    if (table.rowCount() == 0)
        return Outcome::EmptyTable;
    m_matches.clear();
    m_counts = {};
    m_current = 0;
    if (!acceptsKeyword(keyword))
        return Outcome::RefusedKeyword;
    // Every row is tried in parts on several cores (the window waits, so the table does not change meanwhile);
    // each part keeps its finds by kind in row order, and the parts follow each other within a kind.
    const SearchKeyword ready(keyword);
    const int rows = table.rowCount();
    const qsizetype parts = (rows + PartRows - 1) / PartRows;
    std::vector<std::array<MatchList, 5>> found(static_cast<std::size_t>(parts));
    onCores(parts, [&](qsizetype part) {
        std::array<MatchList, 5>& kinds = found[std::size_t(part)];
        QByteArray text;
        const int last = std::min(rows, int(part + 1) * PartRows);
        for (int row = int(part) * PartRows + 1; row <= last; ++row) {
            text.resize(0); // keeps the buffer, so building each row's text allocates nothing
            TextExchange::appendRowText(text, table, row);
            const MatchKind kind = ready.match(text, table.notes(row));
            if (kind != MatchKind::None)
                kinds[std::size_t(kind)].append(row);
        }
        wipe(text);
    });
    for (const MatchKind kind : {MatchKind::Exact, MatchKind::IgnoringCase, MatchKind::Pinyin, MatchKind::Notes}) {
        const qsizetype before = m_matches.size();
        for (const std::array<MatchList, 5>& kinds : found)
            m_matches += kinds[std::size_t(kind)];
        m_counts[std::size_t(kind)] = int(m_matches.size() - before);
    }
    if (m_matches.isEmpty())
        return Outcome::NoMatch;
    m_current = 1;
    return Outcome::Found;
}

TableSearch::Step TableSearch::stepTo(const EntryTable& table, int position) {
    m_current = position;
    const int row = m_matches.at(position - 1);
    return {position, row <= table.rowCount() ? row : 0};
}

TableSearch::Step TableSearch::next(const EntryTable& table) {
    if (!searchActive())
        return {};
    return stepTo(table, m_current < m_matches.size() ? m_current + 1 : 1);
}

TableSearch::Step TableSearch::previous(const EntryTable& table) {
    if (!searchActive())
        return {};
    return stepTo(table, m_current > 1 ? m_current - 1 : int(m_matches.size()));
}
