#include "notebook/StoreMerge.h"

#include "entries/EntryTable.h"
#include "vault/OnCores.h"
#include "vault/Sodium.h"

#include <QVarLengthArray>

#include <sodium.h>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Sixteen bytes: that two different rows among millions share a digest has odds below 2^-80.
constexpr qsizetype kDigestBytes = crypto_generichash_BYTES_MIN;
// A record is the identity followed by the digest, with no gap, so the record of row index n
// starts at n * kRecordBytes.
constexpr qsizetype kRecordBytes = StoreMerge::IdentityBytes + kDigestBytes;

// Row ids are copied into the records byte for byte, so the two sizes must agree.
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
    std::size_t touched = 0; // wiped at the end: a row's texts fill a little of the buffer, most never
    const auto add = [&](const void* bytes, std::size_t size) {
        if (used + size > sizeof gathered) {
            crypto_generichash_update(&state, gathered, used);
            touched = std::max(touched, used);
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
    sodium_memzero(gathered, std::max(touched, used));
    sodium_memzero(&state, sizeof state);
}

// Asks for memory to be brought into the cache before it is read: only a hint, so a compiler without it does
// without.
inline void fetchSoon(const void* where) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(where);
#else
    (void)where;
#endif
}

// Runs work(0) … work(count − 1) on several cores, each core taking the next piece as it finishes one, so that
// a core another process holds up leaves its share to the others.
template <typename Work> void onCoresInTurn(qsizetype count, const Work& work) {
    std::atomic<qsizetype> next{0};
    onCores(std::min<qsizetype>(count, 8), [&](qsizetype) {
        for (qsizetype piece = next++; piece < count; piece = next++)
            work(piece);
    });
}

// The 16 bytes a row is matched by: its identity, or the digest of its cells.
// No initializer: arrays of keys are written by the cores that fill them, not zeroed first (Key() is zero).
struct Key {
    quint64 low;
    quint64 high;
    static Key of(const void* bytes) {
        Key key;
        std::memcpy(&key.low, bytes, sizeof key.low);
        std::memcpy(&key.high, static_cast<const char*>(bytes) + sizeof key.low, sizeof key.high);
        return key;
    }
    bool operator==(const Key&) const = default;
};
static_assert(sizeof(Key) == kDigestBytes && sizeof(Key) == StoreMerge::IdentityBytes);
static_assert(std::is_trivially_default_constructible_v<Key>);

Key digestOf(const StoreMerge::Row& row) {
    QVarLengthArray<QByteArrayView, 16> cells;
    for (const QByteArray& cell : row.cells)
        cells.append(cell);
    unsigned char sum[kDigestBytes];
    digestInto(cells.constData(), cells.size(), sum);
    return Key::of(sum);
}

bool hasIdentity(const StoreMerge::Row& row) {
    return row.identity.size() == StoreMerge::IdentityBytes;
}

// True for an empty side, so a side without rows does not force matching by content.
bool allHaveIdentities(const StoreMerge::Rows& rows) {
    return std::all_of(rows.begin(), rows.end(), hasIdentity);
}

// The merge's own large arrays (row numbers, identities and keyed digests; no text) are mapped apart, on huge
// pages: an array of a million rows then faults in a few dozen pages instead of thousands (each fault of a
// fresh page costs microseconds here), needs a few entries of the address map where it is read at random, and
// goes back without the scrubbing of freed heap memory. Smaller ones stay on the heap, whose pages are in use.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

bool mappedApart(std::size_t bytes) {
#ifdef Q_OS_LINUX
    return bytes >= kHugePage;
#else
    (void)bytes;
    return false;
#endif
}

