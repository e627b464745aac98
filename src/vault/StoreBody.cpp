/*
 * Holds a store's records as cells, each an offset and a length into one shared text buffer, and
 * reads and writes the field layout that precedes the records. A changed text is overwritten in
 * place when it fits and appended otherwise, so the buffer gathers unused bytes; liveBytes tracks
 * what cells still refer to, and compact() drops the rest once there is too much. Texts that are
 * replaced, dropped or moved to a new buffer are wiped where they lay.
 */
#include "vault/StoreBody.h"

#include "vault/LittleEndian.h"

#include "text/Codepage.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace StoreCodec {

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
    // Wipes the whole capacity and not just m_size, so capacity must be the true size of the block
    // given to adopt().
    if (m_data)
        sodium_memzero(m_data.get(), std::size_t(m_capacity));
    m_data.reset();
    m_size = m_capacity = 0;
}

// bytes must not point into this buffer: growing wipes and frees the old block before the copy
// below. A first append of 10 bytes to an empty buffer reserves 4106; later growth at least
// doubles, so repeated appends seldom move the texts.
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
    // The old block is wiped inside adopt(), after its texts were copied out above.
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
    // A cut text is a second plain copy outside the buffer, so each way out of this function wipes
    // it.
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
        // Bytes no cell refers to any more. With 300,000 live bytes they may reach 1,048,576
        // before a compaction, with 5,000,000 live bytes as many again, so the cost of copying is
        // spread over many writes.
        const qsizetype garbage = texts.size() - liveBytes;
        if (garbage > std::max<qsizetype>(liveBytes, 1 << 20) || texts.size() + value.size() > kMaxBodyBytes) {
            compact();
            // Still too large with all garbage gone: the cell keeps its old text, as nothing of it
            // has been touched yet.
            if (texts.size() + value.size() > kMaxBodyBytes) {
                wipe(cut);
                return false;
            }
        }
        Cell& target = cell(record, field); // compact() leaves the cell vector in place
        sodium_memzero(texts.data() + target.offset, target.length);
        // Needs the old length, so it comes before the cell is updated. A text growing from 10 to
        // 25 bytes adds 15 live bytes while the buffer grows by 25, which leaves 10 more bytes of
        // garbage.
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
    // Each text is read through its old offset before the new one is stored, and texts stays
    // untouched until the swap. Records marked deleted are carried over too, and liveBytes does
    // not change.
    for (Cell& c : cells)
        c.offset = quint32(fresh.append(text(c)));
    texts.swap(fresh); // fresh now holds the old buffer and wipes it
}

bool Body::appendRecord(const QList<QByteArray>& values) {
    std::vector<QByteArrayView> views(values.begin(), values.end());
    return appendRecord(views.data(), qsizetype(views.size()));
}

// The new cells start zeroed, so setText() sees empty old texts. count must not exceed
// fieldCount(); with fewer values the remaining fields stay empty.
bool Body::appendRecord(const QByteArrayView* values, qsizetype count) {
    cells.resize(cells.size() + std::size_t(fieldCount()));
    flags.push_back(0);
    const qsizetype record = recordCount() - 1;
    for (qsizetype f = 0; f < count; ++f) {
        // Undoes a half-written record: setting a text to empty always fits in place, so it cannot
        // fail, and it wipes the bytes and takes them off liveBytes before the cells go.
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

// Slides the kept records down over the deleted ones, in order. Of records 0, 1 and 2 with 1
// deleted, the cells of 2 move to place 1 and two records remain. Only cells and flags move; the
// wiped texts stay in the buffer as garbage until a compaction.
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
    // Taken before the resize below, since recordCount() is the size of flags.
    const bool removed = kept != recordCount();
    cells.resize(std::size_t(kept * n));
    flags.resize(std::size_t(kept));
    return removed;
}

// Must add up to just what writeLayout() writes: one field with a 4-byte name takes 6 + 1 + 4 + 1
// + 2 = 14 bytes.
qsizetype layoutSize(const QList<FieldDefinition>& fields) {
    qsizetype size = 2 + 4;
    for (const FieldDefinition& f : fields)
        size += 1 + f.name.size() + 1 + 2;
    return size;
}

char* writeLayout(char* out, const QList<FieldDefinition>& fields, quint32 records) {
    out = put<quint16>(out, quint16(fields.size()));
    for (const FieldDefinition& f : fields) {
        *out++ = char(f.name.size());
        out = putBytes(out, f.name.constData(), std::size_t(f.name.size()));
        *out++ = char(f.type);
        out = put<quint16>(out, quint16(f.width));
    }
    return put<quint32>(out, records);
}

// Definitions are appended to fields, so it should come in empty; after a false return it may hold
// some already read.
bool readLayout(const char* data, qsizetype size, QList<FieldDefinition>& fields, quint32& records,
                qsizetype& recordsAt) {
    FieldReader in(data, size);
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
    // With two fields a record takes at least 5 bytes, so 23 bytes left allow at most 4 records.
    if (!in.ok() || qsizetype(records) > (size - in.pos()) / minRecordBytes)
        return false;
    recordsAt = in.pos();
    return true;
}

} // namespace StoreCodec
