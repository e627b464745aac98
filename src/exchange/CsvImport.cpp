#include "exchange/CsvImport.h"

#include "entries/EntryTable.h"
#include "vault/GuardedBuffer.h"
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

// What the check found in one stretch of the file.
struct Checked {
    Checked() = default;
    Checked(const Checked&) = delete;
    Checked& operator=(const Checked&) = delete;
    ~Checked() {
        for (CsvExchange::Record& record : head)
            wipe(record.cells);
    }
    QList<CsvExchange::Record> head; // its first records
    std::unique_ptr<CsvExchange::GroupRoots> roots;
};

// What the conversion made of one stretch of the file: its rows, and what it has to tell. The rows go straight
// into the stretch's room in the block all stretches share, their texts back to back as the table keeps them;
// rows past that room (which only a room reckoned short has) go to a table of their own.
struct Converted {
    Converted() = default;
    Converted(const Converted&) = delete;
    Converted& operator=(const Converted&) = delete;
    ~Converted() {
        for (CsvExchange::Record& record : batch)
            wipe(record.cells);
    }
    using Lengths = std::array<quint32, EntryTable::StoredCells>;
    QList<CsvExchange::Record> batch; // the header, then the records to convert next
    qsizetype filled = 1;
    bool holdsHeader = false; // the first stretch, whose first batch takes the header in as a record
    int recycled = 0;
    QStringList unplaced;
    QList<CsvExchange::UnreadableCell> unreadable;
    qsizetype unreadableCount = 0;
    qsizetype from = 0; // the stretch's room in the block
    qsizetype at = 0;
    qsizetype end = 0;
    std::vector<Lengths> lengths; // of each row in the room
    std::unique_ptr<EntryTable> beyond;

    void place(GuardedBuffer& block, const Entry& entry) {
        constexpr auto rowId = Fields::index(Field::RowId);
        const bool hasId = entry[Field::RowId].size() == RowIdBytes;
        qsizetype total = 0;
        for (const QByteArray& text : entry)
            total += text.size();
        if (!hasId)
            total += RowIdBytes - entry[Field::RowId].size();
        if (!beyond && end - at >= total) {
            Lengths& row = lengths.emplace_back();
            char* to = block.data() + at;
            for (std::size_t c = 0; c < Entry::size(); ++c) {
                const QByteArray& text = *(entry.begin() + c);
                if (c == rowId && !hasId) {
                    fillNewRowId(to);
                    row[c] = quint32(RowIdBytes);
                } else {
                    if (!text.isEmpty())
                        std::memcpy(to, text.constData(), std::size_t(text.size()));
                    row[c] = quint32(text.size());
                }
                to += row[c];
            }
            at += total;
            return;
        }
        if (!beyond) {
            beyond = std::make_unique<EntryTable>();
            beyond->beginAppend(0, 0);
        }
        std::array<QByteArrayView, Fields::kCount> cells;
        std::copy(entry.begin(), entry.end(), cells.begin());
        beyond->appendRowCells(cells.data(), qsizetype(cells.size()));
    }
};

} // namespace

void CsvImport::Tally::add(const std::vector<QByteArrayView>& cells) {
    columnBytes.resize(std::max(columnBytes.size(), cells.size()), 0);
    columnFilled.resize(columnBytes.size(), 0);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        columnBytes[c] += cells[c].size();
        columnFilled[c] += !cells[c].isEmpty();
    }
    ++records;
}

void CsvImport::Tally::add(const Tally& other) {
    columnBytes.resize(std::max(columnBytes.size(), other.columnBytes.size()), 0);
    columnFilled.resize(columnBytes.size(), 0);
    for (std::size_t c = 0; c < other.columnBytes.size(); ++c) {
        columnBytes[c] += other.columnBytes[c];
        columnFilled[c] += other.columnFilled[c];
    }
    records += other.records;
}