std::size_t mappedBytes(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// Zero-filled pages for bytes (mappedApart), starting on a huge page.
void* mapScratch(std::size_t bytes) {
#ifdef Q_OS_LINUX
    const std::size_t size = mappedBytes(bytes);
    void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    char* const start = static_cast<char*>(mapped);
    char* const first = start + (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
    if (first > start)
        munmap(start, std::size_t(first - start));
    if (first + size < start + size + kHugePage)
        munmap(first + size, std::size_t(start + size + kHugePage - (first + size)));
    (void)madvise(first, size, MADV_HUGEPAGE);
    return first;
#else
    (void)bytes;
    throw std::bad_alloc();
#endif
}

void unmapScratch(void* data, std::size_t bytes) {
#ifdef Q_OS_LINUX
    munmap(data, mappedBytes(bytes));
#else
    (void)data;
    (void)bytes;
#endif
}

// The allocator of the merge's own arrays (see mapScratch).
template <typename T> struct Scratch {
    using value_type = T;
    Scratch() = default;
    template <typename U> Scratch(const Scratch<U>&) noexcept {}

    // A value made without one is left as it is, so that a new array is first touched by whoever fills it:
    // the pages of a large one then fault in on the cores that fill it, side by side.
    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }

    T* allocate(std::size_t count) {
        if (mappedApart(count * sizeof(T)))
            return static_cast<T*>(mapScratch(count * sizeof(T)));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* data, std::size_t count) noexcept {
        if (mappedApart(count * sizeof(T)))
            unmapScratch(data, count * sizeof(T));
        else
            std::allocator<T>().deallocate(data, count);
    }
    template <typename U> bool operator==(const Scratch<U>&) const noexcept { return true; }
};
template <typename T> using ScratchVector = std::vector<T, Scratch<T>>;

// Zero-filled memory for count values of T, which need no constructor.
template <typename T> class ZeroedBlock {
public:
    explicit ZeroedBlock(std::size_t count) : m_bytes(std::max<std::size_t>(count, 1) * sizeof(T)) {
        m_data = static_cast<T*>(mappedApart(m_bytes) ? mapScratch(m_bytes) : std::calloc(1, m_bytes));
        if (!m_data)
            throw std::bad_alloc();
    }
    ~ZeroedBlock() {
        if (mappedApart(m_bytes))
            unmapScratch(m_data, m_bytes);
        else
            std::free(m_data);
    }
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;

    T& operator[](std::size_t at) { return m_data[at]; }
    const T& operator[](std::size_t at) const { return m_data[at]; }

private:
    std::size_t m_bytes;
    T* m_data = nullptr;
};

// A large list the merge fills (its result, the merged rows) is on the heap, where each of its fresh pages would
// fault in apart, one after the other, as the list is written: asked for huge pages and faulted in on several
// cores first. Memory that the machine had given back to its host costs far more to fault in than memory in use.
void prepareLarge(const void* data, std::size_t bytes) {
#ifdef Q_OS_LINUX
    constexpr std::size_t kLarge = std::size_t(16) << 20;
    if (bytes < kLarge)
        return;
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) / kHugePage * kHugePage;
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) / kHugePage * kHugePage;
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    constexpr qsizetype kStretches = 8;
    const std::size_t hugePages = (to - from) / kHugePage;
    onCores(kStretches, [&](qsizetype k) {
        const std::uintptr_t first = from + hugePages * std::size_t(k) / kStretches * kHugePage;
        const std::uintptr_t end = from + hugePages * std::size_t(k + 1) / kStretches * kHugePage;
        if (end > first)
            (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    });
#endif
#else
    (void)data;
    (void)bytes;
#endif
}

