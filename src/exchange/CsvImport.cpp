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

void count(std::vector<qsizetype>& bytes, std::vector<qsizetype>& filled, const std::vector<QByteArrayView>& cells) {
    bytes.resize(std::max(bytes.size(), cells.size()), 0);
    filled.resize(bytes.size(), 0);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        bytes[c] += cells[c].size();
        filled[c] += !cells[c].isEmpty();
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

// What the check found in one stretch of the file.
struct Checked {
    Checked() = default;
    Checked(const Checked&) = delete;
    Checked& operator=(const Checked&) = delete;
    ~Checked() {
        wipe(scratch.cells);
        for (CsvExchange::Record& record : head)
            wipe(record.cells);
    }
    QList<CsvExchange::Record> head; // its first records
    std::unique_ptr<CsvExchange::GroupRoots> roots;
    CsvExchange::Record scratch;
    qsizetype records = 0;
    std::vector<qsizetype> columnBytes;
    std::vector<qsizetype> columnFilled;
};

// What the conversion made of one stretch of the file: its rows, and what it has to tell.
struct Converted {
    Converted() = default;
    Converted(const Converted&) = delete;
    Converted& operator=(const Converted&) = delete;
    ~Converted() {
        for (CsvExchange::Record& record : batch)
            wipe(record.cells);
    }
    EntryTable rows;
    QList<CsvExchange::Record> batch; // the header, then the records to convert next
    qsizetype filled = 1;
    bool holdsHeader = false; // the first stretch, whose first batch takes the header in as a record
    int recycled = 0;
    QStringList unplaced;
    QList<CsvExchange::UnreadableCell> unreadable;
    qsizetype unreadableCount = 0;
};

} // namespace