CsvImport::CsvImport(QByteArray& fileBytes) {
    CsvExchange::Encoding encoding = CsvExchange::Encoding::Utf8;
    CsvExchange::decode(fileBytes, m_text, &encoding);
    // The check keeps only the first records; the others are looked at where the parser holds them, stretch
    // by stretch on several threads, and what each stretch found is added up in file order.
    std::vector<std::unique_ptr<Checked>> parts;
    const auto header = [this](const std::vector<QByteArrayView>& cells, int line) {
        for (CsvExchange::Record& record : m_head)
            wipe(record.cells);
        m_head = {recordOf(cells, line)};
        // The roots of the layout the header names; the mapping window's layouts take no group part.
        m_roots = std::make_unique<CsvExchange::GroupRoots>(CsvExchange::recognise(m_head.first().cells));
        m_headerTally = Tally();
        m_headerTally.add(cells);
    };
    const auto stretches = [this, &parts](int n) {
        parts.clear();
        m_stretchTallies.assign(std::size_t(n), Tally());
        for (int k = 0; k < n; ++k) {
            parts.push_back(std::make_unique<Checked>());
            parts.back()->roots =
                std::make_unique<CsvExchange::GroupRoots>(CsvExchange::recognise(m_head.first().cells));
        }
    };
    const auto take = [this, &parts](int stretch, const std::vector<QByteArrayView>& cells, int line) {
        Checked& part = *parts[std::size_t(stretch)];
        if (part.head.size() < PreviewRows)
            part.head.append(recordOf(cells, line));
        part.roots->add(cells);
        m_stretchTallies[std::size_t(stretch)].add(cells);
    };
    const CsvExchange::Parsed parsed = CsvExchange::scanInStretches(text(), header, stretches, take, &m_cuts);
    for (const std::unique_ptr<Checked>& part : parts) {
        for (const CsvExchange::Record& record : part->head)
            if (m_head.size() <= PreviewRows)
                m_head.append(record);
        m_roots->add(*part->roots);
    }
    parts.clear();
    m_error = parsed.error;
    // No text file has zero bytes but UTF-16, and one whose zero bytes fit no UTF-16 pattern was read otherwise.
    // The file's bytes stay until here, beside the text as during the decoding, so that only a file refused
    // is looked through for them.
    if (!m_error.isEmpty() && fileBytes.contains('\0') && encoding != CsvExchange::Encoding::Utf16LittleEndian &&
        encoding != CsvExchange::Encoding::Utf16BigEndian)
        m_error += u"文件中含有零字节，可能是程序无法识别的编码（例如没有字节顺序标记的UTF-16）。"_s;
    wipe(fileBytes);
    fileBytes = QByteArray();
    m_maybeUnreadable = parsed.unreadable;
    if (!m_error.isEmpty()) {
        m_head.clear();
        m_cuts.clear();
        m_text.clear();
    }
}

CsvImport::~CsvImport() {
    for (CsvExchange::Record& record : m_head)
        wipe(record.cells);
}

qsizetype CsvImport::roomFor(const Tally& tally, qsizetype entries, const CsvExchange::ColumnMap& map) const {
    // A cell takes at most the text of the columns its field may come from.
    const auto columnBytes = [&tally](int column) {
        return column >= 0 && std::size_t(column) < tally.columnBytes.size() ? tally.columnBytes[std::size_t(column)]
                                                                             : 0;
    };
    const auto sourceBytes = [&columnBytes](const QList<CsvExchange::Source>& sources) {
        qsizetype total = 0;
        for (const CsvExchange::Source& source : sources)
            total += columnBytes(source.column);
        return total;
    };
    qsizetype bytes = 0;
    for (const QList<CsvExchange::Source>& sources : map.fields)
        bytes += sourceBytes(sources);
    if (map.fields[std::size_t(CsvExchange::Field::Email)].isEmpty())
        bytes += sourceBytes(map.fields[std::size_t(CsvExchange::Field::Account)]);
    // The notes: their own column, and every note column under its name on a line of its own.
    bytes += columnBytes(map.entryNotesColumn) + entries * RowIdBytes;
    for (const CsvExchange::NoteColumn& note : map.noteColumns) {
        if (note.column < 0 || std::size_t(note.column) >= tally.columnBytes.size())
            continue;
        const qsizetype label =
            note.column < m_head.first().cells.size() ? m_head.first().cells[note.column].size() : 0;
        bytes += columnBytes(note.column) + tally.columnFilled[std::size_t(note.column)] * (label + 4);
    }
    if (map.severalAddresses && !map.fields[std::size_t(CsvExchange::Field::Address)].isEmpty())
        bytes += 2 * columnBytes(map.fields[std::size_t(CsvExchange::Field::Address)].first().column);
    return bytes;
}