// Identities and digests are random, but a store may hold made-up identities: mixed all the same.
quint64 mixed(const Key& key) {
    quint64 h = key.low * 0x9E3779B97F4A7C15ULL ^ (key.high + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    return h;
}

// Keys with four numbers each (-1 until set), held inline in one flat table with linear probing, so that a
// lookup reads one place in memory: a hash of byte arrays would compare each probe with a key elsewhere on
// the heap. The all-zero key, which marks a free slot, has a slot of its own.
class KeyTable {
public:
    struct Slot {
        Key key{};
        qint32 at(int k) const { return ~m_value[std::size_t(k)]; }
        void put(int k, qint32 value) { m_value[std::size_t(k)] = ~value; }

    private:
        std::array<qint32, 4> m_value{}; // each held inverted, so that zeroed memory holds -1
    };

    explicit KeyTable(qsizetype expected) { clear(expected); }

    // Empty again, with room for about expected keys; the memory it holds is kept when large enough.
    void clear(qsizetype expected) {
        const std::size_t count = std::bit_ceil(std::size_t(expected) * 10 / 7 + 16);
        if (count > m_capacity) {
            m_slots = std::make_unique<ZeroedBlock<Slot>>(count);
            m_capacity = count;
        } else {
            std::fill_n(&(*m_slots)[0], count, Slot());
        }
        m_count = count;
        m_used = 0;
        m_zero = Slot();
        m_zeroUsed = false;
    }

    // The key's slot, made when new.
    Slot& insert(const Key& key) {
        if (key == Key()) {
            m_zeroUsed = true;
            return m_zero;
        }
        if ((m_used + 1) * 10 > m_count * 7)
            resize(m_count * 2);
        Slot& slot = (*m_slots)[place(key)];
        if (slot.key == Key()) {
            slot.key = key;
            ++m_used;
        }
        return slot;
    }

    // The key's slot, or nullptr.
    Slot* find(const Key& key) {
        if (key == Key())
            return m_zeroUsed ? &m_zero : nullptr;
        Slot& slot = (*m_slots)[place(key)];
        return slot.key == key ? &slot : nullptr;
    }

private:
    // The key's slot, or the free slot where it would go.
    std::size_t place(const Key& key) const {
        const std::size_t mask = m_count - 1;
        for (std::size_t at = std::size_t(mixed(key)) & mask;; at = (at + 1) & mask)
            if ((*m_slots)[at].key == key || (*m_slots)[at].key == Key())
                return at;
    }

    void resize(std::size_t count) {
        auto old = std::make_unique<ZeroedBlock<Slot>>(count);
        old.swap(m_slots);
        const std::size_t oldCount = m_count;
        m_count = m_capacity = count;
        for (std::size_t at = 0; old && at < oldCount; ++at)
            if (!((*old)[at].key == Key()))
                (*m_slots)[place((*old)[at].key)] = (*old)[at];
    }

    std::unique_ptr<ZeroedBlock<Slot>> m_slots;
    std::size_t m_capacity = 0;
    std::size_t m_count = 0;
    std::size_t m_used = 0;
    Slot m_zero;
    bool m_zeroUsed = false;
};

// A row's key with its row, as the pairing lays out a side's rows by their key's bucket.
struct Keyed {
    unsigned char key[sizeof(Key)];
    qint32 row;
};

// Where a side's keys are read: the k-th at first + k * stride.
struct KeySource {
    const unsigned char* first;
    std::size_t stride;
    qint32 rows;
    Key at(qint32 row) const { return Key::of(first + std::size_t(row) * stride); }
};

// The rows of the base, of theirs and of ours laid out bucket by bucket, each bucket in the rows' order. A key's
// bucket is the top bits of its mix (its place in a bucket's table the low bits). Laid out on several cores,
// each a stretch of one side's rows with places of its own in every bucket.
class Layout {
public:
    enum Side { Base, Theirs, Ours, Sides };

    Layout(const std::array<KeySource, Sides>& sources, int bits) : m_bits(bits) {
        struct Piece {
            Side side;
            qint32 first, end;
        };
        std::vector<Piece> pieces;
        for (const Side side : {Base, Theirs, Ours}) {
            m_rows[side].resize(std::size_t(sources[side].rows));
            m_start[side].resize(buckets() + 1);
            for (qint32 first = 0; first < sources[side].rows; first += kPieceRows)
                pieces.push_back({side, first, qint32(std::min<qsizetype>(sources[side].rows, first + kPieceRows))});
        }
        // Per piece, per bucket: its rows there, then where the first of them goes.
        std::vector<qint32> next(pieces.size() * buckets(), 0);
        onCoresInTurn(qsizetype(pieces.size()), [&](qsizetype p) {
            const Piece& piece = pieces[std::size_t(p)];
            qint32* const counts = &next[std::size_t(p) * buckets()];
            for (qint32 r = piece.first; r < piece.end; ++r)
                ++counts[bucketOf(sources[piece.side].at(r))];
        });
        for (const Side side : {Base, Theirs, Ours}) {
            qint32 at = 0;
            for (std::size_t bucket = 0; bucket < buckets(); ++bucket) {
                m_start[side][bucket] = at;
                for (std::size_t p = 0; p < pieces.size(); ++p)
                    if (pieces[p].side == side)
                        at += std::exchange(next[p * buckets() + bucket], at);
            }
            m_start[side][buckets()] = at;
        }
        onCoresInTurn(qsizetype(pieces.size()), [&](qsizetype p) {
            const Piece& piece = pieces[std::size_t(p)];
            qint32* const into = &next[std::size_t(p) * buckets()];
            ScratchVector<Keyed>& rows = m_rows[piece.side];
            for (qint32 r = piece.first; r < piece.end; ++r) {
                const Key key = sources[piece.side].at(r);
                Keyed& keyed = rows[std::size_t(into[bucketOf(key)]++)];
                std::memcpy(keyed.key, &key, sizeof key);
                keyed.row = r;
            }
        });
    }

    std::size_t buckets() const { return std::size_t(1) << m_bits; }
    const Keyed* begin(Side side, std::size_t bucket) const { return m_rows[side].data() + m_start[side][bucket]; }
    qint32 size(Side side, std::size_t bucket) const { return m_start[side][bucket + 1] - m_start[side][bucket]; }

private:
    static constexpr qint32 kPieceRows = 16384;
    std::size_t bucketOf(const Key& key) const { return m_bits ? std::size_t(mixed(key) >> (64 - m_bits)) : 0; }

    int m_bits;
    std::array<ScratchVector<Keyed>, Sides> m_rows;
    std::array<std::vector<qint32>, Sides> m_start;
};

Key keyOf(const Keyed& keyed) {
    return Key::of(keyed.key);
}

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

// rows is the number to come on top of those already held. The size of m_records is capacity only;
// m_rows says how much of it is filled.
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
    // Room doubles as it runs out: 16 rows at first, then 32, then 64.
    if (std::size_t((m_rows + 1) * kRecordBytes) > m_records.size())
        reserve(std::max(m_rows, 16));
    unsigned char* record = m_records.data() + m_rows * kRecordBytes;
    if (identity.size() == IdentityBytes)
        std::memcpy(record, identity.data(), IdentityBytes);
    else {
        // The zeros only fill the place; the cleared flag is what keeps them from being used as an
        // identity, and later rows do not set it again.
        std::memset(record, 0, IdentityBytes);
        m_identities = false;
    }
    digestInto(cells, count, record + IdentityBytes);
    ++m_rows;
}

