#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <vector>

// The forgiving half of the search: a keyword (code-page bytes) found in a text ignoring the case of Latin
// letters, half- or full-width alike, or standing for Chinese characters by their pinyin. Each Chinese character
// of the text may be typed as the start of any of its readings: its first letter ("gsyh" for 工商银行), a whole
// syllable ("gongshang"), or anything between ("zhangs"), mixed freely with the text's other characters and with
// Chinese typed as itself. A match starts and ends on character boundaries.
class LooseKeyword {
public:
    enum class Found {
        No,
        IgnoringCase, // letters of another case or width, every Chinese character as itself
        Pinyin,       // at least one Chinese character by its pinyin
    };

    explicit LooseKeyword(QByteArrayView keyword);

    bool isEmpty() const { return m_units.empty(); }
    // The closest way the keyword is in text; an empty keyword is in no text.
    Found find(QByteArrayView text) const { return walk(text, false); }
    // Whether it is in text in any way (an exact match included), without telling which: sooner.
    bool isIn(QByteArrayView text) const { return walk(text, true) != Found::No; }

private:
    Found walk(QByteArrayView text, bool anyWay) const;
    Found findLong(QByteArrayView text) const;

    // A character as the matcher compares it: a byte below 0x80 (letters folded to lower case, full-width ASCII
    // to its half-width form), otherwise the two bytes of a double-byte character.
    std::vector<std::uint32_t> m_units;
    std::uint64_t m_asciiAt[128] = {}; // bit i: the keyword's unit i is this byte
    std::vector<std::uint32_t> m_wideUnits;
    std::vector<std::uint64_t> m_wideAt;
    // For each Chinese character of the table and each length l: bit i when the keyword's units i..i+l-1 begin
    // one of its readings. Kept only for the letters the keyword holds.
    std::vector<std::uint64_t> m_readingAt;
    bool m_hasLetters = false;
    // Bytes at which a match may begin: the first unit's in either case, and every byte of a wider character.
    // Between them a text is skipped without the walk.
    bool m_mayBegin[256] = {};
};
