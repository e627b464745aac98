#pragma once

#include "vault/StoreHeader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtEndian>

#include <memory>
#include <vector>

// The body of a store in plain form, as it lies inside the seal: the field definitions, the record count, then
// each record's flag and its fields' lengths and texts.

namespace StoreCodec {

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

private:
    void compact();
};

// The bytes the field definitions and the record count take at the start of a body.
qsizetype layoutSize(const QList<FieldDefinition>& fields);
// Writes them at out; returns where the first record goes.
char* writeLayout(char* out, const QList<FieldDefinition>& fields, quint32 records);
// Reads them from the start of a body; false when they are malformed. recordsAt is where the first record
// begins.
bool readLayout(const char* data, qsizetype size, QList<FieldDefinition>& fields, quint32& records,
                qsizetype& recordsAt);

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

} // namespace StoreCodec
