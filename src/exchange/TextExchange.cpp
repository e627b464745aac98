#include "exchange/TextExchange.h"

#include "entries/EntryTable.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/GuardedBuffer.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace TextExchange {

namespace {

// Whether needle occurs byte for byte at or after from; the first byte is looked for with memchr, which is
// much faster than a general search when, as with "\r", it is rare.
bool occursBytewise(QByteArrayView text, QByteArrayView needle, qsizetype from) {
    const char* data = text.data();
    const qsizetype last = text.size() - needle.size();
    for (qsizetype pos = from; pos <= last;) {
        const void* hit = std::memchr(data + pos, needle[0], size_t(last - pos + 1));
        if (!hit)
            return false;
        pos = static_cast<const char*>(hit) - data;
        if (std::memcmp(data + pos, needle.data(), size_t(needle.size())) == 0)
            return true;
        ++pos;
    }
    return false;
}

bool hasAsciiLetter(QByteArrayView text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The file holds the shown cells of a row; notes and identity have no place in it.
qsizetype rowTextSize(const Entry& entry) {
    qsizetype size = 0;
    for (const Field field : Fields::kShown)
        size += entry[field].size() + CellEnd.size();
    return size;
}

using ShownCells = std::array<QByteArrayView, EntryTable::DataColumns>;

qsizetype rowTextSize(const ShownCells& cells) {
    qsizetype size = 0;
    for (const QByteArrayView cell : cells)
        size += cell.size() + CellEnd.size();
    return size;
}

// Copies the row text of cells to p, which has room for it; returns its end.
char* copyRowText(char* p, const ShownCells& cells) {
    for (const QByteArrayView cell : cells) {
        if (!cell.isEmpty()) {
            std::memcpy(p, cell.data(), size_t(cell.size()));
            p += cell.size();
        }
        std::memcpy(p, CellEnd.data(), size_t(CellEnd.size()));
        p += CellEnd.size();
    }
    return p;
}

} // namespace

void appendRowText(QByteArray& out, const Entry& entry) {
    // Sized once and copied in: a search builds a row text for every row, an export for the whole table.
    const qsizetype start = out.size();
    out.resize(start + rowTextSize(entry));
    char* p = out.data() + start;
    for (const Field field : Fields::kShown) {
        const QByteArray& cell = entry[field];
        if (!cell.isEmpty()) {
            std::memcpy(p, cell.constData(), size_t(cell.size()));
            p += cell.size();
        }
        std::memcpy(p, CellEnd.data(), size_t(CellEnd.size()));
        p += CellEnd.size();
    }
}

void appendRowText(QByteArray& out, const EntryTable& table, int row) {
    // What the cells show, MaskText included while passwords are hidden.
    ShownCells cells;
    table.shownCells(row, cells);
    const qsizetype start = out.size();
    out.resize(start + rowTextSize(cells));
    copyRowText(out.data() + start, cells);
}

QByteArray rowText(const Entry& entry) {
    QByteArray out;
    appendRowText(out, entry);
    return out;
}

QByteArray rowText(const EntryTable& table, int row) {
    QByteArray out;
    appendRowText(out, table, row);
    return out;
}

QByteArray exportBytes(const EntryList& entries) {
    qsizetype size = 0;
    for (const Entry& entry : entries)
        size += rowTextSize(entry);
    QByteArray out;
    out.reserve(size);
    for (const Entry& entry : entries)
        appendRowText(out, entry);
    return out;
}

QByteArray exportBytes(const EntryTable& table) {
    const int rows = table.rowCount();
    qsizetype size = 0;
    ShownCells cells;
    for (int row = 1; row <= rows; ++row) {
        table.shownCells(row, cells); // a row at once, not a walk to each cell
        size += rowTextSize(cells);
    }
    QByteArray out;
    out.reserve(size);
    for (int row = 1; row <= rows; ++row)
        appendRowText(out, table, row);
    return out;
}

QList<int> rowsChangedByExport(const EntryTable& table) {
    // A cell comes back as itself when its own text holds nothing the import cuts at or drops, does not end
    // in "-" (which would join its separator) and ends on a whole character (else its last one would
    // swallow the separator's first byte); the cells of a row then split apart as they were.
    auto survives = [](QByteArrayView cell) {
        if (cell.isEmpty())
            return true;
        if (cell.back() == '-' || std::memchr(cell.data(), '\0', size_t(cell.size())))
            return false;
        if (std::memchr(cell.data(), '-', size_t(cell.size())) && Codepage::find(cell, CellEnd) >= 0)
            return false;
        if (std::memchr(cell.data(), '\r', size_t(cell.size())) && Codepage::find(cell, "\r\n") >= 0)
            return false;
        return Codepage::endsWithWholeCharacter(cell) && Codepage::isReadable(cell);
    };
    QList<int> rows;
    for (int row = 1; row <= table.rowCount(); ++row) {
        for (int c = GridColumns::kFirstField; c <= GridColumns::kLastField; ++c) {
            if (!survives(table.shownText(row, c))) {
                rows.append(row);
                break;
            }
        }
    }
    return rows;
}

QByteArray replacePairs(QByteArrayView text, const QList<ReplacePair>& pairs, qsizetype count, qsizetype start,
                        bool ignoreCase) {
    const qsizetype from = std::max<qsizetype>(start, 1) - 1;
    QByteArray result = text.toByteArray();
    for (const ReplacePair& pair : pairs) {
        if (pair.find.isEmpty() || count == 0 || from >= result.size())
            continue;
        // A find text that does not occur byte for byte cannot occur on a character boundary either; most
        // imported files hold no "\r\n" at all, so this spares the character-stepping scan.
        if ((!ignoreCase || !hasAsciiLetter(pair.find)) && !occursBytewise(result, pair.find, from))
            continue;
        result = Codepage::replace(result, pair.find, pair.replacement, from, count, ignoreCase);
    }
    return result;
}

QList<QByteArray> importCells(QByteArrayView fileBytes) {
    const qsizetype zero = fileBytes.indexOf('\0');
    const QByteArrayView text = zero < 0 ? fileBytes : fileBytes.first(zero);
    const QByteArray joined =
        replacePairs(text, {{QByteArrayLiteral("\r\n"), QByteArray()}, {}, {}, {}, {}}, -1, 1, true);
    return Codepage::split(joined, CellEnd);
}

EntryList parseImport(QByteArrayView fileBytes) {
    QList<QByteArray> cells = importCells(fileBytes);
    constexpr qsizetype group = qsizetype(Fields::kShownCount);
    const qsizetype groups = cells.size() / group; // a partial last group is dropped
    EntryList entries;
    entries.reserve(groups);
    for (qsizetype k = 0; k < groups; ++k) {
        Entry entry;
        for (qsizetype c = 0; c < group; ++c)
            entry[Fields::kShown[std::size_t(c)]] = std::move(cells[k * group + c]);
        entries.append(std::move(entry));
    }
    return entries;
}

int importInto(EntryTable& table, QByteArrayView fileBytes) {
    const qsizetype zero = fileBytes.indexOf('\0');
    const QByteArrayView text = zero < 0 ? fileBytes : fileBytes.first(zero);
    const char* const data = text.data();
    const qsizetype n = text.size();
    // The text as split is the file's text with every "\r\n" at a character boundary dropped. Both kinds of
    // cut are found in the one scan: a "\r\n" pair is left out of the cell it sits in, and a "-" ends a cell
    // when the next character of the joined text, past any dropped pairs, is another "-". A hit is checked
    // for a character boundary once, stepping on from the last boundary proven, so that a trail byte equal
    // to "-" or "\r" cuts nothing.
    auto findFrom = [&](char c, qsizetype from) -> qsizetype {
        if (from >= n)
            return -1;
        const void* hit = std::memchr(data + from, c, size_t(n - from));
        return hit ? static_cast<const char*>(hit) - data : -1;
    };
    // A typical row of the file takes well over a hundred bytes; the cells take at most the file's bytes.
    table.beginAppend(n / 128 + 1, n);
    qsizetype boundary = 0; // a proven character boundary
    qsizetype segment = 0;  // first byte of the current cell not yet in the table
    bool cellStarted = false;
    qsizetype nextDash = findFrom('-', 0);
    qsizetype nextReturn = findFrom('\r', 0);
    while (nextDash >= 0 || nextReturn >= 0) {
        const qsizetype hit = nextReturn < 0 || (nextDash >= 0 && nextDash < nextReturn) ? nextDash : nextReturn;
        boundary = Codepage::nextBoundary(text, boundary, hit);
        if (boundary == hit) {
            if (data[hit] == '\r') {
                boundary = hit + 1;
                if (hit + 1 < n && data[hit + 1] == '\n') {
                    table.appendToCell(text.sliced(segment, hit - segment));
                    cellStarted = cellStarted || hit > segment;
                    segment = boundary = hit + 2;
                }
            } else {
                qsizetype after = hit + 1;
                while (after + 1 < n && data[after] == '\r' && data[after + 1] == '\n')
                    after += 2;
                boundary = hit + 1;
                if (after < n && data[after] == '-') {
                    table.appendToCell(text.sliced(segment, hit - segment));
                    table.endCell();
                    cellStarted = false;
                    segment = boundary = after + 1;
                }
            }
        }
        if (nextDash >= 0 && nextDash < boundary)
            nextDash = findFrom('-', boundary);
        if (nextReturn >= 0 && nextReturn < boundary)
            nextReturn = findFrom('\r', boundary);
    }
    // After the last separator, the rest is a cell only when something of it is left.
    if (segment < n || cellStarted) {
        table.appendToCell(text.sliced(segment));
        table.endCell();
    }
    return table.endAppend();
}

namespace {

// Renaming over a file would replace even one the user may not write to; refused as a direct write would.
bool mayReplace(const QString& path, QString* error) {
    const QFileInfo target(path);
    if (target.exists() && (!target.isFile() || !target.isWritable())) {
        if (error)
            *error = QStringLiteral("the file is not writable");
        return false;
    }
    return true;
}

// Fills a fixed piece of guarded memory and hands it on each time it is full.
class PieceWriter {
public:
    PieceWriter(char* piece, qsizetype capacity, const AtomicFile::Put& put)
        : m_piece(piece), m_capacity(capacity), m_put(put) {}

