#pragma once

#include "entries/Entry.h"

#include <QByteArray>
#include <QString>

#include <optional>

class EntryTable;
class QWidget;

// The questions a CSV file raises on its way in or out of the table, asked through the message box and the
// column-mapping window; the file dialogs, the writing and the new rows are the exchange flow's as for the
// text file.
namespace CsvFlow {

// The files an export may write that hold every password in the clear, for other managers to read.
enum class ClearLayout { KeePassCsv, BitwardenCsv, KeePassXml };
// The export's bytes once the user has agreed that the file holds every password in the clear; nothing when
// declined.
std::optional<QByteArray> exportBytes(const EntryTable& table, ClearLayout layout = ClearLayout::KeePassCsv);

enum class Outcome { Imported, NotImported, Unreadable };
// The entries of the CSV file at path appended to rows (a table of the import's own), read on threads of their
// own while the window stays painted and shows a busy bar, after the user has mapped the columns of a layout the
// header does not name and agreed to go on past columns without a place and cells that could not be read.
// NotImported, rows left empty, when the file is malformed or holds no entry (both said in a message) or when
// the user cancels; Unreadable, with no message, when the file cannot be read. The fit of long cells is left
// to the check every import makes.
Outcome importFile(QWidget* window, const QString& path, EntryTable& rows);
// The same for a KeePass 2 XML file, which needs no column choice: the entries of the recycle bin and the
// attached files are counted in a question before the rows are added.
Outcome importKeepassXml(QWidget* window, const QString& path, EntryTable& rows);

} // namespace CsvFlow