// How the rows of the base and of both sides pair up, in the merge's mode: a row identity (or digest) that one
// side holds several times is paired by its occurrence, the k-th of ours with the k-th of theirs and of the base.
struct Matcher {
    const Base& known;
    Mode mode;
    ScratchVector<Key> oursDigests, theirsDigests;
    ScratchVector<qint32> oursBase, oursTheirs, theirsBase; // the paired row, or -1

    Matcher(const Base& of, const Rows& ours, const Rows& theirs) : known(of) {
        mode = known.hasIdentities() && allHaveIdentities(ours) && allHaveIdentities(theirs) ? Mode::ByIdentity
                                                                                             : Mode::ByContent;
        ScratchVector<Key> oursIdentities, theirsIdentities;
        digest(ours, theirs, oursIdentities, theirsIdentities);
        pair(mode == Mode::ByIdentity ? oursIdentities : oursDigests,
             mode == Mode::ByIdentity ? theirsIdentities : theirsDigests);
    }

    // Each row is digested apart from the others: both sides on several cores, a stretch at a time. By
    // identity, the identities are gathered there too, out of the rows spread over the heap.
    void digest(const Rows& ours, const Rows& theirs, ScratchVector<Key>& oursIdentities,
                ScratchVector<Key>& theirsIdentities) {
        oursDigests.resize(std::size_t(ours.size()));
        theirsDigests.resize(std::size_t(theirs.size()));
        const bool identities = mode == Mode::ByIdentity;
        if (identities) {
            oursIdentities.resize(std::size_t(ours.size()));
            theirsIdentities.resize(std::size_t(theirs.size()));
        }
        constexpr qsizetype kPieceRows = 4096;
        constexpr qsizetype kAheadRows = 4;
        const qsizetype oursPieces = (ours.size() + kPieceRows - 1) / kPieceRows;
        const qsizetype theirsPieces = (theirs.size() + kPieceRows - 1) / kPieceRows;
        digestKey(); // made once, before the cores share it
        onCoresInTurn(oursPieces + theirsPieces, [&](qsizetype piece) {
            const bool isOurs = piece < oursPieces;
            const Rows& rows = isOurs ? ours : theirs;
            ScratchVector<Key>& digests = isOurs ? oursDigests : theirsDigests;
            ScratchVector<Key>& keys = isOurs ? oursIdentities : theirsIdentities;
            const qsizetype first = (isOurs ? piece : piece - oursPieces) * kPieceRows;
            const qsizetype end = std::min(rows.size(), first + kPieceRows);
            for (qsizetype r = first; r < end; ++r) {
                // The cells lie apart on the heap: asked for a few rows ahead, they arrive side by side.
                if (r + 2 * kAheadRows < end)
                    fetchSoon(rows[r + 2 * kAheadRows].cells.constData());
                if (r + kAheadRows < end) {
                    const Row& ahead = rows[r + kAheadRows];
                    for (const QByteArray& cell : ahead.cells)
                        fetchSoon(cell.constData());
                    fetchSoon(ahead.identity.constData());
                }
                digests[std::size_t(r)] = digestOf(rows[r]);
                if (identities)
                    keys[std::size_t(r)] = Key::of(rows[r].identity.constData());
            }
        });
    }

