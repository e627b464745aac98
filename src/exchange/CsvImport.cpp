#include "exchange/CsvImport.h"

#include "entries/EntryTable.h"
#include "vault/SecretBytes.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Records parsed and converted at a time: their separate texts are what costs memory beyond the file.
constexpr qsizetype Batch = 4096;

// The record takes the cells' texts in the room its own texts already have where they fit, so that a batch
// used again costs no allocation per cell; what a shorter text leaves of the one before is wiped.
void assign(CsvExchange::Record& record, const std::vector<QByteArrayView>& cells, int line) {
    record.line = line;
    if (record.cells.size() > qsizetype(cells.size())) {
        for (qsizetype c = qsizetype(cells.size()); c < record.cells.size(); ++c)
            wipe(record.cells[c]);
        record.cells.resize(qsizetype(cells.size()));
    } else
        record.cells.resize(qsizetype(cells.size()));
    for (std::size_t c = 0; c < cells.size(); ++c) {
        QByteArray& cell = record.cells[qsizetype(c)];
        const QByteArrayView text = cells[c];
        if (!cell.isDetached() || cell.capacity() < text.size()) {
            wipe(cell);
            cell = text.toByteArray();
            continue;
        }
        if (text.size() < cell.size())
            sodium_memzero(cell.data() + text.size(), std::size_t(cell.size() - text.size()));
        cell.resize(text.size());
        if (!text.isEmpty())
            std::memcpy(cell.data(), text.data(), std::size_t(text.size()));
    }
}

CsvExchange::Record recordOf(const std::vector<QByteArrayView>& cells, int line) {
    CsvExchange::Record record;
    record.line = line;
    record.cells.reserve(qsizetype(cells.size()));
    for (const QByteArrayView cell : cells)
        record.cells.append(cell.toByteArray());
    return record;
}

} // namespace

CsvImport::CsvImport(QByteArray& fileBytes) {
    CsvExchange::Encoding encoding = CsvExchange::Encoding::Utf8;
    m_text = CsvExchange::decode(fileBytes, &encoding);
    // No text file has zero bytes but UTF-16, and one whose zero bytes fit no UTF-16 pattern was read otherwise.
    const bool unknownZeros = fileBytes.contains('\0') && encoding != CsvExchange::Encoding::Utf16LittleEndian &&
                              encoding != CsvExchange::Encoding::Utf16BigEndian;
    wipe(fileBytes);
    fileBytes = QByteArray();
    // The check keeps only the first records; the others are looked at where the parser holds them.
    CsvExchange::Record scratch;
    const CsvExchange::Parsed parsed =
        CsvExchange::scan(m_text, [this, &scratch](const std::vector<QByteArrayView>& cells, int line) {
            if (m_head.size() <= PreviewRows)
                m_head.append(recordOf(cells, line));
            // The roots of the layout the header names; the mapping window's layouts take no group part.
            if (m_records == 0) {
                m_roots = std::make_unique<CsvExchange::GroupRoots>(CsvExchange::recognise(m_head.first().cells));
            } else {
                assign(scratch, cells, line);
                m_roots->add(scratch);
            }
            m_columnBytes.resize(std::max(m_columnBytes.size(), cells.size()), 0);
            m_columnFilled.resize(m_columnBytes.size(), 0);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                m_columnBytes[c] += cells[c].size();
                m_columnFilled[c] += !cells[c].isEmpty();
            }
            ++m_records;
        });
    wipe(scratch.cells);
    m_error = parsed.error;
    if (!m_error.isEmpty() && unknownZeros)
        m_error += u"文件中含有零字节，可能是程序无法识别的编码（例如没有字节顺序标记的UTF-16）。"_s;
    m_maybeUnreadable = parsed.unreadable;
    if (!m_error.isEmpty()) {
        m_head.clear();
        wipe(m_text);
        m_text = QByteArray();
    }
}

CsvImport::~CsvImport() {
    wipe(m_text);
    for (CsvExchange::Record& record : m_head)
        wipe(record.cells);
}

