#pragma once

#include "text/LooseMatch.h"

#include <QByteArray>
#include <QByteArrayMatcher>
#include <QByteArrayView>
#include <QList>

#include <array>

class EntryTable;

// How a row held a keyword, closest first.
enum class MatchKind : unsigned char {
    None,
    Exact,        // byte for byte in the row text, as the search always found
    IgnoringCase, // in the row text with letters of another case or width
    Pinyin,       // in the row text with Chinese typed as pinyin, whole syllables or first letters
    Notes,        // only in the row's notes, in any of these ways
};

// A keyword made ready to be tried on many rows; one per search, not changed, so threads may share it.
class SearchKeyword {
public:
    explicit SearchKeyword(QByteArrayView keyword);
    bool isEmpty() const { return m_bytes.isEmpty(); }
    // rowText as the search panel searches it (the cells shown, joined by "--"), notes as the row keeps them.
    MatchKind match(QByteArrayView rowText, QByteArrayView notes) const;
    // Whether match would find it in some way, without telling which: sooner.
    bool isIn(QByteArrayView rowText, QByteArrayView notes) const {
        return !m_bytes.isEmpty() && (m_loose.isIn(rowText) || (!notes.isEmpty() && m_loose.isIn(notes)));
    }

private:
    bool exactIn(QByteArrayView text) const;

    QByteArray m_bytes;
    QByteArrayMatcher m_matcher;
    LooseKeyword m_loose;
};

// Row numbers (from 1, increasing) of the rows whose row text held the keyword at the last search. They are
// the numbers at the time of the search and are not kept in step with later changes to the table.
using MatchList = QList<int>;

// The search panel's state: the last search's matches and the position stepped to.
class TableSearch {
public:
    enum class Outcome {
        EmptyTable,     // nothing searched; the earlier matches stay
        RefusedKeyword, // the earlier matches are gone
        NoMatch,
        Found, // the first match is current
    };

    // A keyword is searched only when it is not empty and holds no ASCII space (a full-width one is fine).
    static bool acceptsKeyword(QByteArrayView keyword);
    // The rows whose row text, as the cells show it, holds keyword at a character boundary, byte for byte.
    static MatchList findRows(const EntryTable& table, QByteArrayView keyword);
    // How row (from 1) holds the keyword: its row text as the cells show it (never a hidden password), or its
    // notes.
    static MatchKind matchRow(const EntryTable& table, int row, const SearchKeyword& keyword);

    // The matches are the exact ones first, in row order, then the forgiving ones, closest kind first and in
    // row order within a kind.

    Outcome search(const EntryTable& table, QByteArrayView keyword);

    struct Step {
        int position = 0; // 1-based in the matches; 0 when no search is active
        int row = 0;      // the row to select; 0 when none, or when the stored row no longer exists
    };
    // Cyclic steps through the matches.
    Step next(const EntryTable& table);
    Step previous(const EntryTable& table);

    const MatchList& matches() const { return m_matches; }
    int currentMatch() const { return m_current; }
    bool searchActive() const { return !m_matches.isEmpty(); }
    // How many of the last search's matches were of that kind.
    int count(MatchKind kind) const { return m_counts[std::size_t(kind)]; }

private:
    Step stepTo(const EntryTable& table, int position);

    MatchList m_matches;
    std::array<int, 5> m_counts{};
    int m_current = 0;
};