    // A row at once while it fits in what is left, else cell by cell across the pieces.
    StoreStatus addRow(const ShownCells& cells) {
        if (const qsizetype size = rowTextSize(cells); size <= m_capacity - m_used) {
            copyRowText(m_piece + m_used, cells);
            m_used += size;
            return {};
        }
        for (const QByteArrayView cell : cells) {
            if (StoreStatus added = add(cell); !added)
                return added;
            if (StoreStatus added = add(CellEnd); !added)
                return added;
        }
        return {};
    }

    StoreStatus flush() {
        if (m_used == 0)
            return {};
        const qsizetype used = std::exchange(m_used, 0);
        return m_put(QByteArrayView(m_piece, used));
    }

private:
    StoreStatus add(QByteArrayView bytes) {
        while (!bytes.isEmpty()) {
            if (m_used == m_capacity)
                if (StoreStatus written = flush(); !written)
                    return written;
            const qsizetype n = std::min(bytes.size(), m_capacity - m_used);
            std::memcpy(m_piece + m_used, bytes.data(), size_t(n));
            m_used += n;
            bytes = bytes.sliced(n);
        }
        return {};
    }

    char* const m_piece;
    const qsizetype m_capacity;
    const AtomicFile::Put& m_put;
    qsizetype m_used = 0;
};

} // namespace

bool writeFile(const QString& path, QByteArrayView bytes, QString* error, QFileDevice::Permissions permissions) {
    if (!mayReplace(path, error))
        return false;
    return writeFileAtomically(path, bytes, error, permissions);
}

bool writeExport(const QString& path, const EntryTable& table, QString* error, QFileDevice::Permissions permissions,
                 qsizetype pieceBytes) {
    if (!mayReplace(path, error))
        return false;
    pieceBytes = std::max<qsizetype>(pieceBytes, 1);
    // Wiped when it goes: the whole piece, as every byte of it may have held a cell.
    GuardedBuffer buffer;
    char* piece = nullptr;
    try {
        piece = buffer.extend(pieceBytes);
    } catch (const std::bad_alloc&) {
        if (error)
            *error = QStringLiteral("no memory for the export");
        return false;
    }
    const StoreStatus written = AtomicFile::writePieces(
        path,
        [&](const AtomicFile::Put& put) -> StoreStatus {
            PieceWriter writer(piece, pieceBytes, put);
            ShownCells cells;
            const int rows = table.rowCount();
            for (int row = 1; row <= rows; ++row) {
                table.shownCells(row, cells);
                if (StoreStatus added = writer.addRow(cells); !added)
                    return added;
            }
            return writer.flush();
        },
        permissions);
    if (!written && error)
        *error = written.detail().isEmpty() ? QString::fromLatin1(storeErrorName(written.error())) : written.detail();
    return bool(written);
}

std::optional<QByteArray> readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // Read at its size, so the buffer holds no room beyond the text: the wipe after an import then writes only
    // pages the text is in, instead of touching as many more.
    QByteArray bytes;
    const qint64 size = file.isSequential() ? 0 : file.size();
    if (size > 0) {
        bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
        const qint64 read = file.read(bytes.data(), size);
        bytes.truncate(qsizetype(std::max<qint64>(read, 0)));
        if (read == size)
            bytes += file.readAll(); // grown meanwhile
    } else {
        bytes = file.readAll();
    }
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

} // namespace TextExchange