void CsvImport::convert(const CsvExchange::ColumnMap& map, EntryTable& rows) {
    using CsvExchange::Record;
    if (m_head.isEmpty())
        return;
    // Room for the rows at once: a cell takes at most the text of the columns its field may come from.
    qsizetype bytes = 0;
    auto sourceBytes = [this](const QList<CsvExchange::Source>& sources) {
        qsizetype total = 0;
        for (const CsvExchange::Source& source : sources)
            if (source.column >= 0 && std::size_t(source.column) < m_columnBytes.size())
                total += m_columnBytes[std::size_t(source.column)];
        return total;
    };
    auto columnBytes = [this](int column) {
        return column >= 0 && std::size_t(column) < m_columnBytes.size() ? m_columnBytes[std::size_t(column)] : 0;
    };
    const qsizetype entries = map.firstRowIsData ? m_records : m_records - 1;
    for (const QList<CsvExchange::Source>& sources : map.fields)
        bytes += sourceBytes(sources);
    if (map.fields[std::size_t(CsvExchange::Field::Email)].isEmpty())
        bytes += sourceBytes(map.fields[std::size_t(CsvExchange::Field::Account)]);
    // The notes: their own column, and every note column under its name on a line of its own.
    bytes += columnBytes(map.entryNotesColumn) + entries * RowIdBytes;
    for (const CsvExchange::NoteColumn& note : map.noteColumns) {
        if (note.column < 0 || std::size_t(note.column) >= m_columnBytes.size())
            continue;
        const qsizetype label =
            note.column < m_head.first().cells.size() ? m_head.first().cells[note.column].size() : 0;
        bytes += columnBytes(note.column) + m_columnFilled[std::size_t(note.column)] * (label + 4);
    }
    if (map.severalAddresses && !map.fields[std::size_t(CsvExchange::Field::Address)].isEmpty())
        bytes += 2 * columnBytes(map.fields[std::size_t(CsvExchange::Field::Address)].first().column);
    rows.beginAppend(entries, bytes);

    // A layout other than the header's (the mapping window's) may want the roots of other columns.
    std::unique_ptr<CsvExchange::GroupRoots> otherRoots;
    if (!m_roots->covers(map)) {
        otherRoots = std::make_unique<CsvExchange::GroupRoots>(map);
        CsvExchange::Record scratch;
        bool header = true;
        (void)CsvExchange::scan(m_text, [&](const std::vector<QByteArrayView>& cells, int line) {
            if (!header) {
                assign(scratch, cells, line);
                otherRoots->add(scratch);
            }
            header = false;
        });
        wipe(scratch.cells);
    }
    const CsvExchange::GroupRoots& roots = otherRoots ? *otherRoots : *m_roots;

    // Every batch reads as a file of its own: the file's first record (the header) leads each one. The batch's
    // records are used again from one batch to the next.
    const Record& first = m_head.first();
    QList<Record> batch;
    batch.reserve(Batch + 1);
    batch.append(first);
    qsizetype filled = 1;
    bool firstBatch = true;
    const auto convertBatch = [&] {
        if (batch.size() > filled) {
            for (qsizetype r = filled; r < batch.size(); ++r)
                wipe(batch[r].cells);
            batch.resize(filled);
        }
        CsvExchange::Imported imported = CsvExchange::toEntries(batch, map, roots);
        int recycled = imported.recycled;
        if (!firstBatch && map.firstRowIsData) {
            // The first record again, already taken in (or left out) by the first batch.
            if (!imported.lines.isEmpty() && imported.lines.first() == first.line) {
                imported.entries.removeFirst();
                imported.lines.removeFirst();
            } else
                --recycled;
        }
        m_recycled += recycled;
        firstBatch = false;
        for (const QString& column : imported.unplacedColumns)
            if (!m_unplaced.contains(column))
                m_unplaced.append(column);
        if (m_maybeUnreadable) {
            const QList<CsvExchange::UnreadableCell> found = CsvExchange::unreadableCells(imported);
            m_unreadableCount += found.size();
            for (qsizetype i = 0; i < found.size() && m_unreadable.size() < NamedUnreadable; ++i)
                m_unreadable.append(found[i]);
        }
        std::array<QByteArrayView, Fields::kCount> cells;
        for (const Entry& entry : imported.entries) {
            std::copy(entry.begin(), entry.end(), cells.begin());
            rows.appendRowCells(cells.data(), qsizetype(cells.size()));
        }
        imported.entries.clear(); // the entries wipe their texts
        filled = 1;
    };
    bool header = true;
    (void)CsvExchange::scan(m_text, [&](const std::vector<QByteArrayView>& cells, int line) {
        if (header) {
            header = false; // already the batch's first record
            return;
        }
        if (filled == batch.size())
            batch.append(Record());
        assign(batch[filled++], cells, line);
        if (filled == Batch + (firstBatch ? 0 : 1))
            convertBatch();
    });
    if (filled > 1 || firstBatch)
        convertBatch();
    for (Record& record : batch)
        wipe(record.cells);
    rows.endAppend();
    wipe(m_text);
    m_text = QByteArray();
}
