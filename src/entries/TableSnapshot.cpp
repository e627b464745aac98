/*
 * Packs a table snapshot into one flat byte string and unpacks it again. Encoding runs the same
 * write routine twice, first to count the bytes and then to fill a buffer of just that size, so
 * the texts go straight into guarded memory. Decoding reads the values back in the order they were
 * written, bounds each count by the bytes left, and wipes what it has read so far when anything
 * fails.
 */
#include "entries/TableSnapshot.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Leads the encoding and is checked first by read. Nothing else in the bytes describes the layout,
// so a change to the order of fields needs another value here.
constexpr char magic[] = "VkTable3";
// The literal's closing zero is left out, which makes this 8 bytes.
constexpr std::size_t magicBytes = sizeof(magic) - 1;

// Bits of the single flags byte: hidden passwords, a usable read button and an ascending next sort
// give 1 | 2 = 3.
enum Flag : unsigned char {
    Hidden = 1,
    ReadUsable = 2,
    SortDescending = 4,
};

// Writes straight into the guarded buffer: a first pass with no buffer only counts the bytes.
class Writer {
public:
    explicit Writer(unsigned char* out = nullptr) : m_out(out) {}
    void raw(const void* data, std::size_t size) {
        if (m_out && size)
            std::memcpy(m_out + m_size, data, size);
        m_size += size;
    }
    void byte(unsigned char b) { raw(&b, 1); }
    void number(qint64 value) {
        const qint64 le = qToLittleEndian(value);
        raw(&le, sizeof le);
    }
    // Length first, then the bytes: "abc" takes 8 + 3 = 11 bytes, an empty text takes 8.
    void text(const QByteArray& t) {
        number(t.size());
        raw(t.constData(), std::size_t(t.size()));
    }
    std::size_t size() const { return m_size; }

private:
    unsigned char* m_out;
    std::size_t m_size = 0;
};

// Walks the bytes without owning them, so the SecretBytes must outlive it. After a failed call the
// position is not rewound, so the caller has to stop there.
class Reader {
public:
    explicit Reader(const SecretBytes& in) : m_in(in.data()), m_left(in.size()) {}
    bool raw(void* data, std::size_t size) {
        if (size > m_left)
            return false;
        if (size)
            std::memcpy(data, m_in, size);
        m_in += size;
        m_left -= size;
        return true;
    }
    bool byte(unsigned char& b) { return raw(&b, 1); }
    bool number(qint64& value) {
        qint64 le = 0;
        if (!raw(&le, sizeof le))
            return false;
        value = qFromLittleEndian(le);
        return true;
    }
    bool count(qsizetype& n) {
        qint64 value = 0;
        // A count can never exceed the bytes left, which bounds every allocation below.
        if (!number(value) || value < 0 || std::uint64_t(value) > m_left)
            return false;
        n = qsizetype(value);
        return true;
    }
    bool integer(int& value) {
        qint64 wide = 0;
        // Stored as 64 bits, so the range is checked before narrowing; otherwise 4294967296 would
        // come back as 0.
        if (!number(wide) || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
            return false;
        value = int(wide);
        return true;
    }
    bool text(QByteArray& t) {
        qsizetype n = 0;
        if (!count(n))
            return false;
        t = QByteArray(reinterpret_cast<const char*>(m_in), n);
        m_in += n;
        m_left -= std::size_t(n);
        return true;
    }
    bool atEnd() const { return m_left == 0; }

private:
    const unsigned char* m_in;
    std::size_t m_left;
};

// The order here must match read. The number of cells in a row is not stored: both sides rely on
// how many an Entry has.
void write(Writer& w, const TableSnapshot& s) {
    w.raw(magic, magicBytes);
    w.byte((s.passwordsHidden ? Hidden : 0) | (s.readUsable ? ReadUsable : 0) |
           (s.nextSortDescending ? SortDescending : 0));
    for (const int n : {s.verticalScroll, s.horizontalScroll, s.currentRow, s.currentColumn})
        w.number(n);
    w.number(s.rows.size());
    for (qsizetype r = 0; r < s.rows.size(); ++r) {
        // A selected list shorter than the rows counts the missing flags as not selected.
        w.byte(std::size_t(r) < s.selected.size() && s.selected[std::size_t(r)] ? 1 : 0);
        for (const QByteArray& cell : s.rows[r])
            w.text(cell);
    }
    w.number(qint64(s.history.size()));
    for (const EntryList& step : s.history) {
        w.number(step.size());
        for (const Entry& row : step)
            for (const QByteArray& cell : row)
                w.text(cell);
    }
}

bool read(Reader& r, TableSnapshot& s) {
    char head[magicBytes];
    if (!r.raw(head, magicBytes) || std::memcmp(head, magic, magicBytes) != 0)
        return false;
    unsigned char flags = 0;
    qsizetype rows = 0;
    if (!r.byte(flags) || !r.integer(s.verticalScroll) || !r.integer(s.horizontalScroll) || !r.integer(s.currentRow) ||
        !r.integer(s.currentColumn) || !r.count(rows))
        return false;
    s.passwordsHidden = flags & Hidden;
    s.readUsable = flags & ReadUsable;
    s.nextSortDescending = flags & SortDescending;
    // Each row takes at least its flag byte, so a genuine row count passes the check against the
    // bytes left.
    s.rows.resize(rows);
    s.selected.assign(std::size_t(rows), false);
    for (qsizetype i = 0; i < rows; ++i) {
        unsigned char selected = 0;
        if (!r.byte(selected))
            return false;
        s.selected[std::size_t(i)] = selected != 0;
        for (QByteArray& cell : s.rows[i])
            if (!r.text(cell))
                return false;
    }
    qsizetype steps = 0;
    if (!r.count(steps))
        return false;
    s.history.resize(std::size_t(steps));
    for (EntryList& step : s.history) {
        qsizetype texts = 0;
        if (!r.count(texts))
            return false;
        step.resize(texts);
        for (Entry& row : step)
            for (QByteArray& cell : row)
                if (!r.text(cell))
                    return false;
    }
    // Bytes left over mean the data is not one whole snapshot, so they fail the decode too.
    return r.atEnd();
}

} // namespace

SecretBytes TableSnapshot::encode() const {
    Writer counting;
    write(counting, *this);
    // Both passes add up the same sizes, so the second one ends exactly at the end of this buffer.
    SecretBytes bytes(counting.size());
    Writer writer(bytes.data());
    write(writer, *this);
    return bytes;
}

std::optional<TableSnapshot> TableSnapshot::decode(const SecretBytes& bytes) {
    Reader r(bytes);
    TableSnapshot s;
    // A read that stops halfway may already have put passwords into s.
    if (!read(r, s)) {
        s.wipe();
        return std::nullopt;
    }
    return s;
}

void TableSnapshot::wipe() {
    // The entries wipe their texts as they go.
    rows.clear();
    selected.clear();
    history.clear();
}