    // Rows of the base and of theirs in a bucket, about: its table and chains then fit a core's cache.
    static constexpr qsizetype kBucketRows = 8192;

    const unsigned char* record(qint32 row) const { return known.m_records.data() + qsizetype(row) * kRecordBytes; }
    Key baseDigest(qint32 row) const { return Key::of(record(row) + IdentityBytes); }

    // Per key: the base's rows chained in their order, with one place in that chain for ours and one for
    // theirs, and theirs' rows chained likewise with a place for ours. Each side walks its places forward as
    // it meets the key again, so the k-th occurrence pairs with the k-th. A key's rows of all three sides lie
    // in one bucket, and the buckets are paired apart, on several cores, each in a table that stays in the
    // core's cache: one table of a million keys would miss the cache and the address map at every step.
    void pair(const ScratchVector<Key>& oursKeys, const ScratchVector<Key>& theirsKeys) {
        const qint32 baseRows = known.m_rows;
        const qint32 theirsRows = qint32(theirsKeys.size());
        const qint32 oursRows = qint32(oursKeys.size());
        int bits = 0;
        while (bits < 16 && (qsizetype(baseRows) + theirsRows) >> bits > kBucketRows)
            ++bits;
        const unsigned char* const baseKeys =
            baseRows > 0 ? record(0) + (mode == Mode::ByIdentity ? 0 : IdentityBytes) : nullptr;
        const Layout layout(
            {KeySource{baseKeys, std::size_t(kRecordBytes), baseRows},
             KeySource{reinterpret_cast<const unsigned char*>(theirsKeys.data()), sizeof(Key), theirsRows},
             KeySource{reinterpret_cast<const unsigned char*>(oursKeys.data()), sizeof(Key), oursRows}},
            bits);
        theirsBase.resize(std::size_t(theirsRows));
        oursBase.resize(std::size_t(oursRows));
        oursTheirs.resize(std::size_t(oursRows));
        // Each core takes the next bucket as it finishes one, in a table and chains of its own.
        std::atomic<std::size_t> next{0};
        onCores(std::min<qsizetype>(qsizetype(layout.buckets()), 8), [&](qsizetype) {
            KeyTable table(kBucketRows / 2);
            std::vector<qint32> baseNext, theirsNext;
            for (std::size_t bucket = next++; bucket < layout.buckets(); bucket = next++) {
                baseNext.resize(std::size_t(layout.size(Layout::Base, bucket)));
                theirsNext.resize(std::size_t(layout.size(Layout::Theirs, bucket)));
                pairBucket(layout, bucket, table, baseNext, theirsNext);
            }
        });
    }

