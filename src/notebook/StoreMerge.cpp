#include "notebook/StoreMerge.h"

#include "entries/EntryTable.h"
#include "vault/OnCores.h"
#include "vault/Sodium.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr qsizetype kDigestBytes = crypto_generichash_BYTES;
constexpr qsizetype kRecordBytes = StoreMerge::IdentityBytes + kDigestBytes;

static_assert(StoreMerge::IdentityBytes == RowIdBytes);

const SecretBytes& digestKey() {
    static const SecretBytes key = [] {
        SecretBytes k(crypto_generichash_KEYBYTES);
        if (sodiumReady())
            randombytes_buf(k.data(), k.size());
        return k;
    }();
    return key;
}

// Keyed, so that a digest kept for the base tells nothing about the texts; random for each run. Into out
// (kDigestBytes).
void digestInto(const QByteArrayView* cells, qsizetype cellCount, unsigned char* out) {
    const SecretBytes& key = digestKey();
    crypto_generichash_state state;
    crypto_generichash_init(&state, key.data(), key.size(), kDigestBytes);
    // Each text with its length before it, so that bytes moved between neighbouring cells change the sum,
    // and an empty notes cell differs from none. Gathered first: many small updates cost more than the hashing.
    unsigned char gathered[1024];
    std::size_t used = 0;
    const auto add = [&](const void* bytes, std::size_t size) {
        if (used + size > sizeof gathered) {
            crypto_generichash_update(&state, gathered, used);
            used = 0;
        }
        if (size > sizeof gathered) {
            crypto_generichash_update(&state, static_cast<const unsigned char*>(bytes), size);
            return;
        }
        if (size)
            std::memcpy(gathered + used, bytes, size);
        used += size;
    };
    const quint64 count = quint64(cellCount);
    add(&count, sizeof count);
    for (qsizetype c = 0; c < cellCount; ++c) {
        const quint64 length = quint64(cells[c].size());
        add(&length, sizeof length);
        add(cells[c].data(), std::size_t(cells[c].size()));
    }
    crypto_generichash_update(&state, gathered, used);
    crypto_generichash_final(&state, out, kDigestBytes);
    sodium_memzero(gathered, sizeof gathered);
    sodium_memzero(&state, sizeof state);
}

QByteArray digestOf(const QByteArrayView* cells, qsizetype cellCount) {
    QByteArray sum(kDigestBytes, Qt::Uninitialized);
    digestInto(cells, cellCount, reinterpret_cast<unsigned char*>(sum.data()));
    return sum;
}

QByteArray digestOf(const StoreMerge::Row& row) {
    QVarLengthArray<QByteArrayView, 16> cells;
    for (const QByteArray& cell : row.cells)
        cells.append(cell);
    return digestOf(cells.constData(), cells.size());
}

bool hasIdentity(const StoreMerge::Row& row) {
    return row.identity.size() == StoreMerge::IdentityBytes;
}

bool allHaveIdentities(const StoreMerge::Rows& rows) {
    return std::all_of(rows.begin(), rows.end(), hasIdentity);
}

// The key a row is matched by: its identity or its digest, then how many rows of its side had that key before.
class Keys {
public:
    QByteArray next(const QByteArray& match) {
        const int occurrence = m_seen[match]++;
        return match + QByteArray::number(occurrence);
    }

private:
    QHash<QByteArray, int> m_seen;
};

} // namespace

