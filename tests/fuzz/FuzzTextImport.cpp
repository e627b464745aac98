// Any bytes as an import file, read from disk into an entry table, once with the passwords shown and once
// hidden. The rows must be the whole groups of eight cells in file order, the table's one-pass reader must
// agree with the plain reading, hidden passwords must come back exactly when shown again, rows already in the table
// must stay as they were, and a table whose cells the format can carry must come back unchanged from its own export.

#include "FuzzSupport.h"

#include "entries/EntryTable.h"
#include "exchange/TextExchange.h"
#include "text/Codepage.h"

#include <QCoreApplication>

#include <cstdint>

namespace {

const Entry& existingRow() {
    static const Entry row{cp(u"邮箱"), "alice", cp(u"密-码"), "138", "a@b.c", "", cp(u"张三"), "www.example.com"};
    return row;
}

// Whether a cell, written with its "--" after it, is split back as itself: it must not hold a "\r\n" pair
// (import drops those), must not end in "-" (that would join the separator), and its last character must
// end inside the cell rather than swallow the separator's bytes.
bool survivesExport(const QByteArray& cell) {
    if (Codepage::find(cell, "\r\n") >= 0 || cell.endsWith('-'))
        return false;
    const QByteArray written = cell + "--";
    qsizetype pos = 0;
    while (pos < cell.size())
        pos += Codepage::charLength(written, pos);
    return pos == cell.size();
}

void importInto(const QByteArray& fileBytes, bool hidden, bool withExistingRow) {
    EntryTable table;
    table.setPasswordsHidden(hidden);
    if (withExistingRow)
        table.appendEntries({existingRow()});
    const int base = table.rowCount();
    // The one-pass reader must give exactly the rows of the plain drop-pairs-then-split reading.
    const EntryList entries = TextExchange::parseImport(fileBytes);
    FUZZ_CHECK(TextExchange::importInto(table, fileBytes) == entries.size());

    FUZZ_CHECK(table.rowCount() == base + entries.size());
    for (int r = 1; r <= table.rowCount(); ++r) {
        FUZZ_CHECK(table.cellText(r, 1) == QByteArray::number(r));
        FUZZ_CHECK(table.cellText(r, EntryTable::LinkColumn) == linkText());
        if (hidden)
            FUZZ_CHECK(table.cellText(r, EntryTable::PasswordColumn) == MaskText);
    }
    table.setPasswordsHidden(false);
    EntryList expected;
    if (withExistingRow)
        expected.append(existingRow());
    expected.append(entries);
    EntryList rows = table.entries();
    for (Entry& row : rows) {
        FUZZ_CHECK(row[Field::RowId].size() == RowIdBytes); // every imported row has an identity
        row[Field::RowId].clear();
    }
    FUZZ_CHECK(rows == expected);

    bool carried = true;
    for (const Entry& entry : entries)
        for (const QByteArray& cell : entry)
            carried = carried && survivesExport(cell);
    if (carried)
        FUZZ_CHECK(TextExchange::parseImport(TextExchange::exportBytes(table)) == expected);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv); // the table is a QObject model
    useScratchRunDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = scratchFolder().filePath(QStringLiteral("import.txt"));
    writeWhole(path, input);
    const std::optional<QByteArray> fileBytes = TextExchange::readFile(path);
    FUZZ_CHECK(fileBytes && *fileBytes == input);

    // The cells are the text before the first zero byte, without "\r\n" pairs, split at "--".
    const QList<QByteArray> cells = TextExchange::importCells(*fileBytes);
    const EntryList entries = TextExchange::parseImport(*fileBytes);
    constexpr qsizetype shown = qsizetype(Fields::kShownCount);
    FUZZ_CHECK(entries.size() == cells.size() / shown);
    for (qsizetype e = 0; e < entries.size(); ++e)
        for (qsizetype c = 0; c < shown; ++c)
            FUZZ_CHECK(entries[e][Fields::kShown[std::size_t(c)]] == cells[e * shown + c]);
    qsizetype cellBytes = 0;
    for (const QByteArray& cell : cells) {
        FUZZ_CHECK(!cell.contains('\0'));
        cellBytes += cell.size();
    }
    const qsizetype zero = input.indexOf('\0');
    FUZZ_CHECK(cellBytes <= (zero < 0 ? input.size() : zero));

    importInto(*fileBytes, false, false);
    importInto(*fileBytes, true, false);
    importInto(*fileBytes, true, true);
    importInto(*fileBytes, false, true);
    return 0;
}
