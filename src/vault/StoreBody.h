#pragma once

#include "vault/GuardedBuffer.h"
#include "vault/KdfCost.h"
#include "vault/SecretBytes.h"
#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <sodium.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The bytes of a store file, and nothing else: header, key check, sealing and the body's records. The
// layout is described in docs/store-format.md; every change to it goes there too.

// One field of a store: name (at most 16 bytes, unique whatever the case), type code (1..12; 10 is text)
// and width in bytes (1..8192).
struct FieldDefinition {
    QByteArray name;
    int type = 0;
    int width = 20;
};

namespace StoreCodec {

inline constexpr qsizetype kSaltBytes = crypto_pwhash_SALTBYTES;
inline constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
inline constexpr qsizetype kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
inline constexpr qsizetype kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
inline constexpr qsizetype kKeyCheckBytes = 16;
inline constexpr qsizetype kLegacyHeaderBytes = 64; // format 1
inline constexpr qsizetype kHeaderBytes = 96;       // formats 2 and 3 (the one written)
inline constexpr qsizetype kMaxHeaderBytes = kHeaderBytes;
// Cell offsets are 32-bit.
inline constexpr qint64 kMaxBodyBytes = qint64(1) << 30;

struct Header {
    int version = 3;
    KdfCost cost;
    unsigned char salt[kSaltBytes] = {};
    unsigned char nonce[kNonceBytes] = {};
    // Set by the store's owner and authenticated with the body: which key generation sealed it.
    quint64 keyEpoch = 0;
    // Formats 2 and 3: the length of what follows the header (sealed body and tag), and a check value of the key,
    // so a writer can tell its own store from another without opening the body.
    quint64 sealedBytes = 0;
    unsigned char keyCheck[kKeyCheckBytes] = {};

    qsizetype size() const { return version == 1 ? kLegacyHeaderBytes : kHeaderBytes; }
};

// The header at the start of bytes; nothing when the bytes are not a store header of a known format with
// an acceptable cost.
std::optional<Header> decodeHeader(QByteArrayView bytes);
QByteArray encodeHeader(const Header& header);

// The store key from its password, at the header's cost and salt (Io when Argon2id gets no memory).
StoreStatus deriveKey(const SecretBytes& password, const Header& header, SecretBytes& key);
void computeKeyCheck(const SecretBytes& key, unsigned char (&check)[kKeyCheckBytes]);
// True when the header was written under this key (always for format 1, which has no check value).
bool keyMatches(const Header& header, const SecretBytes& key);

bool sameFieldName(QByteArrayView a, QByteArrayView b);
bool validDefinitions(const QList<FieldDefinition>& fields);

// Plain record texts; wiped whenever memory is given back.
class PlainBuffer {
public:
    PlainBuffer() = default;
    PlainBuffer(const PlainBuffer&) = delete;
    PlainBuffer& operator=(const PlainBuffer&) = delete;
    ~PlainBuffer() { clear(); }

    char* data() { return m_data.get(); }
    const char* data() const { return m_data.get(); }
    qsizetype size() const { return m_size; }

    void adopt(std::unique_ptr<char[]> data, qsizetype size, qsizetype capacity);
    void swap(PlainBuffer& other) noexcept;
    void clear();
    // Appends and returns the offset of the appended bytes.
    qsizetype append(QByteArrayView bytes);

    // Room for capacity bytes in all; never shrinks.
    void reserve(qsizetype capacity);

private:
    std::unique_ptr<char[]> m_data;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

struct Cell {
    quint32 offset;
    quint32 length;
};

inline constexpr quint8 kDeletedFlag = 1;

// The fields and records of a store in plain form. Every text lives in one buffer (the opened file, then
// appended writes); a record is a run of fields.size() cells, so reading a store is one pass with no
// allocation per text.
struct Body {
    QList<FieldDefinition> fields;
    PlainBuffer texts;
    std::vector<Cell> cells;
    std::vector<quint8> flags;
    qsizetype liveBytes = 0; // bytes of texts still referenced by cells

