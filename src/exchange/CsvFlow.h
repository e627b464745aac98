#pragma once

#include "entries/Entry.h"

#include <QByteArray>

#include <optional>

class EntryTable;

// The questions a CSV file raises on its way in or out of the table, asked through the message box and the
// column-mapping window; the file dialogs, the writing and the new rows are the exchange flow's as for the
// text file.
namespace CsvFlow {

// The export's bytes once the user has agreed that the file holds every password in the clear; nothing when
// declined.
std::optional<QByteArray> exportBytes(const EntryTable& table);

// The entries a CSV file adds, after the user has mapped the columns of a layout the header does not name
// and agreed to go on past columns without a place and cells that could not be read. Nothing when the file
// is malformed or holds no entry (both said in a message) or when the user cancels. The fit of long cells is
// left to the check every import makes.
std::optional<EntryList> importEntries(QByteArrayView fileBytes);

} // namespace CsvFlow