    // One bucket, its rows of the base and of theirs numbered in the bucket from 0 for its chains. Each row's
    // pair is written by the core that pairs its bucket.
    void pairBucket(const Layout& layout, std::size_t bucket, KeyTable& table, std::vector<qint32>& baseNext,
                    std::vector<qint32>& theirsNext) {
        enum { BaseForOurs, BaseForTheirs, TheirsForOurs, TheirsLast };
        const Keyed* const baseRows = layout.begin(Layout::Base, bucket);
        const Keyed* const theirsRows = layout.begin(Layout::Theirs, bucket);
        const Keyed* const oursRows = layout.begin(Layout::Ours, bucket);
        const qint32 baseCount = layout.size(Layout::Base, bucket);
        const qint32 theirsCount = layout.size(Layout::Theirs, bucket);
        const qint32 oursCount = layout.size(Layout::Ours, bucket);
        table.clear(baseCount + theirsCount / 8);
        for (qint32 b = baseCount - 1; b >= 0; --b) {
            KeyTable::Slot& slot = table.insert(keyOf(baseRows[b]));
            baseNext[std::size_t(b)] = slot.at(BaseForOurs);
            slot.put(BaseForOurs, b);
            slot.put(BaseForTheirs, b);
        }
        for (qint32 t = 0; t < theirsCount; ++t) {
            KeyTable::Slot& slot = table.insert(keyOf(theirsRows[t]));
            const qint32 b = slot.at(BaseForTheirs);
            theirsBase[std::size_t(theirsRows[t].row)] = b >= 0 ? baseRows[b].row : -1;
            if (b >= 0)
                slot.put(BaseForTheirs, baseNext[std::size_t(b)]);
            theirsNext[std::size_t(t)] = -1;
            if (slot.at(TheirsLast) >= 0)
                theirsNext[std::size_t(slot.at(TheirsLast))] = t;
            else
                slot.put(TheirsForOurs, t);
            slot.put(TheirsLast, t);
        }
        for (qint32 o = 0; o < oursCount; ++o) {
            const std::size_t row = std::size_t(oursRows[o].row);
            oursBase[row] = oursTheirs[row] = -1;
            KeyTable::Slot* slot = table.find(keyOf(oursRows[o]));
            if (!slot)
                continue;
            if (const qint32 b = slot->at(BaseForOurs); b >= 0) {
                oursBase[row] = baseRows[b].row;
                slot->put(BaseForOurs, baseNext[std::size_t(b)]);
            }
            if (const qint32 t = slot->at(TheirsForOurs); t >= 0) {
                oursTheirs[row] = theirsRows[t].row;
                slot->put(TheirsForOurs, theirsNext[std::size_t(t)]);
            }
        }
    }

    // Whether a side holds exactly the base's rows in the base's order. A row the base keeps no identity for
    // may have any: the table gives such rows identities of its own as it reads them.
    bool unchanged(const Rows& rows, const ScratchVector<Key>& digests) const {
        if (rows.size() != known.m_rows)
            return false;
        for (qint32 b = 0; b < known.m_rows; ++b) {
            if (!(baseDigest(b) == digests[std::size_t(b)]))
                return false;
            const Key identity = Key::of(record(b));
            if (!(identity == Key()) && QByteArrayView(reinterpret_cast<const char*>(record(b)), IdentityBytes) !=
                                            QByteArrayView(rows[b].identity))
                return false;
        }
        return true;
    }
};

