#include "table/TableSearch.h"

#include "platform/Codepage.h"
#include "table/EntryTable.h"
#include "table/TextExchange.h"

#include <QByteArrayMatcher>

bool TableSearch::acceptsKeyword(QByteArrayView keyword) {
    return !keyword.isEmpty() && !keyword.contains(' ');
}

MatchList TableSearch::findRows(const EntryTable& table, QByteArrayView keyword) {
    MatchList rows;
    if (keyword.isEmpty())
        return rows;
    // Bytes that do not occur anywhere cannot occur at a character boundary, so the character-stepping
    // find only runs on the few rows the byte search lets through.
    const QByteArrayMatcher bytes(keyword.data(), keyword.size());
    QByteArray text;
    const int count = table.rowCount();
    for (int row = 1; row <= count; ++row) {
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
    m_current = 0;
    if (!acceptsKeyword(keyword))
        return Outcome::RefusedKeyword;
    m_matches = findRows(table, keyword);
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
