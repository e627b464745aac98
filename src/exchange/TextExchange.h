#pragma once

#include "entries/Entry.h"
#include "vault/AtomicFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QList>
#include <QString>

#include <optional>

class EntryTable;

// The plain text file the table is exported to and imported from: every cell followed by "--", eight cells
// per entry, rows written back to back. The format has no escaping, so a cell holding "--" or ending in "-"
// does not come back as it went out.
namespace TextExchange {

inline constexpr QByteArrayView CellEnd = "--";

// One row's eight data cells, each followed by "--".
QByteArray rowText(const Entry& entry);
// What row (from 1) of the table shows in columns 2 to 9; a hidden password column gives MaskText.
QByteArray rowText(const EntryTable& table, int row);
void appendRowText(QByteArray& out, const Entry& entry);
void appendRowText(QByteArray& out, const EntryTable& table, int row);

// The file contents of an export: the row texts of every row in order, nothing before, between or after.
QByteArray exportBytes(const EntryList& entries);
QByteArray exportBytes(const EntryTable& table);

// The rows (from 1) whose cells an import of the export would not give back byte for byte: a cell holding "--",
// ending in "-", holding a line break the import drops, a zero byte, or bytes the code page cannot read.
QList<int> rowsChangedByExport(const EntryTable& table);

struct ReplacePair {
    QByteArray find;
    QByteArray replacement;
};
// Applies the pairs one after the other, each replacing every occurrence (or the first count when
// count >= 0) of its find text at or after the 1-based byte position start (1 when start < 1), on character
// boundaries. A pair whose find text is empty changes nothing.
QByteArray replacePairs(QByteArrayView text, const QList<ReplacePair>& pairs, qsizetype count = -1, qsizetype start = 1,
                        bool ignoreCase = false);

// The entries of an imported file: the text up to the first zero byte, every "\r\n" dropped, split at "--";
// whole groups of eight cells only, the rest ignored.
QList<QByteArray> importCells(QByteArrayView fileBytes);
EntryList parseImport(QByteArrayView fileBytes);
// The same entries appended to the table as new rows, read in one pass straight into the table's memory;
// views hear of the new rows once. Returns the number of rows added.
int importInto(EntryTable& table, QByteArrayView fileBytes);

// Writes the whole file through a temporary file renamed over the target, so a failed write leaves any
// earlier file as it was. On failure returns false with a reason in *error. The new file has the given
// permissions from its creation on: by default its owner's read and write only, as every file the program
// writes.
bool writeFile(const QString& path, QByteArrayView bytes, QString* error = nullptr,
               QFileDevice::Permissions permissions = AtomicFile::kOwnerOnly);
// The export of the table written to its file as writeFile writes, without the whole text in memory at any
// time: the row texts go through one guarded buffer of pieceBytes, written out each time it fills, and wiped
// when done. The file holds exportBytes(table) byte for byte. A failure part-way (a full disk, a file too
// large) removes what was written and leaves any earlier file as it was.
inline constexpr qsizetype ExportPieceBytes = qsizetype(2) << 20;
bool writeExport(const QString& path, const EntryTable& table, QString* error = nullptr,
                 QFileDevice::Permissions permissions = AtomicFile::kOwnerOnly,
                 qsizetype pieceBytes = ExportPieceBytes);
// The whole file, or nothing when it cannot be read.
std::optional<QByteArray> readFile(const QString& path, QString* error = nullptr);

} // namespace TextExchange
