#include "vault/StoreSeal.h"

#include "vault/OnCores.h"

#include "text/Codepage.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace StoreCodec {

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

// The header under a fresh nonce, with the key check and length, then the body of plainSize bytes that lies
// after it sealed in place, so the plain body exists only in the buffer that then holds its sealed form.
void sealInPlace(qsizetype plainSize, Header header, const SecretBytes& key, char* file) {
    header.version = 4;
    randombytes_buf(header.nonce, sizeof header.nonce);
    header.sealedBytes = quint64(plainSize + kTagBytes);
    computeKeyCheck(key, header.keyCheck);
    std::memcpy(file, encodeHeader(header).constData(), kHeaderBytes);
    auto* bytes = reinterpret_cast<unsigned char*>(file);
    const StreamKey stream(header.nonce, key.data());
    xorStretches(bytes + kHeaderBytes, plainSize, stream);
    stream.tag(bytes, kHeaderBytes, bytes + kHeaderBytes, plainSize, bytes + kHeaderBytes + plainSize);
}

// A value as Body::setText keeps it: cut to the width at the last whole character. cut holds the cut copy.
QByteArrayView keptText(QByteArrayView value, int width, QByteArray& cut) {
    if (value.size() <= width)
        return value;
    cut = Codepage::cutToWidth(value, width);
    return cut;
}

} // namespace

bool sealRecords(const QList<FieldDefinition>& fields, const RecordSource& source, Header header,
                 const SecretBytes& key, GuardedBuffer& file) {
    const qsizetype n = fields.size();
    std::vector<QByteArrayView> values(static_cast<std::size_t>(n));
    QByteArray cut;
    const qsizetype framing = layoutSize(fields) + source.count * (1 + 2 * n);
    // One record's flag, lengths and texts at out; returns the end.
    const auto writeRecord = [&](qsizetype r, char* out) {
        *out++ = char(source.deleted && source.deleted(r) ? kDeletedFlag : 0);
        for (qsizetype f = 0; f < n; ++f) {
            const QByteArrayView text = keptText(values[std::size_t(f)], fields[f].width, cut);
            qToLittleEndian<quint16>(quint16(text.size()), out);
            out += 2;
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
        char* out = writeLayout(file.extend(kHeaderBytes + plainSize + kTagBytes) + kHeaderBytes, fields,
                                quint32(source.count));
        for (qsizetype r = 0; r < source.count; ++r) {
            source.record(r, values.data());
            out = writeRecord(r, out);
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
    char* out = writeLayout(file.extend(kHeaderBytes + room + kTagBytes) + kHeaderBytes, fields, quint32(source.count));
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
        out = writeRecord(r, out);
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

bool seal(const Body& body, const Header& header, const SecretBytes& key, GuardedBuffer& file) {
    RecordSource source;
    source.count = body.recordCount();
    source.textBytes = body.liveBytes;
    source.record = [&body](qsizetype r, QByteArrayView* values) {
        for (qsizetype f = 0; f < body.fieldCount(); ++f)
            values[f] = body.text(body.cell(r, f));
    };
    source.deleted = [&body](qsizetype r) { return (body.flags[std::size_t(r)] & kDeletedFlag) != 0; };
    return sealRecords(body.fields, source, header, key, file);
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

namespace {

// The one read of a file: the file read into data (fileSize bytes) opened in place, the field definitions and
// the record count at the start of its body given to onLayout(fields, records), then one pass over the
// records as walkRecords makes it. False, as kMalformed, when the body is not well-formed, wherever it fails:
// what the callbacks made of it is then to be dropped.
template <typename OnLayout, typename OnRecord, typename OnCell>
StoreStatus openAndWalk(char* data, qsizetype fileSize, const Header& header, const SecretBytes& key,
                        const std::function<void(QByteArrayView file)>& sealed, OnLayout onLayout, OnRecord onRecord,
                        OnCell onCell) {
    qsizetype openedSize = 0;
    if (StoreStatus unsealed = unseal(data, fileSize, header, key, openedSize, sealed); !unsealed)
        return unsealed;
    const char* const start = data + header.size();
    QList<FieldDefinition> fields;
    quint32 records = 0;
    qsizetype recordsAt = 0;
    if (!readLayout(start, openedSize, fields, records, recordsAt))
        return kMalformed;
    onLayout(fields, records);
    if (!walkRecords(start + recordsAt, start + openedSize, records, fields, onRecord, onCell))
        return kMalformed;
    return {};
}

} // namespace

StoreStatus read(GuardedBuffer& file, const Header& header, const SecretBytes& key, const RecordReader& reader) {
    // The pass proves the whole body well-formed and closes the texts up to the start of the block: each moves
    // down by the header and the lengths before it, so it never lands on a text not yet moved. The reader
    // hears of the records only after that, from the lengths noted on the way, so it gets all or none.
    QList<FieldDefinition> fields;
    quint32 records = 0;
    std::unique_ptr<quint16[]> lengths;
    std::size_t cellCount = 0;
    quint16* length = nullptr;
    char* to = file.data();
    const char* const end = file.data() + file.size();
    constexpr qsizetype kShort = 32;
    const StoreStatus status = openAndWalk(
        file.data(), file.size(), header, key, reader.sealed,
        [&](const QList<FieldDefinition>& laidOut, quint32 count) {
            fields = laidOut;
            records = count;
            cellCount = std::size_t(records) * std::size_t(fields.size());
            // Each is written before it is read: no fill first.
            lengths = std::make_unique_for_overwrite<quint16[]>(std::max<std::size_t>(cellCount, 1));
            length = lengths.get();
        },
        [](quint8) {},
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
    if (!status) {
        if (lengths)
            sodium_memzero(lengths.get(), cellCount * sizeof(quint16));
        return status;
    }
    reader.sized(qsizetype(records), to - file.data());
    std::vector<QByteArrayView> views(std::size_t(fields.size()));
    const char* at = file.data();
    length = lengths.get();
    for (quint32 r = 0; r < records; ++r) {
        for (QByteArrayView& view : views) {
            view = QByteArrayView(at, *length);
            at += *length++;
        }
        reader.record(views.data(), qsizetype(views.size()));
    }
    // The lengths tell something of the texts.
    sodium_memzero(lengths.get(), cellCount * sizeof(quint16));
    file.truncate(to - file.data());
    if (reader.texts)
        reader.texts(file);
    return {};
}

StoreStatus open(std::unique_ptr<char[]> bytes, qsizetype fileSize, const Header& header, const SecretBytes& key,
                 Body& body) {
    // The body keeps the block as it opened: a cell is an offset of a text in it, and the records are taken
    // in the one pass. Nothing is left in body unless the whole is well-formed.
    const char* const base = bytes.get();
    qsizetype live = 0;
    const StoreStatus status = openAndWalk(
        bytes.get(), fileSize, header, key, {},
        [&body](const QList<FieldDefinition>& fields, quint32 records) {
            body.fields = fields;
            body.cells.reserve(std::size_t(records) * std::size_t(fields.size()));
            body.flags.reserve(records);
        },
        [&flags = body.flags](quint8 flag) { flags.push_back(flag); },
        [&cells = body.cells, &live, base](const char* text, quint16 length) {
            cells.push_back(Cell{quint32(text - base), length});
            live += length;
        });
    if (!status) {
        sodium_memzero(bytes.get(), std::size_t(fileSize)); // it may hold the plain body
        body.fields.clear();
        body.cells.clear();
        body.flags.clear();
        return status;
    }
    body.texts.adopt(std::move(bytes), fileSize, fileSize);
    body.liveBytes = live;
    return {};
}

} // namespace StoreCodec
