#pragma once

#include <QByteArrayView>
#include <QList>

class EntryTable;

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

private:
    Step stepTo(const EntryTable& table, int position);

    MatchList m_matches;
    int m_current = 0;
};
