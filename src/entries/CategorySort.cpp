#include "entries/CategorySort.h"

#include "entries/EntryTable.h"
#include "text/Codepage.h"
#include "text/PinyinTable.h"

#include <array>
#include <vector>

namespace {

int initialIndexOf(QByteArrayView text) {
    if (text.size() < 2)
        return 0;
    const int lead = static_cast<unsigned char>(text[0]);
    const int trail = static_cast<unsigned char>(text[1]);
    if (lead < PinyinTable::FirstLead || lead > PinyinTable::LastLead || trail < PinyinTable::FirstTrail ||
        trail > PinyinTable::LastTrail)
        return 0;
    return PinyinTable::initialIndex[lead - PinyinTable::FirstLead][trail - PinyinTable::FirstTrail];
}

constexpr int Letters = 26;
constexpr int NoLetterGroup = Letters; // after every lettered group, whichever the direction

int groupOf(QByteArrayView key, bool descending) {
    const std::optional<char> letter = initialLetter(key);
    if (!letter)
        return NoLetterGroup;
    return descending ? 'Z' - *letter : *letter - 'A';
}

} // namespace

std::optional<char> initialLetter(QByteArrayView text) {
    if (text.isEmpty())
        return std::nullopt;
    const char first = Codepage::asciiUpper(text[0]);
    if (first >= 'A' && first <= 'Z')
        return first;
    const int index = initialIndexOf(text);
    if (index == 0)
        return std::nullopt;
    return Codepage::asciiUpper(PinyinTable::initialNames[index][0]);
}

QByteArray pinyinInitial(QByteArrayView text, int reading) {
    if (reading != 1)
        return {};
    return QByteArray(PinyinTable::initialNames[initialIndexOf(text)]);
}

void sortByInitial(EntryTable& table, int keyColumn, bool descending) {
    std::vector<int> from = initialOrder(table, keyColumn, descending);
    if (from.empty())
        return;
    // Row numbers and link texts are derived from the position, so they are right as soon as the rows are in;
    // the reset is the only repaint of the rebuild.
    table.reorderRows(from);
}

std::vector<int> initialOrder(const EntryTable& table, int keyColumn, bool descending) {
    const int rows = table.rowCount();
    if (rows <= 0)
        return {};

    // One pass for the groups, one counting pass for the places: every row lands after the rows of earlier
    // groups and after the rows of its own group that came before it, which keeps the current order inside a
    // group and among equal texts.
    const bool dataColumn = GridColumns::showsField(keyColumn);
    const auto n = static_cast<std::size_t>(rows);
    std::vector<unsigned char> group(n);
    std::array<int, NoLetterGroup + 2> start{};
    for (int r = 1; r <= rows; ++r) {
        const int g = dataColumn ? groupOf(table.storedText(r, keyColumn), descending)
                                 : groupOf(table.cellText(r, keyColumn), descending);
        group[std::size_t(r - 1)] = static_cast<unsigned char>(g);
        ++start[std::size_t(g + 1)];
    }
    for (std::size_t g = 1; g < start.size(); ++g)
        start[g] += start[g - 1];
    std::vector<int> from(n); // from[new place] = old row index
    for (int i = 0; i < rows; ++i)
        from[std::size_t(start[group[std::size_t(i)]]++)] = i;
    return from;
}
