/*
 * Keeps tables of short texts in encrypted files. openStore reads and decrypts a whole file into a
 * Store, the record methods work on that copy in memory, and closeStore seals it again and
 * replaces the file if anything changed. Most methods act on the current store, the one opened
 * last, and report through fail and succeed, which set lastError. A process-wide set of names
 * keeps one file from being open twice, even through different RecordStore objects.
 */
#include "platform/RecordStore.h"

#include "BuildSettings.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// File layout, all integers little-endian:
//   header (64 bytes, authenticated as associated data)
//     magic "VLKSTOR\x1a", u16 format version, u16 KDF algorithm, u32 Argon2id passes, u64 Argon2id memory
//     in bytes, 16-byte salt, 24-byte nonce
//   body, sealed with XChaCha20-Poly1305 (16-byte tag at the end)
//     u16 field count; per field: u8 name length, name, u8 type, u16 width
//     u32 record count; per record: u8 flags (1 = deleted); per field: u16 length, bytes

namespace {

KdfCost& chosenCost() {
    // The 1024ULL makes the product 64-bit, so a large KiB setting does not overflow on its way to
    // bytes. The static is shared by the whole process and has no lock.
    static KdfCost cost{BuildSettings::kdfOpsLimit, BuildSettings::kdfMemLimitKiB * 1024ULL};
    return cost;
}

constexpr char kMagic[8] = {'V', 'L', 'K', 'S', 'T', 'O', 'R', '\x1a'};
constexpr quint16 kFormatVersion = 1;
constexpr quint16 kKdfArgon2id13 = 2;
constexpr qsizetype kSaltBytes = crypto_pwhash_SALTBYTES;
constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr qsizetype kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// 8 + 2 + 2 + 4 + 8 + 16 + 24 = 64. The assertion below stops the build if a libsodium size ever
// differs, since that would change the file format.
constexpr qsizetype kHeaderBytes = 8 + 2 + 2 + 4 + 8 + kSaltBytes + kNonceBytes;
static_assert(kHeaderBytes == 64);

// A file names its own key-derivation cost, so these bounds keep a crafted file from costing more than a
// second or two of work and a gigabyte of memory before it is refused.
constexpr unsigned long long kMaxOpsLimit = 16;
constexpr unsigned long long kMaxMemLimit = 1ULL << 30;
// Cell offsets are 32-bit.
constexpr qint64 kMaxBodyBytes = qint64(1) << 30;

constexpr int kMaxFields = 1024;
constexpr qsizetype kMaxNameBytes = 16;
// Widths and text lengths are stored as u16, so this limit can't go above 65535 without a new
// format.
constexpr int kMaxWidth = 1024;
constexpr quint8 kDeletedFlag = 1;

bool costInBounds(KdfCost cost) {
    // Applied both to a header read from a file and to a cost given to setStorePassword, so a
    // store is not sealed at a cost that openStore would then refuse.
    return cost.opsLimit >= crypto_pwhash_OPSLIMIT_MIN && cost.opsLimit <= kMaxOpsLimit &&
           cost.memLimitBytes >= crypto_pwhash_MEMLIMIT_MIN && cost.memLimitBytes <= kMaxMemLimit &&
           cost.memLimitBytes % 1024 == 0;
}

// Field names compare with ASCII letters folded, stepping over whole characters so that the trail byte of a
// double-byte character is never folded.
bool sameFieldName(QByteArrayView a, QByteArrayView b) {
    // Equal sizes let the loop index b with positions found in a.
    if (a.size() != b.size())
        return false;
    qsizetype pos = 0;
    while (pos < a.size()) {
        const qsizetype len = Codepage::charLength(a, pos);
        if (len == 1) {
            char x = a[pos], y = b[pos];
            if (x >= 'a' && x <= 'z')
                x = char(x - 'a' + 'A');
            if (y >= 'a' && y <= 'z')
                y = char(y - 'a' + 'A');
            if (x != y)
                return false;
        } else if (a.sliced(pos, len) != b.sliced(pos, len)) {
            return false;
        }
        pos += len;
    }
    return true;
}

bool validDefinitions(const QList<FieldDefinition>& fields) {
    if (fields.isEmpty() || fields.size() > kMaxFields)
        return false;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldDefinition& f = fields[i];
        if (f.name.isEmpty() || f.name.size() > kMaxNameBytes || f.type < 1 || f.type > 12 || f.width < 1 ||
            f.width > kMaxWidth)
            return false;
        // Names must differ even with case ignored, so "Name" and "NAME" can't both exist and
        // fieldIndex has one answer. The pairwise comparison is bounded by kMaxFields.
        for (qsizetype j = 0; j < i; ++j)
            if (sameFieldName(fields[j].name, f.name))
                return false;
    }
    return true;
}

