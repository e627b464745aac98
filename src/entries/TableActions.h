#pragma once

#include "entries/Entry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>

class EntryTable;

// The rules behind the main window's buttons and gestures, kept apart from the window so they can be tested
// on a bare table.
namespace TableActions {

// Removes the selected rows; the rest are renumbered by position.
void deleteSelectedRows(EntryTable& table);

// A new password for a row (from 1) into column 4, which keeps showing the mask while passwords are hidden.
// A row outside the table is left alone.
void setPassword(EntryTable& table, int row, QByteArrayView password);

// The one selected row; 0 when none or several are selected.
int singleSelectedRow(const EntryTable& table);

// A keyed fingerprint of the rows as a save would write them (the real passwords, hidden or not), to tell
// whether the table still holds what was last read or saved. The key is random for each run, so a
// fingerprint says nothing about the texts.
QByteArray fingerprint(const EntryTable& table);

// An empty row at the end, with only its number and the link text; returns its number.
int newRow(EntryTable& table);

// The address the link column may open for the text of column 9: http and https as written, a bare host
// name such as www.example.com as http. Anything else (a local path, a program, another scheme, a text
// with spaces) gives an empty URL, and nothing is opened.
QUrl webAddressOf(QByteArrayView text);

// Whether a double-clicked cell's text is put on the clipboard: not when empty or holding a space.
bool isCopyable(QByteArrayView text);

} // namespace TableActions
