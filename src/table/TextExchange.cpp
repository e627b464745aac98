#include "table/TextExchange.h"

#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "table/EntryTable.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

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

qsizetype rowTextSize(const Entry& entry) {
    qsizetype size = 0;
    for (const QByteArray& cell : entry)
        size += cell.size() + CellEnd.size();
    return size;
}

} // namespace

void appendRowText(QByteArray& out, const Entry& entry) {
    // Sized once and copied in: a search builds a row text for every row, an export for the whole table.
    const qsizetype start = out.size();
    out.resize(start + rowTextSize(entry));
    char* p = out.data() + start;
    for (const QByteArray& cell : entry) {
        if (!cell.isEmpty()) {
            std::memcpy(p, cell.constData(), size_t(cell.size()));
            p += cell.size();
        }
        std::memcpy(p, CellEnd.data(), size_t(CellEnd.size()));
        p += CellEnd.size();
    }
}

void appendRowText(QByteArray& out, const EntryTable& table, int row) {
    // The table holds what its cells show, MaskText included while passwords are hidden.
    if (row >= 1 && row <= table.rowCount()) {
        appendRowText(out, table.entry(row));
        return;
    }
    appendRowText(out, Entry());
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
    for (int row = 1; row <= rows; ++row)
        size += rowTextSize(table.entry(row));
    QByteArray out;
    out.reserve(size);
    for (int row = 1; row <= rows; ++row)
        appendRowText(out, table.entry(row));
    return out;
}

QList<int> rowsChangedByExport(const EntryTable& table) {
    QList<int> rows;
    for (int row = 1; row <= table.rowCount(); ++row) {
        const Entry& entry = table.entry(row);
        const bool readable = std::all_of(entry.begin(), entry.end(), [](const QByteArray& cell) {
            bool ok = true;
            Codepage::toUnicode(cell, &ok);
            return ok;
        });
        const EntryList back = parseImport(rowText(entry));
        if (!readable || back.size() != 1 || back[0] != entry)
            rows.append(row);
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
    const qsizetype groups = cells.size() / Entry().size(); // a partial last group is dropped
    EntryList entries;
    entries.reserve(groups);
    for (qsizetype k = 0; k < groups; ++k) {
        Entry entry;
        for (size_t c = 0; c < entry.size(); ++c)
            entry[c] = std::move(cells[k * qsizetype(entry.size()) + qsizetype(c)]);
        entries.append(std::move(entry));
    }
    return entries;
}

bool writeFile(const QString& path, QByteArrayView bytes, QString* error, QFileDevice::Permissions permissions) {
    // Renaming over a file would replace even one the user may not write to; refuse it as a direct write
    // would.
    const QFileInfo target(path);
    if (target.exists() && (!target.isFile() || !target.isWritable())) {
        if (error)
            *error = QStringLiteral("the file is not writable");
        return false;
    }
    return writeFileAtomically(path, bytes, error, permissions);
}

std::optional<QByteArray> readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

} // namespace TextExchange