namespace StoreMerge {

void mergedCellsOf(const QByteArrayView* fields, qsizetype count, QByteArrayView* cells) {
    for (qsizetype k = 0; k < MergedCells; ++k) {
        const qsizetype field = qsizetype(Fields::index(mergedField(k)));
        cells[k] = field < count ? fields[field] : QByteArrayView();
    }
}

void wipe(Rows& rows) {
    for (Row& row : rows)
        ::wipe(row.cells);
    rows.clear();
}

Base Base::of(const Rows& rows) {
    Base base;
    base.reserve(rows.size());
    for (const Row& row : rows) {
        QVarLengthArray<QByteArrayView, 16> cells;
        for (const QByteArray& cell : row.cells)
            cells.append(cell);
        base.append(row.identity, cells.constData(), cells.size());
    }
    return base;
}

Base Base::of(const EntryTable& table) {
    return of(table, std::vector<char>(std::size_t(table.rowCount()), 1));
}

Base Base::of(const EntryTable& table, const std::vector<char>& fileIdentity) {
    Base base;
    const int rows = std::min(table.rowCount(), int(fileIdentity.size()));
    base.reserve(rows);
    // The rows are digested apart from each other: a large table on several cores, each its own stretch.
    const auto digestRows = [&table, &base, &fileIdentity](int first, int end, bool& identities) {
        std::array<QByteArrayView, EntryTable::StoredCells> cells;
        std::array<QByteArrayView, MergedCells> merged;
        for (int row = first; row < end; ++row) {
            table.storedRowCells(row + 1, cells);
            unsigned char* record = base.m_records.data() + qsizetype(row) * kRecordBytes;
            const QByteArrayView id = cells[Fields::index(Field::RowId)];
            if (fileIdentity[std::size_t(row)] && id.size() == IdentityBytes) {
                std::memcpy(record, id.data(), IdentityBytes);
            } else {
                std::memset(record, 0, IdentityBytes);
                identities = false;
            }
            mergedCellsOf(cells.data(), qsizetype(cells.size()), merged.data());
            digestInto(merged.data(), MergedCells, record + IdentityBytes);
        }
    };
    constexpr int kPieceRows = 4096;
    const int pieces = std::max(1, (rows + kPieceRows - 1) / kPieceRows);
    std::vector<char> identities(std::size_t(pieces), 1);
    onCores(pieces, [&](qsizetype piece) {
        bool ok = true;
        digestRows(int(piece) * kPieceRows, std::min(rows, int(piece + 1) * kPieceRows), ok);
        identities[std::size_t(piece)] = ok;
    });
    base.m_rows = rows;
    base.m_identities = std::all_of(identities.begin(), identities.end(), [](char i) { return i != 0; });
    return base;
}

void Base::reserve(qsizetype rows) {
    const std::size_t needed = std::size_t((m_rows + rows) * kRecordBytes);
    if (needed <= m_records.size())
        return;
    SecretBytes larger(needed);
    if (m_rows > 0)
        std::memcpy(larger.data(), m_records.data(), std::size_t(m_rows * kRecordBytes));
    m_records = std::move(larger);
}

void Base::append(QByteArrayView identity, const QByteArrayView* cells, qsizetype count) {
    if (std::size_t((m_rows + 1) * kRecordBytes) > m_records.size())
        reserve(std::max(m_rows, 16));
    unsigned char* record = m_records.data() + m_rows * kRecordBytes;
    if (identity.size() == IdentityBytes)
        std::memcpy(record, identity.data(), IdentityBytes);
    else {
        std::memset(record, 0, IdentityBytes);
        m_identities = false;
    }
    digestInto(cells, count, record + IdentityBytes);
    ++m_rows;
}

// Keys of the base and of both sides, in the merge's mode.
struct Matcher {
    const Base& known;
    Mode mode;
    QHash<QByteArray, QByteArray> base; // key -> digest
    QList<QByteArray> oursKeys, oursDigests, theirsKeys, theirsDigests;

    Matcher(const Base& of, const Rows& ours, const Rows& theirs) : known(of) {
        mode = known.hasIdentities() && allHaveIdentities(ours) && allHaveIdentities(theirs) ? Mode::ByIdentity
                                                                                             : Mode::ByContent;
        Keys baseKeys;
        for (int i = 0; i < known.m_rows; ++i) {
            const char* record = reinterpret_cast<const char*>(known.m_records.data()) + i * kRecordBytes;
            const QByteArray digest(record + IdentityBytes, kDigestBytes);
            base.insert(baseKeys.next(mode == Mode::ByIdentity ? QByteArray(record, IdentityBytes) : digest), digest);
        }
        side(ours, oursKeys, oursDigests);
        side(theirs, theirsKeys, theirsDigests);
    }

    void side(const Rows& rows, QList<QByteArray>& keys, QList<QByteArray>& digests) const {
        Keys seen;
        for (const Row& row : rows) {
            const QByteArray digest = digestOf(row);
            keys.append(seen.next(mode == Mode::ByIdentity ? row.identity : digest));
            digests.append(digest);
        }
    }