QString resolvePath(const QString& path) {
    // Relative paths start from the current directory at the time of the call. "data" becomes
    // "data.edb" there, while "data.txt" keeps its suffix.
    QString full = QDir::current().absoluteFilePath(path);
    if (QFileInfo(full).suffix().isEmpty())
        full += QStringLiteral(".edb");
    return QDir::cleanPath(full);
}

// The name a store is known by in the process-wide open set: the same file reached by another spelling
// (a link, "..") gets the same name.
QString identityOf(const QString& resolved) {
    // canonicalFilePath is empty for a file that does not exist yet, as for a new store; the
    // resolved path then serves as the name.
    const QString canonical = QFileInfo(resolved).canonicalFilePath();
    return canonical.isEmpty() ? resolved : canonical;
}

// Shared by all RecordStore objects of the process, on any thread; paths is touched only with the
// mutex held.
struct OpenSet {
    std::mutex mutex;
    QSet<QString> paths;
};

OpenSet& openSet() {
    static OpenSet set;
    return set;
}

bool isOpenAnywhere(const QString& identity) {
    OpenSet& set = openSet();
    std::lock_guard lock(set.mutex);
    return set.paths.contains(identity);
}

// Tests and inserts under one lock. Two threads may both pass isOpenAnywhere for the same file,
// but only one of them gets true here.
bool claim(const QString& identity) {
    OpenSet& set = openSet();
    std::lock_guard lock(set.mutex);
    if (set.paths.contains(identity))
        return false;
    set.paths.insert(identity);
    return true;
}

void release(const QString& identity) {
    OpenSet& set = openSet();
    std::lock_guard lock(set.mutex);
    set.paths.remove(identity);
}

// Plain record texts; wiped whenever memory is given back.
class PlainBuffer {
public:
    PlainBuffer() = default;
    // Copying is disabled so that the plain texts do not gain a second buffer by accident.
    PlainBuffer(const PlainBuffer&) = delete;
    PlainBuffer& operator=(const PlainBuffer&) = delete;
    ~PlainBuffer() { clear(); }

    char* data() { return m_data.get(); }
    const char* data() const { return m_data.get(); }
    qsizetype size() const { return m_size; }

    // capacity must be the real size of the allocation, because clear() wipes that many bytes.
    void adopt(std::unique_ptr<char[]> data, qsizetype size, qsizetype capacity) {
        clear();
        m_data = std::move(data);
        m_size = size;
        m_capacity = capacity;
    }
    void swap(PlainBuffer& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }
    void clear() {
        // Wipes the full capacity, not just the used part. sodium_memzero is used because a plain
        // memset just before a free may be optimised away.
        if (m_data)
            sodium_memzero(m_data.get(), std::size_t(m_capacity));
        m_data.reset();
        m_size = m_capacity = 0;
    }
    // Appends and returns the offset of the appended bytes.
    qsizetype append(QByteArrayView bytes) {
        // Doubling keeps the number of moves low: a full buffer of 10000 bytes grows to 20000 for
        // 100 more, an empty one to 4106 for 10. bytes must not point into this buffer, since
        // growing wipes and frees the old memory.
        if (m_size + bytes.size() > m_capacity)
            reserve(std::max(m_capacity * 2, m_size + bytes.size() + 4096));
        const qsizetype at = m_size;
        if (!bytes.isEmpty())
            std::memcpy(m_data.get() + at, bytes.data(), std::size_t(bytes.size()));
        m_size += bytes.size();
        return at;
    }

private:
    void reserve(qsizetype capacity) {
        auto grown = std::make_unique_for_overwrite<char[]>(std::size_t(capacity));
        if (m_size)
            std::memcpy(grown.get(), m_data.get(), std::size_t(m_size));
        const qsizetype size = m_size;
        // adopt wipes the old block before freeing it, so growing leaves no plain text behind in
        // it.
        adopt(std::move(grown), size, capacity);
    }