CsvImport::CsvImport(QByteArray& fileBytes) {
    CsvExchange::Encoding encoding = CsvExchange::Encoding::Utf8;
    m_text = CsvExchange::decode(fileBytes, &encoding);
    // No text file has zero bytes but UTF-16, and one whose zero bytes fit no UTF-16 pattern was read otherwise.
    const bool unknownZeros = fileBytes.contains('\0') && encoding != CsvExchange::Encoding::Utf16LittleEndian &&
                              encoding != CsvExchange::Encoding::Utf16BigEndian;
    wipe(fileBytes);
    fileBytes = QByteArray();
    // The check keeps only the first records; the others are looked at where the parser holds them, stretch
    // by stretch on several threads, and what each stretch found is added up in file order.
    std::vector<std::unique_ptr<Checked>> parts;
    const auto header = [this](const std::vector<QByteArrayView>& cells, int line) {
        for (CsvExchange::Record& record : m_head)
            wipe(record.cells);
        m_head = {recordOf(cells, line)};
        // The roots of the layout the header names; the mapping window's layouts take no group part.
        m_roots = std::make_unique<CsvExchange::GroupRoots>(CsvExchange::recognise(m_head.first().cells));
        m_columnBytes.clear();
        m_columnFilled.clear();
        count(m_columnBytes, m_columnFilled, cells);
        m_records = 1;
    };
    const auto stretches = [this, &parts](int n) {
        parts.clear();
        for (int k = 0; k < n; ++k) {
            parts.push_back(std::make_unique<Checked>());
            parts.back()->roots =
                std::make_unique<CsvExchange::GroupRoots>(CsvExchange::recognise(m_head.first().cells));
        }
    };
    const auto take = [&parts](int stretch, const std::vector<QByteArrayView>& cells, int line) {
        Checked& part = *parts[std::size_t(stretch)];
        if (part.head.size() < PreviewRows)
            part.head.append(recordOf(cells, line));
        assign(part.scratch, cells, line);
        part.roots->add(part.scratch);
        count(part.columnBytes, part.columnFilled, cells);
        ++part.records;
    };
    const CsvExchange::Parsed parsed = CsvExchange::scanInStretches(m_text, header, stretches, take);
    for (const std::unique_ptr<Checked>& part : parts) {
        for (const CsvExchange::Record& record : part->head)
            if (m_head.size() <= PreviewRows)
                m_head.append(record);
        m_roots->add(*part->roots);
        m_records += part->records;
        m_columnBytes.resize(std::max(m_columnBytes.size(), part->columnBytes.size()), 0);
        m_columnFilled.resize(m_columnBytes.size(), 0);
        for (std::size_t c = 0; c < part->columnBytes.size(); ++c) {
            m_columnBytes[c] += part->columnBytes[c];
            m_columnFilled[c] += part->columnFilled[c];
        }
    }
    parts.clear();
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

    // Every batch reads as a file of its own: the file's first record (the header) leads each one. The
    // stretches of the file convert on several threads, each into rows of its own, which then follow each other
    // in file order. A batch's records are used again from one batch to the next.
    const Record& first = m_head.first();
    const auto convertBatch = [&](Converted& part) {
        QList<Record>& batch = part.batch;
        if (batch.size() > part.filled) {
            for (qsizetype r = part.filled; r < batch.size(); ++r)
                wipe(batch[r].cells);
            batch.resize(part.filled);
        }
        CsvExchange::Imported imported = CsvExchange::toEntries(batch, map, roots);
        int recycled = imported.recycled;
        if (!part.holdsHeader && map.firstRowIsData) {
            // The first record again, already taken in (or left out) by the first batch.
            if (!imported.lines.isEmpty() && imported.lines.first() == first.line) {
                imported.entries.removeFirst();
                imported.lines.removeFirst();
            } else
                --recycled;
        }
        part.recycled += recycled;
        part.holdsHeader = false;
        for (const QString& column : imported.unplacedColumns)
            if (!part.unplaced.contains(column))
                part.unplaced.append(column);
        if (m_maybeUnreadable) {
            const QList<CsvExchange::UnreadableCell> found = CsvExchange::unreadableCells(imported);
            part.unreadableCount += found.size();
            for (qsizetype i = 0; i < found.size() && part.unreadable.size() < NamedUnreadable; ++i)
                part.unreadable.append(found[i]);
        }
        std::array<QByteArrayView, Fields::kCount> cells;
        for (const Entry& entry : imported.entries) {
            std::copy(entry.begin(), entry.end(), cells.begin());
            part.rows.appendRowCells(cells.data(), qsizetype(cells.size()));
        }
        imported.entries.clear(); // the entries wipe their texts
        part.filled = 1;
    };
    std::vector<std::unique_ptr<Converted>> parts;
    const auto stretches = [&](int n) {
        parts.clear();
        for (int k = 0; k < n; ++k) {
            auto part = std::make_unique<Converted>();
            part->batch.reserve(Batch + 1);
            part->batch.append(first);
            part->holdsHeader = k == 0;
            part->rows.beginAppend(entries / n, bytes / n);
            parts.push_back(std::move(part));
        }
    };
    const auto take = [&](int stretch, const std::vector<QByteArrayView>& cells, int line) {
        Converted& part = *parts[std::size_t(stretch)];
        if (part.filled == part.batch.size())
            part.batch.append(Record());
        assign(part.batch[part.filled++], cells, line);
        if (part.filled == Batch + 1)
            convertBatch(part);
    };
    (void)CsvExchange::scanInStretches(
        m_text, [](const std::vector<QByteArrayView>&, int) {}, stretches,
        [&](int stretch, const std::vector<QByteArrayView>& cells, int line) {
            take(stretch, cells, line);
            // The last of a stretch's batches is converted once its stretch is done (below).
        });
    for (const std::unique_ptr<Converted>& part : parts)
        if (part->filled > 1 || part->holdsHeader)
            convertBatch(*part);
    // The text is not needed any more: its memory goes before the rows come together.
    wipe(m_text);
    m_text = QByteArray();
    qsizetype later = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        parts[k]->rows.endAppend();
        if (k > 0)
            later += parts[k]->rows.storedBytes();
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        Converted& part = *parts[k];
        m_recycled += part.recycled;
        for (const QString& column : part.unplaced)
            if (!m_unplaced.contains(column))
                m_unplaced.append(column);
        m_unreadableCount += part.unreadableCount;
        for (qsizetype i = 0; i < part.unreadable.size() && m_unreadable.size() < NamedUnreadable; ++i)
            m_unreadable.append(part.unreadable[i]);
        rows.appendRowsOf(part.rows);
        if (k == 0 && later > 0) {
            // Room for the other stretches' rows at once, so that each is one copy.
            rows.beginAppend(0, later);
            rows.endAppend();
        }
        part.rows.clearRows();
    }
}
