#include "text/LooseMatch.h"

#include "text/PinyinReadings.h"

#include <algorithm>
#include <array>

namespace {

constexpr int Lengths = PinyinReadings::LongestSyllable;
// The fast path keeps the matched prefixes of the keyword as bits of one word, the empty prefix included.
constexpr std::size_t MostUnitsInAWord = 63;

constexpr std::uint32_t lower(unsigned c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The unit at p, and where the next one starts.
inline std::uint32_t unitAt(const unsigned char*& p, const unsigned char* end) {
    const unsigned lead = *p++;
    if (lead < 0x81 || lead == 0xFF)
        return lower(lead);
    if (p == end)
        return std::uint32_t(lead); // a lead byte cut off: only that byte matches it
    const unsigned trail = *p++;
    // A digit after the lead byte makes a four-byte character, when its last two bytes are there.
    if (trail >= '0' && trail <= '9' && end - p >= 2) {
        const unsigned third = *p++;
        const unsigned fourth = *p++;
        return lead << 24 | trail << 16 | third << 8 | fourth;
    }
    // Full-width ASCII (Ａ is A3 C1) is the half-width character 0x80 lower.
    if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE)
        return lower(trail - 0x80);
    return lead << 8 | trail;
}

std::vector<std::uint32_t> unitsOf(QByteArrayView text) {
    std::vector<std::uint32_t> units;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p != end)
        units.push_back(unitAt(p, end));
    return units;
}

inline int readingIndex(std::uint32_t unit) {
    return unit >= 0x100 && unit <= 0xFFFF ? PinyinReadings::characterIndex(unit >> 8, unit & 0xFF) : -1;
}

} // namespace

LooseKeyword::LooseKeyword(QByteArrayView keyword) : m_units(unitsOf(keyword)) {
    const std::size_t m = m_units.size();
    for (std::uint32_t u : m_units)
        m_hasLetters = m_hasLetters || (u >= 'a' && u <= 'z');
    if (m == 0 || m > MostUnitsInAWord)
        return;
    for (unsigned b = 0x80; b < 256; ++b)
        m_mayBegin[b] = true;
    if (m_units[0] < 0x80) {
        m_mayBegin[m_units[0]] = true;
        if (m_units[0] >= 'a' && m_units[0] <= 'z')
            m_mayBegin[m_units[0] - ('a' - 'A')] = true;
    }
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint32_t u = m_units[i];
        if (u < 128) {
            m_asciiAt[u] |= std::uint64_t(1) << i;
            continue;
        }
        auto at = std::find(m_wideUnits.begin(), m_wideUnits.end(), u);
        if (at == m_wideUnits.end()) {
            m_wideUnits.push_back(u);
            m_wideAt.push_back(0);
            at = m_wideUnits.end() - 1;
        }
        m_wideAt[std::size_t(at - m_wideUnits.begin())] |= std::uint64_t(1) << i;
    }
    if (!m_hasLetters)
        return;
    // Each syllable once: where in the keyword it begins, for each length of its beginning.
    std::vector<std::array<std::uint64_t, Lengths>> bySyllable(PinyinReadings::SyllableCount);
    for (int s = 0; s < PinyinReadings::SyllableCount; ++s) {
        const char* syllable = PinyinReadings::syllables[s];
        for (std::size_t i = 0; i < m; ++i)
            for (int l = 0; l < Lengths && syllable[l] && i + std::size_t(l) < m &&
                            m_units[i + std::size_t(l)] == std::uint32_t(syllable[l]);
                 ++l)
                bySyllable[std::size_t(s)][std::size_t(l)] |= std::uint64_t(1) << i;
    }
    constexpr int Characters = PinyinReadings::Rows * PinyinReadings::Cells;
    m_readingAt.assign(std::size_t(Characters) * Lengths, 0);
    for (int k = 0; k < Characters; ++k)
        for (int r = PinyinReadings::start[k]; r < PinyinReadings::start[k + 1]; ++r)
            for (int l = 0; l < Lengths; ++l)
                m_readingAt[std::size_t(k) * Lengths + std::size_t(l)] |=
                    bySyllable[PinyinReadings::list[r]][std::size_t(l)];
}

LooseKeyword::Found LooseKeyword::walk(QByteArrayView text, bool anyWay) const {
    const std::size_t m = m_units.size();
    if (m == 0)
        return Found::No;
    if (m > MostUnitsInAWord)
        return findLong(text);
    const std::uint64_t goal = std::uint64_t(1) << m;
    // Bit i of each: the keyword's first i units end just before the current character; asCase lets every
    // Chinese character stand only for itself.
    std::uint64_t any = 1, asCase = 1;
    bool byPinyin = false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p != end) {
        // With nothing begun (asCase is never ahead of any), a one-byte character other than the first unit
        // leaves it so.
        if (any == 1) {
            while (p != end && !m_mayBegin[*p])
                ++p;
            if (p == end)
                break;
        }
        const std::uint32_t u = unitAt(p, end);
        std::uint64_t same = 0;
        if (u < 128) {
            same = m_asciiAt[u];
        } else {
            for (std::size_t w = 0; w < m_wideUnits.size(); ++w)
                if (m_wideUnits[w] == u)
                    same = m_wideAt[w];
        }
        std::uint64_t nextAny = (any & same) << 1;
        if (const int k = m_hasLetters ? readingIndex(u) : -1; k >= 0) {
            const std::uint64_t* begins = &m_readingAt[std::size_t(k) * Lengths];
            for (int l = 0; l < Lengths; ++l)
                nextAny |= (any & begins[l]) << (l + 1);
        }
        asCase = ((asCase & same) << 1) | 1;
        any = nextAny | 1;
        if (asCase & goal)
            return Found::IgnoringCase;
        if (any & goal) {
            if (anyWay)
                return Found::Pinyin;
            byPinyin = true;
        }
    }
    return byPinyin ? Found::Pinyin : Found::No;
}

LooseKeyword::Found LooseKeyword::findLong(QByteArrayView text) const {
    // The same walk for a keyword too long for a word's bits: rare, so plainly.
    const std::size_t m = m_units.size();
    const std::vector<std::uint32_t> units = unitsOf(text);
    if (units.size() < (m + Lengths - 1) / Lengths)
        return Found::No;
    std::vector<char> any(m + 1, 0), asCase(m + 1, 0), nextAny(m + 1), nextCase(m + 1);
    any[0] = asCase[0] = 1;
    bool byPinyin = false;
    for (const std::uint32_t u : units) {
        std::fill(nextAny.begin(), nextAny.end(), 0);
        std::fill(nextCase.begin(), nextCase.end(), 0);
        const int k = readingIndex(u);
        for (std::size_t i = 0; i < m; ++i) {
            if (m_units[i] == u) {
                nextAny[i + 1] |= any[i];
                nextCase[i + 1] |= asCase[i];
            }
            if (k < 0 || !any[i])
                continue;
            for (int r = PinyinReadings::start[k]; r < PinyinReadings::start[k + 1]; ++r) {
                const char* syllable = PinyinReadings::syllables[PinyinReadings::list[r]];
                for (std::size_t l = 0; syllable[l] && i + l < m && m_units[i + l] == std::uint32_t(syllable[l]); ++l)
                    nextAny[i + l + 1] = 1;
            }
        }
        std::swap(any, nextAny);
        std::swap(asCase, nextCase);
        any[0] = asCase[0] = 1;
        if (asCase[m])
            return Found::IgnoringCase;
        byPinyin = byPinyin || any[m];
    }
    return byPinyin ? Found::Pinyin : Found::No;
}