    qsizetype recordCount() const { return qsizetype(flags.size()); }
    qsizetype fieldCount() const { return fields.size(); }
    const Cell& cell(qsizetype record, qsizetype field) const {
        return cells[std::size_t(record * fieldCount() + field)];
    }
    Cell& cell(qsizetype record, qsizetype field) { return cells[std::size_t(record * fieldCount() + field)]; }
    QByteArrayView text(const Cell& c) const { return QByteArrayView(texts.data() + c.offset, c.length); }
    int fieldIndex(QByteArrayView name) const;

    // Sets a cell, cut to the field's width at the last whole character; false when the body would grow
    // past its limit.
    bool setText(qsizetype record, qsizetype field, QByteArrayView text);
    bool appendRecord(const QList<QByteArray>& values);
    bool appendRecord(const QByteArrayView* values, qsizetype count);
    // Room for records more records holding textBytes more bytes, so that appending them moves nothing.
    void reserve(qsizetype records, qsizetype textBytes);
    // Drops every record, wiping its texts.
    void clearRecords();
    // Removes the records marked deleted; true when any was.
    bool purgeDeleted();

    qsizetype serializedSize() const;
    void serialize(char* out) const;
    // Takes the whole file, its body opened in place at bodyStart; false when the body does not hold a
    // well-formed store. The texts stay where they are, so a cell is only an offset into the buffer.
    bool parse(std::unique_ptr<char[]> file, qsizetype fileSize, qsizetype bodyStart, qsizetype size);

private:
    void compact();
};

// The whole file: the header (under a fresh nonce, with the key check and length filled in), then the body
// sealed in place. False when the body is too large.
bool seal(const Body& body, Header header, const SecretBytes& key, QByteArray& file);
// Records handed over one at a time, for writing a store without holding them as a body first: count
// records, record(r, values) fills one view for each field of record r (from 0), valid until the next call;
// each record is asked for twice, unless textBytes tells (at least) the bytes of all its texts: then once.
struct RecordSource {
    qsizetype count = 0;
    qsizetype textBytes = -1;
    std::function<void(qsizetype record, QByteArrayView* values)> record;
};
// The whole file as seal makes it (in guarded memory: the body lies there in plain form first), of a body with these
// fields and the records of source, each text cut to its field's width as Body::setText cuts it. False when the body
// would be too large.
bool sealRecords(const QList<FieldDefinition>& fields, const RecordSource& source, Header header,
                 const SecretBytes& key, GuardedBuffer& file);
// Opens the file read into bytes (fileSize long) under key and parses its body into body.
StoreStatus open(std::unique_ptr<char[]> bytes, qsizetype fileSize, const Header& header, const SecretBytes& key,
                 Body& body);

// A reader that keeps a store's records elsewhere: first told their number and the bytes of all their texts,
// then handed each record's fields as views, then, if it wants them, the texts themselves.
struct RecordReader {
    // The file's bytes as read, while the seal is checked (on another thread where one can be had).
    std::function<void(QByteArrayView file)> sealed;
    std::function<void(qsizetype records, qsizetype textBytes)> sized;
    std::function<void(const QByteArrayView* fields, qsizetype count)> record;
    // After the last record: the block the file was opened in, now holding every text back to back from its
    // start, in record and field order, and nothing else (the rest wiped). The reader may take it (swap) and
    // so keep the texts without a copy.
    std::function<void(GuardedBuffer& texts)> texts;
};
// Opens the file read into file (all of it) as open does, and hands its records to reader without keeping a
// body: the texts close up in place, so the views handed to record stay valid for as long as file holds
// them. The reader hears nothing unless the whole body is well-formed.
StoreStatus read(GuardedBuffer& file, const Header& header, const SecretBytes& key, const RecordReader& reader);

} // namespace StoreCodec