void CsvImport::convert(const CsvExchange::ColumnMap& map, EntryTable& rows) {
    using CsvExchange::Record;
    if (m_head.isEmpty())
        return;
    // A layout other than the header's (the mapping window's) may want the roots of other columns.
    std::unique_ptr<CsvExchange::GroupRoots> otherRoots;
    if (!m_roots->covers(map)) {
        otherRoots = std::make_unique<CsvExchange::GroupRoots>(map);
        CsvExchange::Record scratch;
        bool header = true;
        (void)CsvExchange::scan(text(), [&](const std::vector<QByteArrayView>& cells, int line) {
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
    // stretches of the file convert on several threads, each into its own room of one block, reckoned from
    // what the check counted in that stretch; the rooms then close up, so that the rows come together without
    // a copy. A batch's records are used again from one batch to the next.
    const Record& first = m_head.first();
    GuardedBuffer block;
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
        for (const Entry& entry : imported.entries)
            part.place(block, entry);
        imported.entries.clear(); // the entries wipe their texts
        part.filled = 1;
    };
    std::vector<std::unique_ptr<Converted>> parts;
    const auto stretches = [&](int n) {
        parts.clear();
        block.clear();
        // The rooms, as counted by the check in the same stretches; none where the stretches differ.
        std::vector<qsizetype> rooms(std::size_t(n), 0);
        if (std::size_t(n) == m_stretchTallies.size())
            for (std::size_t k = 0; k < rooms.size(); ++k) {
                Tally tally = m_stretchTallies[k];
                if (k == 0 && map.firstRowIsData)
                    tally.add(m_headerTally);
                rooms[k] = roomFor(tally, tally.records, map);
            }
        qsizetype total = 0;
        for (const qsizetype room : rooms)
            total += room;
        // Faulted in by the stretches as they write their rooms. The whole block counts as written until the rooms
        // close up, so that whatever happens it is wiped.
        block.reserve(total, GuardedMemory::Pages::HugeAsWritten);
        (void)block.extend(total);
        qsizetype from = 0;
        for (int k = 0; k < n; ++k) {
            auto part = std::make_unique<Converted>();
            part->batch.reserve(Batch + 1);
            part->batch.append(first);
            part->holdsHeader = k == 0;
            part->from = part->at = from;
            part->end = from += rooms[std::size_t(k)];
            const qsizetype records =
                std::size_t(k) < m_stretchTallies.size() ? m_stretchTallies[std::size_t(k)].records : 0;
            part->lengths.reserve(std::size_t(records + 1));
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
    bool read = true;
    if (!m_cuts.empty()) {
        stretches(int(m_cuts.size()));
        // The text's last reading: it goes as it is read, while the rows grow.
        read = CsvExchange::readAndWipe(m_text, m_cuts, take);
    } else {
        (void)CsvExchange::scanInStretches(
            text(), [](const std::vector<QByteArrayView>&, int) {}, stretches, take);
    }
    m_text.clear();
    m_cuts.clear();
    if (!read) {
        m_error = u"CSV文件读入时出错，没有导入任何内容。"_s;
        return;
    }
    for (const std::unique_ptr<Converted>& part : parts)
        if (part->filled > 1 || part->holdsHeader)
            convertBatch(*part);

    qsizetype count = 0;
    bool beyond = false;
    for (const std::unique_ptr<Converted>& part : parts) {
        m_recycled += part->recycled;
        for (const QString& column : part->unplaced)
            if (!m_unplaced.contains(column))
                m_unplaced.append(column);
        m_unreadableCount += part->unreadableCount;
        for (qsizetype i = 0; i < part->unreadable.size() && m_unreadable.size() < NamedUnreadable; ++i)
            m_unreadable.append(part->unreadable[i]);
        count += qsizetype(part->lengths.size());
        if (part->beyond) {
            beyond = true;
            count += part->beyond->endAppend();
        }
    }
    std::array<QByteArrayView, EntryTable::StoredCells> cells;
    if (beyond) {
        // Some room was short: the rows are copied into the table in order, each stretch's rows in its room first.
        qsizetype bytes = 0;
        for (const std::unique_ptr<Converted>& part : parts)
            bytes += part->at - part->from + (part->beyond ? part->beyond->storedBytes() : 0);
        rows.beginAppend(count, bytes);
        for (const std::unique_ptr<Converted>& part : parts) {
            qsizetype at = part->from;
            for (const Converted::Lengths& lengths : part->lengths) {
                for (std::size_t c = 0; c < cells.size(); ++c) {
                    cells[c] = QByteArrayView(block.data() + at, lengths[c]);
                    at += lengths[c];
                }
                rows.appendRowCells(cells.data(), qsizetype(cells.size()));
            }
            if (part->beyond)
                for (int r = 1; r <= part->beyond->rowCount(); ++r) {
                    part->beyond->storedRowCells(r, cells);
                    rows.appendRowCells(cells.data(), qsizetype(cells.size()));
                }
            part->beyond.reset();
        }
        rows.endAppend();
        return;
    }
    // The rooms close up in file order, each moved down to where the one before it now ends; what is left
    // after the last row is wiped.
    qsizetype end = 0;
    for (const std::unique_ptr<Converted>& part : parts) {
        const qsizetype size = part->at - part->from;
        if (size > 0 && part->from != end)
            std::memmove(block.data() + end, block.data() + part->from, std::size_t(size));
        end += size;
    }
    block.truncate(end);
    rows.beginAppend(count, 0);
    for (const std::unique_ptr<Converted>& part : parts) {
        for (const Converted::Lengths& lengths : part->lengths) {
            for (std::size_t c = 0; c < cells.size(); ++c)
                cells[c] = QByteArrayView(block.data(), lengths[c]);
            rows.appendRowLengths(cells.data(), qsizetype(cells.size()));
        }
        std::vector<Converted::Lengths>().swap(part->lengths);
    }
    rows.appendBlock(block);
    rows.endAppend();
}