namespace {

// By content, both versions of a row changed on both sides are kept, each with the row's identity; the later
// takes a fresh one.
void freshenRepeatedIdentities(Result& result, const Rows& ours, const Rows& theirs) {
    KeyTable held(1024);
    for (Result::Item& item : result.items) {
        const Row* row = nullptr;
        if (item.source == Result::Source::Ours)
            row = item.identityOf >= 0 && hasIdentity(theirs[item.identityOf]) ? &theirs[item.identityOf]
                                                                               : &ours[item.index];
        else if (item.source == Result::Source::Theirs)
            row = &theirs[item.index];
        if (row && hasIdentity(*row)) {
            KeyTable::Slot& slot = held.insert(Key::of(row->identity.constData()));
            item.freshIdentity = slot.at(0) >= 0;
            slot.put(0, 0);
        }
    }
}

} // namespace

Result merge(const Base& base, const Rows& ours, const Rows& theirs) {
    const Matcher keys(base, ours, theirs);

    Result result;
    result.mode = keys.mode;
    result.items.reserve(ours.size() + theirs.size() / 16 + 16);
    prepareLarge(result.items.constData(), std::size_t(result.items.capacity()) * sizeof(Result::Item));
    ScratchVector<char> matched(std::size_t(theirs.size()), 0);
    // What ours added, by digest, so that the same row added by theirs is not taken twice: per digest the
    // first and last of these items not yet matched, chained in their order.
    enum { First, Last };
    KeyTable oursAdded(ours.size() / 64);
    std::vector<qint32> addedItem, nextAdded; // per row ours added: its item, the next such item with its digest
    const auto conflict = [&result](int o, int t) {
        result.items.append({Result::Source::Conflict, int(result.conflicts.size())});
        result.conflicts.append({o, t});
    };

    for (int o = 0; o < ours.size(); ++o) {
        const Key& digest = keys.oursDigests[std::size_t(o)];
        const qint32 b = keys.oursBase[std::size_t(o)];
        const std::optional<Key> was = b >= 0 ? std::optional(keys.baseDigest(b)) : std::nullopt;
        const int t = keys.oursTheirs[std::size_t(o)];
        if (t >= 0) {
            matched[std::size_t(t)] = 1;
            const Key& theirsDigest = keys.theirsDigests[std::size_t(t)];
            if (digest == theirsDigest || (was && *was == theirsDigest)) {
                result.items.append({Result::Source::Ours, o, digest == theirsDigest ? t : -1});
            } else if (was && *was == digest) {
                result.items.append({Result::Source::Theirs, t});
                ++result.changedFromTheirs;
            } else {
                conflict(o, t);
            }
        } else if (!was) {
            KeyTable::Slot& same = oursAdded.insert(digest);
            const qint32 added = qint32(addedItem.size());
            addedItem.push_back(qint32(result.items.size()));
            nextAdded.push_back(-1);
            if (same.at(Last) >= 0)
                nextAdded[std::size_t(same.at(Last))] = added;
            else
                same.put(First, added);
            same.put(Last, added);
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
        const Key& digest = keys.theirsDigests[std::size_t(t)];
        const qint32 b = keys.theirsBase[std::size_t(t)];
        if (b < 0) {
            if (KeyTable::Slot* same = oursAdded.find(digest); same && same->at(First) >= 0) {
                const qint32 added = same->at(First);
                result.items[addedItem[std::size_t(added)]].identityOf = t;
                same->put(First, nextAdded[std::size_t(added)]);
                continue;
            }
            result.items.append({Result::Source::Theirs, t});
            ++result.addedFromTheirs;
        } else if (!(keys.baseDigest(b) == digest)) {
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

// Keeps the order of the conflicts, so the choice at an index belongs to the versions at that
// index.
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

// With no conflicts, an empty list of choices counts as decided.
bool allDecided(const QList<Choice>& choices, qsizetype conflicts) {
    return choices.size() == conflicts &&
           std::none_of(choices.begin(), choices.end(), [](Choice c) { return c == Choice::Undecided; });
}

Rows resolve(const Result& result, const Rows& ours, const Rows& theirs, const QList<Choice>& choices) {
    if (!allDecided(choices, result.conflicts.size()))
        return {};
    Rows merged;
    merged.reserve(result.items.size());
    prepareLarge(merged.constData(), std::size_t(merged.capacity()) * sizeof(Row));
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
