#include "vault/StoreCodec.h"

#include "vault/OnCores.h"

#include "text/Codepage.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace StoreCodec {

namespace {

constexpr char kMagic[8] = {'V', 'L', 'K', 'S', 'T', 'O', 'R', '\x1a'};
constexpr quint16 kKdfArgon2id13 = 2;
constexpr char kKeyCheckContext[crypto_kdf_CONTEXTBYTES + 1] = "VkStChk1";
constexpr int kMaxFields = 1024;
constexpr qsizetype kMaxNameBytes = 16;
constexpr int kMaxWidth = 8192;
static_assert(kLegacyHeaderBytes == 8 + 2 + 2 + 4 + 8 + kSaltBytes + kNonceBytes);
static_assert(kHeaderBytes == kLegacyHeaderBytes + 8 + 8 + kKeyCheckBytes);

// Reads little-endian integers with bounds checks; any overrun marks the input bad.
class Reader {
public:
    Reader(const char* data, qsizetype size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    qsizetype pos() const { return m_pos; }
    template <typename T> T take() {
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
        const QByteArrayView view(m_data + m_pos, n);
        m_pos += n;
        return view;
    }
    template <std::size_t N> void copyTo(unsigned char (&out)[N]) {
        const QByteArrayView in = bytes(qsizetype(N));
        if (m_ok)
            std::memcpy(out, in.data(), N);
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

template <typename T> char* put(char* out, T value) {
    qToLittleEndian<T>(value, out);
    return out + sizeof(T);
}

char* putBytes(char* out, const void* bytes, std::size_t n) {
    std::memcpy(out, bytes, n);
    return out + n;
}

} // namespace

std::optional<Header> decodeHeader(QByteArrayView bytes) {
    if (bytes.size() < kLegacyHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    Reader in(bytes.data() + sizeof kMagic, bytes.size() - qsizetype(sizeof kMagic));
    Header header;
    header.version = in.take<quint16>();
    if (header.version < 1 || header.version > 3 || in.take<quint16>() != kKdfArgon2id13)
        return std::nullopt;
    if (header.version == 3) {
        header.cost.opsLimit = in.take<quint16>();
        header.cost.lanes = in.take<quint16>();
    } else {
        header.cost.opsLimit = in.take<quint32>();
        header.cost.lanes = 1;
    }
    header.cost.memLimitBytes = in.take<quint64>();
    in.copyTo(header.salt);
    in.copyTo(header.nonce);
    if (header.version >= 2) {
        header.keyEpoch = in.take<quint64>();
        header.sealedBytes = in.take<quint64>();
        in.copyTo(header.keyCheck);
    }
    if (!in.ok() || !header.cost.acceptable())
        return std::nullopt;
    return header;
}

QByteArray encodeHeader(const Header& header) {
    QByteArray bytes(kHeaderBytes, Qt::Uninitialized);
    char* out = putBytes(bytes.data(), kMagic, sizeof kMagic);
    out = put<quint16>(out, 3);
    out = put<quint16>(out, kKdfArgon2id13);
    out = put<quint16>(out, quint16(header.cost.opsLimit));
    out = put<quint16>(out, quint16(header.cost.lanes));
    out = put<quint64>(out, quint64(header.cost.memLimitBytes));
    out = putBytes(out, header.salt, sizeof header.salt);
    out = putBytes(out, header.nonce, sizeof header.nonce);
    out = put<quint64>(out, header.keyEpoch);
    out = put<quint64>(out, header.sealedBytes);
    putBytes(out, header.keyCheck, sizeof header.keyCheck);
    return bytes;
}

StoreStatus deriveKey(const SecretBytes& password, const Header& header, SecretBytes& key) {
    SecretBytes derived{std::size_t(kKeyBytes)};
    if (!header.cost.derive(password, QByteArrayView(header.salt, kSaltBytes), derived))
        return StoreStatus(StoreError::Io, QStringLiteral("no memory for the key derivation"));
    key = std::move(derived);
    return {};
}

void computeKeyCheck(const SecretBytes& key, unsigned char (&check)[kKeyCheckBytes]) {
    crypto_kdf_derive_from_key(check, sizeof check, 1, kKeyCheckContext, key.data());
}

bool keyMatches(const Header& header, const SecretBytes& key) {
    if (header.version == 1)
        return true;
    unsigned char check[kKeyCheckBytes];
    computeKeyCheck(key, check);
    return sodium_memcmp(check, header.keyCheck, sizeof check) == 0;
}

bool sameFieldName(QByteArrayView a, QByteArrayView b) {
    // ASCII letters fold; the trail byte of a double-byte character is never folded.
    if (a.size() != b.size())
        return false;
    qsizetype pos = 0;
    while (pos < a.size()) {
        const qsizetype len = Codepage::charLength(a, pos);
        if (len == 1) {
            if (Codepage::asciiUpper(a[pos]) != Codepage::asciiUpper(b[pos]))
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
        for (qsizetype j = 0; j < i; ++j)
            if (sameFieldName(fields[j].name, f.name))
                return false;
    }
    return true;
}

void PlainBuffer::adopt(std::unique_ptr<char[]> data, qsizetype size, qsizetype capacity) {
    clear();
    m_data = std::move(data);
    m_size = size;
    m_capacity = capacity;
}

void PlainBuffer::swap(PlainBuffer& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}

void PlainBuffer::clear() {
    if (m_data)
        sodium_memzero(m_data.get(), std::size_t(m_capacity));
    m_data.reset();
    m_size = m_capacity = 0;
}

qsizetype PlainBuffer::append(QByteArrayView bytes) {
    if (m_size + bytes.size() > m_capacity)
        reserve(std::max(m_capacity * 2, m_size + bytes.size() + 4096));
    const qsizetype at = m_size;
    if (!bytes.isEmpty())
        std::memcpy(m_data.get() + at, bytes.data(), std::size_t(bytes.size()));
    m_size += bytes.size();
    return at;
}

void PlainBuffer::reserve(qsizetype capacity) {
    if (capacity <= m_capacity)
        return;
    auto grown = std::make_unique_for_overwrite<char[]>(std::size_t(capacity));
    if (m_size)
        std::memcpy(grown.get(), m_data.get(), std::size_t(m_size));
    const qsizetype size = m_size;
    adopt(std::move(grown), size, capacity);
}

int Body::fieldIndex(QByteArrayView name) const {
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (sameFieldName(fields[i].name, name))
            return int(i);
    return -1;
}

bool Body::setText(qsizetype record, qsizetype field, QByteArrayView text) {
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
        liveBytes -= c.length - value.size();
        c.length = quint32(value.size());
    } else {
        const qsizetype garbage = texts.size() - liveBytes;
        if (garbage > std::max<qsizetype>(liveBytes, 1 << 20) || texts.size() + value.size() > kMaxBodyBytes) {
            compact();
            if (texts.size() + value.size() > kMaxBodyBytes) {
                wipe(cut);
                return false;
            }
        }
        Cell& target = cell(record, field); // compact() leaves the cell vector in place
        sodium_memzero(texts.data() + target.offset, target.length);
        liveBytes += value.size() - target.length;
        target.offset = quint32(texts.append(value));
        target.length = quint32(value.size());
    }
    if (!cut.isNull())
        wipe(cut);
    return true;
}

void Body::compact() {
    PlainBuffer fresh;
    for (Cell& c : cells)
        c.offset = quint32(fresh.append(text(c)));
    texts.swap(fresh); // fresh now holds the old buffer and wipes it
}

bool Body::appendRecord(const QList<QByteArray>& values) {
    std::vector<QByteArrayView> views(values.begin(), values.end());
    return appendRecord(views.data(), qsizetype(views.size()));
}

bool Body::appendRecord(const QByteArrayView* values, qsizetype count) {
    cells.resize(cells.size() + std::size_t(fieldCount()));
    flags.push_back(0);
    const qsizetype record = recordCount() - 1;
    for (qsizetype f = 0; f < count; ++f) {
        if (!setText(record, f, values[f])) {
            for (qsizetype g = 0; g < f; ++g)
                setText(record, g, {});
            cells.resize(cells.size() - std::size_t(fieldCount()));
            flags.pop_back();
            return false;
        }
    }
    return true;
}

void Body::reserve(qsizetype records, qsizetype textBytes) {
    cells.reserve(cells.size() + std::size_t(records * fieldCount()));
    flags.reserve(flags.size() + std::size_t(records));
    texts.reserve(texts.size() + textBytes);
}

void Body::clearRecords() {
    texts.clear();
    cells.clear();
    flags.clear();
    liveBytes = 0;
}

bool Body::purgeDeleted() {
    qsizetype kept = 0;
    const qsizetype n = fieldCount();
    for (qsizetype r = 0; r < recordCount(); ++r) {
        if (flags[std::size_t(r)] & kDeletedFlag) {
            for (qsizetype f = 0; f < n; ++f) {
                const Cell& c = cell(r, f);
                sodium_memzero(texts.data() + c.offset, c.length);
                liveBytes -= c.length;
            }
            continue;
        }
        if (kept != r) {
            std::copy_n(cells.begin() + std::ptrdiff_t(r * n), n, cells.begin() + std::ptrdiff_t(kept * n));
            flags[std::size_t(kept)] = flags[std::size_t(r)];
        }
        ++kept;
    }
    const bool removed = kept != recordCount();
    cells.resize(std::size_t(kept * n));
    flags.resize(std::size_t(kept));
    return removed;
}

qsizetype Body::serializedSize() const {
    qsizetype total = 2 + 4 + recordCount() * (1 + 2 * fieldCount()) + liveBytes;
    for (const FieldDefinition& f : fields)
        total += 1 + f.name.size() + 1 + 2;
    return total;
}

void Body::serialize(char* out) const {
    out = put<quint16>(out, quint16(fields.size()));
    for (const FieldDefinition& f : fields) {
        *out++ = char(f.name.size());
        out = putBytes(out, f.name.constData(), std::size_t(f.name.size()));
        *out++ = char(f.type);
        out = put<quint16>(out, quint16(f.width));
    }
    out = put<quint32>(out, quint32(recordCount()));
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

namespace {

// The field definitions and the record count at the start of a body; false when they are malformed. recordsAt
// is where the first record begins.
bool readLayout(const char* data, qsizetype size, QList<FieldDefinition>& fields, quint32& records,
                qsizetype& recordsAt) {
    Reader in(data, size);
    const int fieldTotal = in.take<quint16>();
    if (!in.ok() || fieldTotal < 1 || fieldTotal > kMaxFields)
        return false;
    fields.reserve(fieldTotal);
    for (int i = 0; i < fieldTotal; ++i) {
        FieldDefinition f;
        f.name = in.bytes(in.take<quint8>()).toByteArray();
        f.type = in.take<quint8>();
        f.width = in.take<quint16>();
        fields.append(f);
    }
    if (!in.ok() || !validDefinitions(fields))
        return false;
    records = in.take<quint32>();
    // Each record takes at least this many bytes, which bounds the count before anything is reserved.
    const qsizetype minRecordBytes = 1 + 2 * qsizetype(fieldTotal);
    if (!in.ok() || qsizetype(records) > (size - in.pos()) / minRecordBytes)
        return false;
    recordsAt = in.pos();
    return true;
}

// The hot loop of every open: plain pointers and one pass over the records from p to end, onRecord(flags)
// before the fields of each and onCell(text, length) for each field. False when they are malformed.
template <typename OnRecord, typename OnCell>
bool walkRecords(const char* p, const char* const end, quint32 records, const QList<FieldDefinition>& fields,
                 OnRecord onRecord, OnCell onCell) {
    std::vector<quint16> widths;
    for (const FieldDefinition& f : fields)
        widths.push_back(quint16(f.width));
    for (quint32 r = 0; r < records; ++r) {
        if (p == end || (quint8(*p) & ~kDeletedFlag))
            return false;
        onRecord(quint8(*p++));
        for (const quint16 width : widths) {
            if (end - p < 2)
                return false;
            const quint16 length = qFromLittleEndian<quint16>(p);
            p += 2;
            if (length > width || end - p < length)
                return false;
            onCell(p, length);
            p += length;
        }
    }
    return p == end;
}

} // namespace

bool Body::parse(std::unique_ptr<char[]> file, qsizetype fileSize, qsizetype bodyStart, qsizetype size) {
    texts.adopt(std::move(file), fileSize, fileSize);
    const char* const start = texts.data() + bodyStart;
    quint32 records = 0;
    qsizetype recordsAt = 0;
    if (!readLayout(start, size, fields, records, recordsAt))
        return false;
    cells.reserve(std::size_t(records) * std::size_t(fields.size()));
    flags.reserve(records);
    const char* const base = texts.data();
    qsizetype live = 0;
    const bool wellFormed = walkRecords(
        start + recordsAt, start + size, records, fields, [this](quint8 flag) { flags.push_back(flag); },
        [&](const char* text, quint16 length) {
            cells.push_back(Cell{quint32(text - base), length});
            live += length;
        });
    liveBytes = live;
    return wellFormed;
}

namespace {

// XChaCha20-Poly1305 (IETF) as the one-shot calls compute it, with the stream run over stretches on several
// cores: each 64-byte block's key stream depends on its number alone. The tag stays one pass.
constexpr qsizetype kStretchBytes = qsizetype(1) << 20;
static_assert(kStretchBytes % 64 == 0);

struct StreamKey {
    unsigned char key[crypto_stream_chacha20_ietf_KEYBYTES];
    unsigned char nonce[crypto_stream_chacha20_ietf_NONCEBYTES] = {};

    StreamKey(const unsigned char* longNonce, const unsigned char* sealKey) {
        static_assert(kNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
        crypto_core_hchacha20(key, longNonce, sealKey, nullptr);
        std::memcpy(nonce + 4, longNonce + crypto_core_hchacha20_INPUTBYTES, 8);
    }
    StreamKey(const StreamKey&) = delete;
    StreamKey& operator=(const StreamKey&) = delete;
    ~StreamKey() { sodium_memzero(key, sizeof key); }

    // The tag of bytes (sealed, size) under the header (ad, adSize), into out (kTagBytes).
    void tag(const unsigned char* ad, qsizetype adSize, const unsigned char* bytes, qsizetype size,
             unsigned char* out) const {
        static const unsigned char zeros[16] = {};
        unsigned char block0[64];
        crypto_stream_chacha20_ietf(block0, sizeof block0, nonce, key);
        crypto_onetimeauth_poly1305_state state;
        crypto_onetimeauth_poly1305_init(&state, block0);
        sodium_memzero(block0, sizeof block0);
        crypto_onetimeauth_poly1305_update(&state, ad, std::size_t(adSize));
        crypto_onetimeauth_poly1305_update(&state, zeros, std::size_t((16 - adSize % 16) % 16));
        crypto_onetimeauth_poly1305_update(&state, bytes, std::size_t(size));
        crypto_onetimeauth_poly1305_update(&state, zeros, std::size_t((16 - size % 16) % 16));
        unsigned char lengths[16];
        qToLittleEndian<quint64>(quint64(adSize), lengths);
        qToLittleEndian<quint64>(quint64(size), lengths + 8);
        crypto_onetimeauth_poly1305_update(&state, lengths, sizeof lengths);
        crypto_onetimeauth_poly1305_final(&state, out);
        sodium_memzero(&state, sizeof state);
    }
};

// Seals or opens size bytes in place, their first block the stream's block 1 (block 0 keys the tag).
void xorStretches(unsigned char* bytes, qsizetype size, const StreamKey& stream) {
    onCores((size + kStretchBytes - 1) / kStretchBytes, [&](qsizetype p) {
        const qsizetype at = p * kStretchBytes;
        crypto_stream_chacha20_ietf_xor_ic(bytes + at, bytes + at, std::size_t(std::min(kStretchBytes, size - at)),
                                           stream.nonce, quint32(1 + at / 64), stream.key);
    });
}

} // namespace

namespace {

// The file of a body of plainSize bytes that writeBody lays out: the header under a fresh nonce, with the key
// check and length, then the body sealed in place, so the plain body exists only in the buffer that then
// holds its sealed form.
// The header under a fresh nonce, with the key check and length, then the body of plainSize bytes that lies
// after it sealed in place, so the plain body exists only in the buffer that then holds its sealed form.
void sealInPlace(qsizetype plainSize, Header header, const SecretBytes& key, char* file) {
    header.version = 3;
    randombytes_buf(header.nonce, sizeof header.nonce);
    header.sealedBytes = quint64(plainSize + kTagBytes);
    computeKeyCheck(key, header.keyCheck);
    std::memcpy(file, encodeHeader(header).constData(), kHeaderBytes);
    auto* bytes = reinterpret_cast<unsigned char*>(file);
    const StreamKey stream(header.nonce, key.data());
    xorStretches(bytes + kHeaderBytes, plainSize, stream);
    stream.tag(bytes, kHeaderBytes, bytes + kHeaderBytes, plainSize, bytes + kHeaderBytes + plainSize);
}

// The file of a body of plainSize bytes that writeBody lays out, sealed by sealInPlace.
template <typename WriteBody>
bool sealBody(qsizetype plainSize, const Header& header, const SecretBytes& key, QByteArray& file,
              WriteBody writeBody) {
    if (plainSize > kMaxBodyBytes)
        return false;
    file = QByteArray(kHeaderBytes + plainSize + kTagBytes, Qt::Uninitialized);
    writeBody(file.data() + kHeaderBytes);
    sealInPlace(plainSize, header, key, file.data());
    return true;
}

// A value as Body::setText keeps it: cut to the width at the last whole character. cut holds the cut copy.
QByteArrayView keptText(QByteArrayView value, int width, QByteArray& cut) {
    if (value.size() <= width)
        return value;
    cut = Codepage::cutToWidth(value, width);
    return cut;
}

} // namespace

bool seal(const Body& body, Header header, const SecretBytes& key, QByteArray& file) {
    return sealBody(body.serializedSize(), header, key, file, [&body](char* out) { body.serialize(out); });
}

bool sealRecords(const QList<FieldDefinition>& fields, const RecordSource& source, Header header,
                 const SecretBytes& key, GuardedBuffer& file) {
    const qsizetype n = fields.size();
    std::vector<QByteArrayView> values(static_cast<std::size_t>(n));
    QByteArray cut;
    qsizetype layoutSize = 2 + 4;
    for (const FieldDefinition& f : fields)
        layoutSize += 1 + f.name.size() + 1 + 2;
    const qsizetype framing = layoutSize + source.count * (1 + 2 * n);
    const auto writeLayout = [&](char* out) {
        out = put<quint16>(out, quint16(n));
        for (const FieldDefinition& f : fields) {
            *out++ = char(f.name.size());
            out = putBytes(out, f.name.constData(), std::size_t(f.name.size()));
            *out++ = char(f.type);
            out = put<quint16>(out, quint16(f.width));
        }
        return put<quint32>(out, quint32(source.count));
    };
    // One record's flag, lengths and texts at out; returns the end.
    const auto writeRecord = [&](char* out) {
        *out++ = 0;
        for (qsizetype f = 0; f < n; ++f) {
            const QByteArrayView text = keptText(values[std::size_t(f)], fields[f].width, cut);
            out = put<quint16>(out, quint16(text.size()));
            if (!text.isEmpty())
                std::memcpy(out, text.data(), std::size_t(text.size()));
            out += text.size();
            if (!cut.isNull()) {
                wipe(cut);
                cut = QByteArray();
            }
        }
        return out;
    };
    if (source.textBytes < 0) {
        // The size first, so that the body is laid out once, in the buffer that then holds it sealed.
        qsizetype plainSize = framing;
        for (qsizetype r = 0; r < source.count && plainSize <= kMaxBodyBytes; ++r) {
            source.record(r, values.data());
            for (qsizetype f = 0; f < n; ++f) {
                plainSize += keptText(values[std::size_t(f)], fields[f].width, cut).size();
                if (!cut.isNull()) {
                    wipe(cut);
                    cut = QByteArray();
                }
            }
        }
        if (plainSize > kMaxBodyBytes)
            return false;
        file.clear();
        file.reserve(kHeaderBytes + plainSize + kTagBytes);
        char* out = writeLayout(file.extend(kHeaderBytes + plainSize + kTagBytes) + kHeaderBytes);
        for (qsizetype r = 0; r < source.count; ++r) {
            source.record(r, values.data());
            out = writeRecord(out);
        }
        sealInPlace(plainSize, header, key, file.data());
        return true;
    }
    // Told the bytes of the texts, the records are asked for once: each is laid out where the room was made for
    // it, and the room grows (the old copy wiped) only if the texts were more than said.
    const qsizetype widest = [&] {
        qsizetype w = 1 + 2 * n;
        for (const FieldDefinition& f : fields)
            w += f.width;
        return w;
    }();
    qsizetype room = std::min(framing + source.textBytes, kMaxBodyBytes + widest);
    file.clear();
    file.reserve(kHeaderBytes + room + kTagBytes);
    char* out = writeLayout(file.extend(kHeaderBytes + room + kTagBytes) + kHeaderBytes);
    for (qsizetype r = 0; r < source.count; ++r) {
        qsizetype used = out - (file.data() + kHeaderBytes);
        if (used > kMaxBodyBytes) {
            file.clear();
            return false;
        }
        source.record(r, values.data());
        qsizetype needed = 1 + 2 * n;
        for (qsizetype f = 0; f < n; ++f)
            needed += std::min<qsizetype>(values[std::size_t(f)].size(), fields[f].width);
        if (room - used < needed) {
            // The block moves as it grows; the old one is wiped as it goes.
            const qsizetype grown = std::min(std::max(room * 2, used + needed), kMaxBodyBytes + widest);
            file.reserve(kHeaderBytes + grown + kTagBytes);
            file.extend(grown - room);
            room = grown;
            out = file.data() + kHeaderBytes + used;
        }
        out = writeRecord(out);
    }
    const qsizetype plainSize = out - (file.data() + kHeaderBytes);
    if (plainSize > kMaxBodyBytes) {
        file.clear();
        return false;
    }
    file.truncate(kHeaderBytes + plainSize + kTagBytes);
    sealInPlace(plainSize, header, key, file.data());
    return true;
}

namespace {

// Opens the seal of the file read into bytes in place; openedSize is then the plain body's size.
StoreStatus unseal(char* bytes, qsizetype fileSize, const Header& header, const SecretBytes& key, qsizetype& openedSize,
                   const std::function<void(QByteArrayView file)>& beside = {}) {
    const qsizetype headerSize = header.size();
    if (fileSize < headerSize + kTagBytes ||
        (header.version >= 2 && quint64(fileSize - headerSize) != header.sealedBytes))
        return StoreStatus(StoreError::WrongPasswordOrDamaged, QStringLiteral("the file is cut short or too long"));
    if (!keyMatches(header, key))
        return StoreStatus(StoreError::WrongPasswordOrDamaged, QStringLiteral("another key"));
    auto* sealed = reinterpret_cast<unsigned char*>(bytes);
    const qsizetype size = fileSize - headerSize - kTagBytes;
    const StreamKey stream(header.nonce, key.data());
    // The bytes as read are only read until the tag is proven: what else wants them runs beside.
    std::thread besideThread;
    if (beside) {
        try {
            besideThread = std::thread([&] { beside(QByteArrayView(bytes, fileSize)); });
        } catch (const std::system_error&) {
            beside(QByteArrayView(bytes, fileSize));
        }
    }
    unsigned char tag[kTagBytes];
    stream.tag(sealed, headerSize, sealed + headerSize, size, tag);
    if (besideThread.joinable())
        besideThread.join();
    if (crypto_verify_16(tag, sealed + headerSize + size) != 0)
        return StoreStatus(StoreError::WrongPasswordOrDamaged, QStringLiteral("the seal does not open"));
    xorStretches(sealed + headerSize, size, stream);
    openedSize = size;
    return {};
}

const StoreStatus kMalformed(StoreError::WrongPasswordOrDamaged, QStringLiteral("the body is malformed"));

} // namespace

StoreStatus open(std::unique_ptr<char[]> bytes, qsizetype fileSize, const Header& header, const SecretBytes& key,
                 Body& body) {
    qsizetype openedSize = 0;
    if (StoreStatus unsealed = unseal(bytes.get(), fileSize, header, key, openedSize); !unsealed)
        return unsealed;
    if (!body.parse(std::move(bytes), fileSize, header.size(), openedSize))
        return kMalformed;
    return {};
}

StoreStatus read(GuardedBuffer& file, const Header& header, const SecretBytes& key, const RecordReader& reader) {
    qsizetype openedSize = 0;
    if (StoreStatus unsealed = unseal(file.data(), file.size(), header, key, openedSize, reader.sealed); !unsealed)
        return unsealed;
    const char* const start = file.data() + header.size();
    QList<FieldDefinition> fields;
    quint32 records = 0;
    qsizetype recordsAt = 0;
    if (!readLayout(start, openedSize, fields, records, recordsAt))
        return kMalformed;
    // One pass proves the whole body well-formed and closes the texts up to the start of the block: each
    // moves down by the header and the lengths before it, so it never lands on a text not yet moved. The
    // reader hears of the records only after that, from the lengths noted on the way, so it gets all or none.
    const std::size_t cellCount = std::size_t(records) * std::size_t(fields.size());
    std::vector<quint16> lengths(cellCount);
    quint16* length = lengths.data();
    char* to = file.data();
    const char* const end = start + openedSize;
    constexpr qsizetype kShort = 32;
    const bool wellFormed = walkRecords(
        start + recordsAt, end, records, fields, [](quint8) {},
        [&](const char* text, quint16 size) {
            *length++ = size;
            // A short text moves as one fixed-size block: what it copies past
            // the text's end lands below the text (the gap is never smaller
            // than the header) and is moved over or wiped later.
            if (size <= kShort && end - text >= kShort && text - to >= kShort)
                std::memcpy(to, text, kShort);
            else if (size)
                std::memmove(to, text, size);
            to += size;
        });
    if (!wellFormed) {
        sodium_memzero(lengths.data(), lengths.size() * sizeof(quint16));
        return kMalformed;
    }
    reader.sized(qsizetype(records), to - file.data());
    std::vector<QByteArrayView> views(std::size_t(fields.size()));
    const char* at = file.data();
    length = lengths.data();
    for (quint32 r = 0; r < records; ++r) {
        for (QByteArrayView& view : views) {
            view = QByteArrayView(at, *length);
            at += *length++;
        }
        reader.record(views.data(), qsizetype(views.size()));
    }
    // The lengths tell something of the texts.
    sodium_memzero(lengths.data(), lengths.size() * sizeof(quint16));
    file.truncate(to - file.data());
    if (reader.texts)
        reader.texts(file);
    return {};
}

} // namespace StoreCodec