    // Whether a side holds exactly the base's rows in the base's order. A row the base keeps no identity for
    // may have any: the table gives such rows identities of its own as it reads them.
    bool unchanged(const Rows& rows, const QList<QByteArray>& digests) const {
        if (rows.size() != known.m_rows)
            return false;
        for (int i = 0; i < known.m_rows; ++i) {
            const char* record = reinterpret_cast<const char*>(known.m_records.data()) + i * kRecordBytes;
            const QByteArrayView identity(record, IdentityBytes);
            if (QByteArrayView(record + IdentityBytes, kDigestBytes) != digests[i])
                return false;
            if (identity != QByteArray(IdentityBytes, '\0') && identity != rows[i].identity)
                return false;
        }
        return true;
    }

    std::optional<QByteArray> baseDigest(const QByteArray& key) const {
        const auto found = base.constFind(key);
        if (found == base.constEnd())
            return std::nullopt;
        return *found;
    }
};

namespace {

// By content, both versions of a row changed on both sides are kept, each with the row's identity; the later
// takes a fresh one.
void freshenRepeatedIdentities(Result& result, const Rows& ours, const Rows& theirs) {
    QSet<QByteArray> held;
    for (Result::Item& item : result.items) {
        const Row* row = nullptr;
        if (item.source == Result::Source::Ours)
            row = item.identityOf >= 0 && hasIdentity(theirs[item.identityOf]) ? &theirs[item.identityOf]
                                                                               : &ours[item.index];
        else if (item.source == Result::Source::Theirs)
            row = &theirs[item.index];
        if (row && hasIdentity(*row)) {
            const qsizetype before = held.size();
            held.insert(row->identity);
            item.freshIdentity = held.size() == before;
        }
    }
}

} // namespace

Result merge(const Base& base, const Rows& ours, const Rows& theirs) {
    const Matcher keys(base, ours, theirs);
    Result result;
    result.mode = keys.mode;
    QHash<QByteArray, int> theirsAt;
    for (int t = 0; t < theirs.size(); ++t)
        theirsAt.insert(keys.theirsKeys[t], t);
    std::vector<bool> matched(std::size_t(theirs.size()), false);
    // What ours added, by digest, so that the same row added by theirs is not taken twice.
    QHash<QByteArray, QList<qsizetype>> oursAdded; // digest -> items not yet matched
    const auto conflict = [&result](int o, int t) {
        result.items.append({Result::Source::Conflict, int(result.conflicts.size())});
        result.conflicts.append({o, t});
    };

    for (int o = 0; o < ours.size(); ++o) {
        const QByteArray& digest = keys.oursDigests[o];
        const std::optional<QByteArray> was = keys.baseDigest(keys.oursKeys[o]);
        const int t = theirsAt.value(keys.oursKeys[o], -1);
        if (t >= 0) {
            matched[std::size_t(t)] = true;
            const QByteArray& theirsDigest = keys.theirsDigests[t];
            if (digest == theirsDigest || (was && *was == theirsDigest)) {
                result.items.append({Result::Source::Ours, o, digest == theirsDigest ? t : -1});
            } else if (was && *was == digest) {
                result.items.append({Result::Source::Theirs, t});
                ++result.changedFromTheirs;
            } else {
                conflict(o, t);
            }
        } else if (!was) {
            oursAdded[digest].append(result.items.size());
            result.items.append({Result::Source::Ours, o});
        } else if (*was == digest) {
            ++result.deletedByTheirs;
        } else {
            conflict(o, -1);
        }
    }
    for (int t = 0; t < theirs.size(); ++t) {
        if (matched[std::size_t(t)])
            continue;
        const QByteArray& digest = keys.theirsDigests[t];
        const std::optional<QByteArray> was = keys.baseDigest(keys.theirsKeys[t]);
        if (!was) {
            if (QList<qsizetype>& same = oursAdded[digest]; !same.isEmpty()) {
                result.items[same.takeFirst()].identityOf = t;
                continue;
            }
            result.items.append({Result::Source::Theirs, t});
            ++result.addedFromTheirs;
        } else if (*was != digest) {
            conflict(-1, t);
        }
        // Untouched by theirs and gone from ours: deleted here.
    }
    // One side that changed nothing cannot have caused a conflict; the other side's order wins over ours'.
    if (keys.unchanged(theirs, keys.theirsDigests)) {
        result.items.clear();
        for (int o = 0; o < ours.size(); ++o)
            result.items.append({Result::Source::Ours, o});
        result.addedFromTheirs = result.changedFromTheirs = result.deletedByTheirs = 0;
    } else if (keys.unchanged(ours, keys.oursDigests)) {
        result.items.clear();
        for (int t = 0; t < theirs.size(); ++t)
            result.items.append({Result::Source::Theirs, t});
    }
    if (result.mode == Mode::ByContent)
        freshenRepeatedIdentities(result, ours, theirs);
    return result;
}

QList<Versions> conflictVersions(const Result& result, const Rows& ours, const Rows& theirs) {
    QList<Versions> versions;
    for (const Conflict& c : result.conflicts) {
        Versions pair;
        if (c.ours >= 0)
            pair.ours = ours[c.ours];
        if (c.theirs >= 0)
            pair.theirs = theirs[c.theirs];
        versions.append(std::move(pair));
    }
    return versions;
}

void wipe(QList<Versions>& versions) {
    for (Versions& pair : versions)
        for (std::optional<Row>* side : {&pair.ours, &pair.theirs})
            if (*side)
                ::wipe((*side)->cells);
    versions.clear();
}

bool allDecided(const QList<Choice>& choices, qsizetype conflicts) {
    return choices.size() == conflicts &&
           std::none_of(choices.begin(), choices.end(), [](Choice c) { return c == Choice::Undecided; });
}

Rows resolve(const Result& result, const Rows& ours, const Rows& theirs, const QList<Choice>& choices) {
    if (!allDecided(choices, result.conflicts.size()))
        return {};
    Rows merged;
    merged.reserve(result.items.size());
    for (const Result::Item& item : result.items) {
        switch (item.source) {
        case Result::Source::Ours:
            merged.append(ours[item.index]);
            if (item.freshIdentity)
                merged.last().identity = newIdentity();
            else if (item.identityOf >= 0 && hasIdentity(theirs[item.identityOf]))
                merged.last().identity = theirs[item.identityOf].identity;
            break;
        case Result::Source::Theirs:
            merged.append(theirs[item.index]);
            if (item.freshIdentity)
                merged.last().identity = newIdentity();
            break;
        case Result::Source::Conflict: {
            const Conflict& c = result.conflicts[item.index];
            const Choice choice = choices[item.index];
            if (c.ours >= 0 && (choice == Choice::Ours || choice == Choice::Both))
                merged.append(ours[c.ours]);
            if (c.theirs >= 0 && (choice == Choice::Theirs || choice == Choice::Both)) {
                merged.append(theirs[c.theirs]);
                if (choice == Choice::Both && c.ours >= 0)
                    merged.last().identity = newIdentity();
            }
            break;
        }
        }
    }
    return merged;
}

QByteArray newIdentity() {
    QByteArray identity(IdentityBytes, Qt::Uninitialized);
    if (sodiumReady())
        randombytes_buf(identity.data(), std::size_t(identity.size()));
    return identity;
}

Rows rowsOf(const EntryTable& table) {
    Rows rows;
    rows.reserve(table.rowCount());
    for (int row = 1; row <= table.rowCount(); ++row) {
        Row merged;
        merged.identity = table.rowId(row).toByteArray();
        merged.cells.reserve(MergedCells);
        for (qsizetype k = 0; k < MergedCells; ++k)
            merged.cells.append(table.storedText(row, mergedField(k)).toByteArray());
        rows.append(std::move(merged));
    }
    return rows;
}

Rows rowsOf(const EntryList& entries) {
    Rows rows;
    rows.reserve(entries.size());
    for (const Entry& entry : entries) {
        Row row{entry[Field::RowId], {}};
        row.cells.reserve(MergedCells);
        for (qsizetype k = 0; k < MergedCells; ++k)
            row.cells.append(entry[mergedField(k)]);
        rows.append(std::move(row));
    }
    return rows;
}

EntryList entriesOf(const Rows& rows) {
    EntryList entries;
    entries.reserve(rows.size());
    for (const Row& row : rows) {
        Entry entry;
        for (qsizetype k = 0; k < MergedCells && k < row.cells.size(); ++k)
            entry[mergedField(k)] = row.cells[k];
        // A row without an identity gets a new one in the table.
        entry[Field::RowId] = row.identity;
        entries.append(std::move(entry));
    }
    return entries;
}

} // namespace StoreMerge