    std::unique_ptr<char[]> m_data;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

// Where a text lies in Store::texts, counted from the start of that buffer. A blank cell is {0,
// 0}.
struct Cell {
    quint32 offset;
    quint32 length;
};

// Reads the body's integers with bounds checks; any overrun marks the body damaged.
class BodyReader {
public:
    BodyReader(const char* data, qsizetype size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    qsizetype pos() const { return m_pos; }
    template <typename T> T take() {
        // Failure is sticky: after one overrun the later reads give zeros or empty views and do
        // not move, so a caller may do several reads and test ok() once. Comparing with what is
        // left, instead of adding to m_pos, avoids overflow.
        if (!m_ok || m_size - m_pos < qsizetype(sizeof(T))) {
            m_ok = false;
            return T{};
        }
        const T value = qFromLittleEndian<T>(m_data + m_pos);
        m_pos += qsizetype(sizeof(T));
        return value;
    }
    QByteArrayView bytes(qsizetype n) {
        if (!m_ok || m_size - m_pos < n) {
            m_ok = false;
            return {};
        }
        // A view into the reader's buffer, not a copy.
        const QByteArrayView view(m_data + m_pos, n);
        m_pos += n;
        return view;
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

template <typename T> char* put(char* out, T value) {
    // No bounds check: the caller has sized the buffer beforehand. Returning the next position
    // lets the calls be chained.
    qToLittleEndian<T>(value, out);
    return out + sizeof(T);
}

QByteArray encodeHeader(KdfCost cost, const unsigned char* salt, const unsigned char* nonce) {
    // The order and widths here must match decodeHeader. The casts lose nothing, as costs are held
    // to the bounds of costInBounds.
    QByteArray header(kHeaderBytes, Qt::Uninitialized);
    char* out = header.data();
    std::memcpy(out, kMagic, sizeof kMagic);
    out += sizeof kMagic;
    out = put<quint16>(out, kFormatVersion);
    out = put<quint16>(out, kKdfArgon2id13);
    out = put<quint32>(out, quint32(cost.opsLimit));
    out = put<quint64>(out, quint64(cost.memLimitBytes));
    std::memcpy(out, salt, kSaltBytes);
    out += kSaltBytes;
    std::memcpy(out, nonce, kNonceBytes);
    return header;
}

struct Header {
    KdfCost cost;
    unsigned char salt[kSaltBytes];
    unsigned char nonce[kNonceBytes];
};

bool decodeHeader(QByteArrayView bytes, Header& header) {
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return false;
    // Reads the 56 bytes after the magic. The fields take 2 + 2 + 4 + 8 + 16 + 24 = 56, so the
    // reads below use up the header exactly and can't overrun.
    BodyReader in(bytes.data() + sizeof kMagic, kHeaderBytes - qsizetype(sizeof kMagic));
    if (in.take<quint16>() != kFormatVersion || in.take<quint16>() != kKdfArgon2id13)
        return false;
    header.cost.opsLimit = in.take<quint32>();
    header.cost.memLimitBytes = in.take<quint64>();
    std::memcpy(header.salt, in.bytes(kSaltBytes).data(), kSaltBytes);
    std::memcpy(header.nonce, in.bytes(kNonceBytes).data(), kNonceBytes);
    // The header can't be authenticated yet, as that takes the key, and deriving the key takes
    // this cost. So the bounds are checked here, before deriveKey spends the time and memory.
    return in.ok() && costInBounds(header.cost);
}

const char* passwordBytes(const SecretBytes& password) {
    static const char none = 0;
    // An empty password is passed as a pointer to one zero byte with length 0, so crypto_pwhash
    // gets a valid pointer in that case too.
    return password.isEmpty() ? &none : reinterpret_cast<const char*>(password.data());
}

bool deriveKey(const SecretBytes& password, const unsigned char* salt, KdfCost cost, SecretBytes& key) {
    // key is replaced only on success; a failed derivation leaves the caller's key as it was.
    SecretBytes derived{std::size_t(kKeyBytes)};
    if (crypto_pwhash(derived.data(), derived.size(), passwordBytes(password), password.size(), salt, cost.opsLimit,
                      std::size_t(cost.memLimitBytes), crypto_pwhash_ALG_ARGON2ID13) != 0)
        return false;
    key = std::move(derived);
    return true;
}

StoreError writeAtomically(const QString& path, const QByteArray& bytes) {
    // The file is readable and writable by its owner only.
    return writeFileAtomically(path, bytes, nullptr, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
               ? StoreError::None
               : StoreError::Io;
}

} // namespace

KdfCost KdfCost::defaultCost() {
    return chosenCost();
}

KdfCost KdfCost::setDefault(KdfCost cost) {
    // Returns the previous cost, so a caller can put it back later.
    return std::exchange(chosenCost(), cost);
}

KdfCost KdfCost::minimal() {
    return KdfCost{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

namespace {

// One open store: its definitions and records in memory, and the key that seals it.
struct Store {
    QString path;     // where it is written back
    QString identity; // its name in the open set
    QList<FieldDefinition> fields;
    // Every text lives in one buffer (the decrypted body, then appended writes); a record is a run of
    // fields.size() cells, so loading a store is one decryption and one pass, with no allocation per text.
    PlainBuffer texts;
    // Record after record: with 3 fields, record 2 field 1 (both from 0) is cell 7. The size stays
    // recordCount() * fieldCount().
    std::vector<Cell> cells;
    std::vector<quint8> flags;
    // Must equal the sum of all cell lengths: bodySize() relies on it to size the buffer that
    // serialize() fills without checks.
    qsizetype liveBytes = 0; // bytes of texts still referenced by cells
    qsizetype current = 0;   // 0-based; == recordCount() when past the last record
    // Kept while the store is open, so closeStore can seal it without the password. salt and cost
    // must be the ones this key was derived with, as the header carries them for the next open.
    SecretBytes key;
    unsigned char salt[kSaltBytes] = {};
    KdfCost cost;
    bool changed = false;

    qsizetype recordCount() const { return qsizetype(flags.size()); }
    qsizetype fieldCount() const { return fields.size(); }
    bool hasCurrentRecord() const { return current < recordCount(); }
    const Cell& cell(qsizetype record, qsizetype field) const {
        return cells[std::size_t(record * fieldCount() + field)];
    }
    Cell& cell(qsizetype record, qsizetype field) { return cells[std::size_t(record * fieldCount() + field)]; }
    // The view holds only until texts is next written, compacted or grown.
    QByteArrayView text(const Cell& c) const { return QByteArrayView(texts.data() + c.offset, c.length); }

    int fieldIndex(QByteArrayView name) const {
        for (qsizetype i = 0; i < fields.size(); ++i)
            if (sameFieldName(fields[i].name, name))
                return int(i);
        return -1;
    }

    bool setText(qsizetype record, qsizetype field, QByteArrayView text) {
        // A text longer than the field is shortened, not refused. False is returned only when the
        // store would pass kMaxBodyBytes even after compacting.
        const qsizetype width = fields[field].width;
        QByteArray cut = text.size() > width ? Codepage::cutToWidth(text, width) : QByteArray();
        const QByteArrayView value = text.size() > width ? QByteArrayView(cut) : text;
        Cell& c = cell(record, field);
        if (value.size() <= qsizetype(c.length)) {
            // Fits where the old text was: overwrite it and wipe what is left of the old one.
            char* at = texts.data() + c.offset;
            if (!value.isEmpty())
                std::memmove(at, value.data(), std::size_t(value.size()));
            sodium_memzero(at + value.size(), c.length - std::size_t(value.size()));
            // Replacing 10 bytes by 4 lowers liveBytes by 6. Those 6 become garbage: a later text
            // of 8 bytes no longer fits the cell and goes to the end of the buffer.
            liveBytes -= c.length - value.size();
            c.length = quint32(value.size());
        } else {
            // Bytes no cell points to: places left behind and, in an opened store, the header,
            // counts and lengths of the file. Compacting waits until they exceed both the live
            // texts and 1 MiB, so that copying everything stays rare. Near the size limit it is
            // tried regardless.
            const qsizetype garbage = texts.size() - liveBytes;
            if (garbage > std::max<qsizetype>(liveBytes, 1 << 20) || texts.size() + value.size() > kMaxBodyBytes) {
                compact();
                if (texts.size() + value.size() > kMaxBodyBytes) {
                    wipe(cut);
                    return false;
                }
            }
            Cell& target = cell(record, field); // compact() leaves the cell vector in place
            // Wiped before append, which may move the buffer and would otherwise carry the old
            // text along.
            sodium_memzero(texts.data() + target.offset, target.length);
            liveBytes += value.size() - target.length;
            target.offset = quint32(texts.append(value));
            target.length = quint32(value.size());
        }
        // Only a shortened text has a copy here; it is plain text too, so it is wiped.
        if (!cut.isNull())
            wipe(cut);
        changed = true;
        return true;
    }

    // Copies the live texts into a fresh buffer, so that texts grown out of their place stop taking room.
    void compact() {
        PlainBuffer fresh;
        // Only offsets change, so references to cells stay valid while views of texts do not.
        for (Cell& c : cells) {
            const qsizetype at = fresh.append(text(c));
            c.offset = quint32(at);
        }
        texts.swap(fresh); // fresh now holds the old buffer and wipes it
    }

    bool appendRecord(const QList<QByteArray>& values) {
        // The new cells start as {0, 0}, so fields without a value are blank. values must not be
        // longer than the field list; RecordStore::appendRecord checks that.
        cells.resize(cells.size() + std::size_t(fieldCount()));
        flags.push_back(0);
        const qsizetype record = recordCount() - 1;
        for (qsizetype f = 0; f < values.size(); ++f) {
            if (!setText(record, f, values[f])) {
                // Undoes a half-written record: blanking the texts already stored wipes them and
                // takes them off liveBytes before their cells are dropped.
                for (qsizetype g = 0; g < f; ++g)
                    setText(record, g, {});
                cells.resize(cells.size() - std::size_t(fieldCount()));
                flags.pop_back();
                return false;
            }
        }
        // The new record becomes current, so writeField can fill it right away.
        current = record;
        changed = true;
        return true;
    }

    void purgeDeleted() {
        qsizetype kept = 0;
        const qsizetype n = fieldCount();
        for (qsizetype r = 0; r < recordCount(); ++r) {
            if (flags[std::size_t(r)] & kDeletedFlag) {
                // Wipes the texts now, but their room in the buffer comes back only with the next
                // compact().
                for (qsizetype f = 0; f < n; ++f) {
                    const Cell& c = cell(r, f);
                    sodium_memzero(texts.data() + c.offset, c.length);
                    liveBytes -= c.length;
                }
                continue;
            }
            // Moves a kept record down over the removed ones. With A, deleted B and C, the cells
            // of C go to slot 1. kept is below r here, so source and target do not overlap.
            if (kept != r) {
                std::copy_n(cells.begin() + std::ptrdiff_t(r * n), n, cells.begin() + std::ptrdiff_t(kept * n));
                flags[std::size_t(kept)] = flags[std::size_t(r)];
            }
            ++kept;
        }
        if (kept != recordCount())
            changed = true;
        cells.resize(std::size_t(kept * n));
        flags.resize(std::size_t(kept));
        // Back to the first record even if nothing was removed. With no records left, 0 equals
        // recordCount(), which means no current record.
        current = 0;
    }

    qsizetype bodySize() const {
        // Must agree with serialize() byte for byte. One field "id" and two records of 3 and 5
        // bytes: 6 for the counts, 6 for flags and lengths, 8 of text and 6 for the definition
        // make 26.
        qsizetype total = 2 + 4 + recordCount() * (1 + 2 * fieldCount()) + liveBytes;
        for (const FieldDefinition& f : fields)
            total += 1 + f.name.size() + 1 + 2;
        return total;
    }

    // Writes the plain body, bodySize() bytes, at out.
    void serialize(char* out) const {
        out = put<quint16>(out, quint16(fields.size()));
        for (const FieldDefinition& f : fields) {
            *out++ = char(f.name.size());
            std::memcpy(out, f.name.constData(), std::size_t(f.name.size()));
            out += f.name.size();
            *out++ = char(f.type);
            out = put<quint16>(out, quint16(f.width));
        }
        out = put<quint32>(out, quint32(recordCount()));
        // Cells lie in the order they are written, so one pointer runs through them all.
        const Cell* c = cells.data();
        for (qsizetype r = 0; r < recordCount(); ++r) {
            *out++ = char(flags[std::size_t(r)]);
            for (qsizetype f = 0; f < fieldCount(); ++f, ++c) {
                out = put<quint16>(out, quint16(c->length));
                if (c->length)
                    std::memcpy(out, texts.data() + c->offset, c->length);
                out += c->length;
            }
        }
    }

    // Takes the whole file, its body decrypted in place at bodyStart; false when the body does not hold a
    // well-formed store. The texts stay where they are, so a cell is only an offset into the buffer.
    bool parse(std::unique_ptr<char[]> file, qsizetype fileSize, qsizetype bodyStart, qsizetype size) {
        // The buffer includes the header and the tag, so cell offsets count from the start of the
        // file. After a false return the store is only partly filled and must be thrown away, as
        // openStore does.
        texts.adopt(std::move(file), fileSize, fileSize);
        BodyReader in(texts.data() + bodyStart, size);
        const int fieldTotal = in.take<quint16>();
        if (!in.ok() || fieldTotal < 1 || fieldTotal > kMaxFields)
            return false;
        fields.reserve(fieldTotal);
        for (int i = 0; i < fieldTotal; ++i) {
            FieldDefinition f;
            // A read past the end gives an empty name here; the ok() test after the loop catches
            // it.
            f.name = in.bytes(in.take<quint8>()).toByteArray();
            f.type = in.take<quint8>();
            f.width = in.take<quint16>();
            fields.append(f);
        }
        if (!in.ok() || !validDefinitions(fields))
            return false;
        const quint32 records = in.take<quint32>();
        // Each record takes at least this many bytes, which bounds the count before anything is reserved.
        const qsizetype minRecordBytes = 1 + 2 * qsizetype(fieldTotal);
        // With 3 fields a record takes at least 1 + 2 * 3 = 7 bytes, so 70 remaining bytes allow
        // 10 records at most. A larger count is refused before the reserves below.
        if (!in.ok() || qsizetype(records) > (size - in.pos()) / minRecordBytes)
            return false;
        // The hot loop of every open: plain pointers and one pass, each cell written once.
        std::vector<quint16> widths;
        for (const FieldDefinition& f : fields)
            widths.push_back(quint16(f.width));
        cells.reserve(std::size_t(records) * std::size_t(fieldTotal));
        flags.reserve(records);
        const char* const base = texts.data();
        const char* p = base + bodyStart + in.pos();
        const char* const end = base + bodyStart + size;
        qsizetype live = 0;
        for (quint32 r = 0; r < records; ++r) {
            // Any flag bit other than the deleted one is refused.
            if (p == end || (quint8(*p) & ~kDeletedFlag))
                return false;
            flags.push_back(quint8(*p++));
            for (const quint16 width : widths) {
                if (end - p < 2)
                    return false;
                const quint16 length = qFromLittleEndian<quint16>(p);
                p += 2;
                // Holds loaded texts to the same width limit that setText keeps for written ones.
                if (length > width || end - p < length)
                    return false;
                cells.push_back(Cell{quint32(p - base), length});
                p += length;
                live += length;
            }
        }
        liveBytes = live;
        // Bytes left over after the last record also count as damage.
        return p == end;
    }

    // The whole file: header, then the sealed body under a fresh nonce.
    bool seal(QByteArray& file) const {
        const qsizetype plainSize = bodySize();
        if (plainSize > kMaxBodyBytes)
            return false;
        unsigned char nonce[kNonceBytes];
        // A new nonce for every seal: the same key may seal the store many times, and XChaCha20
        // must not repeat a nonce under one key. At 24 bytes a random one is long enough.
        randombytes_buf(nonce, sizeof nonce);
        file = QByteArray(kHeaderBytes + plainSize + kTagBytes, Qt::Uninitialized);
        // Written before the encryption, which takes these bytes as associated data: any later
        // change to the header makes opening fail.
        std::memcpy(file.data(), encodeHeader(cost, salt, nonce).constData(), kHeaderBytes);
        // Sealed in place: the plain body exists only in the buffer that then holds its sealed form.
        auto* bytes = reinterpret_cast<unsigned char*>(file.data());
        serialize(file.data() + kHeaderBytes);
        unsigned long long sealedSize = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(bytes + kHeaderBytes, &sealedSize, bytes + kHeaderBytes,
                                                   std::size_t(plainSize), bytes, kHeaderBytes, nullptr, nonce,
                                                   key.data());
        return true;
    }
};

} // namespace

struct RecordStore::Impl {
    // Held by pointer so that a Store keeps its address when the vector grows; current and the
    // results of find() rely on that.
    std::vector<std::unique_ptr<Store>> stores;
    Store* current = nullptr;
    // Mutable because const reads also record their outcome.
    mutable StoreError lastError = StoreError::None;

    bool fail(StoreError error) const {
        lastError = error;
        return false;
    }
    bool succeed() const {
        lastError = StoreError::None;
        return true;
    }
    Store* currentOrFail() const {
        // Sets the error itself, so callers just return their empty value on null.
        if (!current)
            fail(StoreError::NoCurrentStore);
        return current;
    }
    Store* find(const QString& resolved) const {
        const QString identity = identityOf(resolved);
        for (const auto& s : stores)
            if (s->path == resolved || s->identity == identity)
                return s.get();
        return nullptr;
    }
    void drop(Store* store) {
        // Comes first, because the name belongs to the store that erase_if destroys. Afterwards no
        // store is current if this one was; another open store does not take its place.
        release(store->identity);
        if (current == store)
            current = nullptr;
        std::erase_if(stores, [store](const auto& s) { return s.get() == store; });
    }
};

RecordStore::RecordStore() : d(std::make_unique<Impl>()) {
    // sodium_init returns 1 when already initialised, so later objects pass; only a negative
    // result is a failure.
    if (sodium_init() < 0)
        std::abort();
}

RecordStore::~RecordStore() {
    // Frees the names for later opens. Changes are not written here: that takes closeStore.
    for (const auto& s : d->stores)
        release(s->identity);
}

bool RecordStore::createStore(const QString& path, const QList<FieldDefinition>& definitions) {
    if (path.isEmpty())
        return d->fail(StoreError::InvalidArgument);
    QList<FieldDefinition> fields;
    for (const FieldDefinition& f : definitions) {
        // An empty name ends the list, so definitions after it are ignored.
        if (f.name.isEmpty())
            break;
        fields.append(f);
    }
    if (!validDefinitions(fields))
        return d->fail(StoreError::InvalidArgument);
    const QString resolved = resolvePath(path);
    // An open store's file must not be replaced underneath it. An existing file that isn't open is
    // overwritten.
    if (isOpenAnywhere(identityOf(resolved)))
        return d->fail(StoreError::AlreadyOpen);

    // A store without a password is sealed under the empty one, so every store file has the same form.
    Store store;
    store.fields = fields;
    // The lowest cost is enough here, as a slower derivation makes the empty password no harder to
    // guess. setStorePassword brings its own cost.
    store.cost = KdfCost::minimal();
    randombytes_buf(store.salt, sizeof store.salt);
    if (!deriveKey(SecretBytes(), store.salt, store.cost, store.key))
        return d->fail(StoreError::Io);
    QByteArray file;
    if (!store.seal(file))
        return d->fail(StoreError::Io);
    // The new store is only written, not opened; a following openStore with an empty password
    // loads it.
    const StoreError written = writeAtomically(resolved, file);
    return written == StoreError::None ? d->succeed() : d->fail(written);
}

bool RecordStore::openStore(const QString& path, const SecretBytes& password) {
    if (path.isEmpty())
        return d->fail(StoreError::InvalidArgument);
    const QString resolved = resolvePath(path);
    const QString identity = identityOf(resolved);
    if (isOpenAnywhere(identity))
        return d->fail(StoreError::AlreadyOpen);

    const QFileInfo info(resolved);
    if (!info.exists())
        return d->fail(StoreError::Missing);
    if (info.isDir())
        return d->fail(StoreError::Io);
    QFile file(resolved);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return d->fail(StoreError::Io);
    const qint64 fileSize = file.size();
    // Bounds the buffer allocated next. The smallest size accepted is 64 + 16 = 80 bytes, though
    // an empty body then fails in parse.
    if (fileSize < kHeaderBytes + kTagBytes || fileSize > kHeaderBytes + kMaxBodyBytes + kTagBytes)
        return d->fail(StoreError::WrongPasswordOrDamaged);
    // The body is opened in place, in the buffer the file is read into.
    auto bytes = std::make_unique_for_overwrite<char[]>(std::size_t(fileSize));
    if (file.read(bytes.get(), fileSize) != fileSize)
        return d->fail(StoreError::Io);

    auto store = std::make_unique<Store>();
    Header header;
    if (!decodeHeader(QByteArrayView(bytes.get(), kHeaderBytes), header))
        return d->fail(StoreError::WrongPasswordOrDamaged);
    store->cost = header.cost;
    std::memcpy(store->salt, header.salt, sizeof header.salt);
    if (!deriveKey(password, store->salt, store->cost, store->key))
        return d->fail(StoreError::Io); // out of memory for the key derivation

    const qsizetype plainSize = fileSize - kHeaderBytes - kTagBytes;
    auto* sealed = reinterpret_cast<unsigned char*>(bytes.get());
    unsigned long long openedSize = 0;
    // Decrypts over the sealed bytes. The tag check can't tell a wrong password from altered
    // bytes, so both give the same error.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(sealed + kHeaderBytes, &openedSize, nullptr, sealed + kHeaderBytes,
                                                   std::size_t(fileSize - kHeaderBytes), sealed, kHeaderBytes,
                                                   header.nonce, store->key.data()) != 0)
        return d->fail(StoreError::WrongPasswordOrDamaged);
    if (!store->parse(std::move(bytes), fileSize, kHeaderBytes, plainSize))
        return d->fail(StoreError::WrongPasswordOrDamaged);

    store->path = resolved;
    store->identity = identity;
    // Claimed only after everything else has worked, so the failures above have no name to
    // release.
    if (!claim(identity))
        return d->fail(StoreError::AlreadyOpen);
    d->current = store.get();
    d->stores.push_back(std::move(store));
    return d->succeed();
}

bool RecordStore::setStorePassword(const SecretBytes& password, KdfCost cost) {
    Store* s = d->currentOrFail();
    if (!s)
        return false;
    if (!costInBounds(cost))
        return d->fail(StoreError::InvalidArgument);
    // The new salt and key are made aside first. If the derivation fails, the store keeps its old
    // key, salt and cost, which belong together. The file itself takes the new password only when
    // closeStore writes it.
    unsigned char salt[kSaltBytes];
    randombytes_buf(salt, sizeof salt);
    SecretBytes key;
    if (!deriveKey(password, salt, cost, key))
        return d->fail(StoreError::Io);
    s->key = std::move(key);
    std::memcpy(s->salt, salt, sizeof salt);
    s->cost = cost;
    s->changed = true;
    return d->succeed();
}

int RecordStore::recordCount() const {
    const Store* s = d->currentOrFail();
    if (!s)
        return 0;
    d->succeed();
    // Includes records marked deleted until purgeDeleted removes them.
    return int(s->recordCount());
}

QByteArray RecordStore::readField(int number) const {
    const Store* s = d->currentOrFail();
    if (!s)
        return {};
    // Fields count from 1. An empty result can be a blank field or a failure; lastError tells them
    // apart.
    if (number < 1 || number > s->fieldCount() || !s->hasCurrentRecord()) {
        d->fail(StoreError::InvalidArgument);
        return {};
    }
    d->succeed();
    return s->text(s->cell(s->current, number - 1)).toByteArray();
}

QByteArray RecordStore::readField(QByteArrayView name) const {
    const Store* s = d->currentOrFail();
    if (!s)
        return {};
    const int index = s->fieldIndex(name);
    if (index < 0) {
        d->fail(StoreError::InvalidArgument);
        return {};
    }
    return readField(index + 1);
}

bool RecordStore::writeField(QByteArrayView name, QByteArrayView text) {
    Store* s = d->currentOrFail();
    if (!s)
        return false;
    const int index = s->fieldIndex(name);
    // After the last record has been skipped there is nothing to write to, and the call fails.
    if (index < 0 || !s->hasCurrentRecord())
        return d->fail(StoreError::InvalidArgument);
    return s->setText(s->current, index, text) ? d->succeed() : d->fail(StoreError::InvalidArgument);
}

bool RecordStore::appendBlankRecord() {
    Store* s = d->currentOrFail();
    if (!s)
        return false;
    return s->appendRecord({}) ? d->succeed() : d->fail(StoreError::InvalidArgument);
}

bool RecordStore::skip() {
    Store* s = d->currentOrFail();
    if (!s)
        return false;
    if (!s->hasCurrentRecord())
        return d->fail(StoreError::InvalidArgument);
    // May step one past the last record: with 3 records, three calls from the first succeed and
    // the fourth fails.
    ++s->current;
    return d->succeed();
}

bool RecordStore::deleteAllRecords() {
    Store* s = d->currentOrFail();
    if (!s)
        return false;
    // Only marks the records. They stay readable and counted, and their texts stay in memory,
    // until purgeDeleted.
    for (quint8& flag : s->flags) {
        if (!(flag & kDeletedFlag)) {
            flag |= kDeletedFlag;
            s->changed = true;
        }
    }
    return d->succeed();
}

bool RecordStore::purgeDeleted() {
    Store* s = d->currentOrFail();
    if (!s)
        return false;
    s->purgeDeleted();
    return d->succeed();
}

bool RecordStore::closeStore(const QString& path) {
    Store* s = nullptr;
    // An empty path means the current store.
    if (path.isEmpty()) {
        s = d->currentOrFail();
        if (!s)
            return false;
    } else {
        s = d->find(resolvePath(path));
        if (!s)
            return d->fail(StoreError::InvalidArgument);
    }
    StoreError result = StoreError::None;
    // An unchanged store is closed without touching its file.
    if (s->changed) {
        QByteArray file;
        // Written to the canonical name, so a store opened through a link updates the file the
        // link points to.
        result = s->seal(file) ? writeAtomically(s->identity, file) : StoreError::Io;
    }
    // Closed even when the write failed: callers do not retry, and a store left open would refuse every
    // later open of its file.
    d->drop(s);
    return result == StoreError::None ? d->succeed() : d->fail(result);
}

StoreError RecordStore::lastError() const {
    return d->lastError;
}

QList<FieldDefinition> RecordStore::fields() const {
    // Leaves lastError alone, so an empty list is the only sign that no store is current.
    return d->current ? d->current->fields : QList<FieldDefinition>();
}

QList<QByteArray> RecordStore::record(int number) const {
    const Store* s = d->currentOrFail();
    if (!s)
        return {};
    // Records count from 1 here, and the current position plays no part and does not move.
    if (number < 1 || number > s->recordCount()) {
        d->fail(StoreError::InvalidArgument);
        return {};
    }
    QList<QByteArray> values;
    values.reserve(s->fieldCount());
    for (qsizetype f = 0; f < s->fieldCount(); ++f)
        values.append(s->text(s->cell(number - 1, f)).toByteArray());
    d->succeed();
    return values;
}

bool RecordStore::readRecord(int number, QByteArray* values, qsizetype count) const {
    const Store* s = d->currentOrFail();
    if (!s)
        return false;
    if (number < 1 || number > s->recordCount()) {
        d->fail(StoreError::InvalidArgument);
        return false;
    }
    // Fills the smaller of count and the field count; slots beyond the last field keep what they
    // held.
    for (qsizetype f = 0; f < s->fieldCount() && f < count; ++f)
        values[f] = s->text(s->cell(number - 1, f)).toByteArray();
    d->succeed();
    return true;
}

bool RecordStore::appendRecord(const QList<QByteArray>& values) {
    Store* s = d->currentOrFail();
    if (!s)
        return false;
    // Fewer values than fields leave the rest blank; more would index past the cells of the
    // record.
    if (values.size() > s->fieldCount())
        return d->fail(StoreError::InvalidArgument);
    return s->appendRecord(values) ? d->succeed() : d->fail(StoreError::InvalidArgument);
}
