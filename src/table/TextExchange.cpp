#include "table/TextExchange.h"

#include "platform/Codepage.h"
#include "table/EntryTable.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace TextExchange {

namespace {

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
    for (const QByteArray& cell : entry) {
        out.append(cell);
        out.append(CellEnd);
    }
}

QByteArray rowText(const Entry& entry) {
    QByteArray out;
    out.reserve(rowTextSize(entry));
    appendRowText(out, entry);
    return out;
}

void appendRowText(QByteArray& out, const EntryTable& table, int row) {
    for (int column = 2; column <= 9; ++column) {
        out.append(table.cellText(row, column));
        out.append(CellEnd);
    }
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

QByteArray replacePairs(QByteArrayView text, const QList<ReplacePair>& pairs, qsizetype count, qsizetype start,
                        bool ignoreCase) {
    const qsizetype from = std::max<qsizetype>(start, 1) - 1;
    QByteArray result = text.toByteArray();
    for (const ReplacePair& pair : pairs) {
        if (pair.find.isEmpty() || count == 0 || from >= result.size())
            continue;
        // A find text that does not occur byte for byte cannot occur on a character boundary either; most
        // imported files hold no "\r\n" at all, so this spares the character-stepping scan.
        if ((!ignoreCase || !hasAsciiLetter(pair.find)) && QByteArrayView(result).indexOf(pair.find, from) < 0)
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

bool writeFile(const QString& path, QByteArrayView bytes, QString* error) {
    // Renaming over a file would replace even one the user may not write to; refuse it as a direct write
    // would.
    const QFileInfo target(path);
    if (target.exists() && (!target.isFile() || !target.isWritable())) {
        if (error)
            *error = QStringLiteral("the file is not writable");
        return false;
    }
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && !bytes.isEmpty())
        ok = file.write(bytes.data(), bytes.size()) == bytes.size();
    if (ok)
        ok = file.commit();
    else
        file.cancelWriting();
    if (!ok && error)
        *error = file.errorString();
    return ok;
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
