#pragma once

#include "table/Entry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>

class EntryTable;

// The rules behind the main window's buttons and gestures, kept apart from the window so they can be tested
// on a bare table. passwordCache is the session's list of real passwords while column 4 shows MaskText.
namespace TableActions {

// The entries of a read as new rows at the end. When hidden, the cache restarts if the table was empty,
// takes each new row's password in order, and the new rows show MaskText; rows already there are unchanged.
void readIntoTable(EntryTable& table, EntryList entries, bool hidden, QList<QByteArray>& passwordCache);

// The check box turned on: the cache becomes the passwords of every row and column 4 shows MaskText.
void maskPasswords(EntryTable& table, QList<QByteArray>& passwordCache);
// Turned off: row i gets cache entry i back, whatever was typed over the mask meanwhile. A row the cache
// does not reach keeps its text.
void unmaskPasswords(EntryTable& table, const QList<QByteArray>& passwordCache);

// Removes the selected rows (the rest are renumbered by position) and rebuilds the cache from column 4.
void deleteSelectedRows(EntryTable& table, QList<QByteArray>& passwordCache);

// A new password for a row (from 1): into column 4, or while hidden into the cache entry of the row (column 4
// keeps the mask). A row outside the table, or one the cache does not reach, is left alone.
void setPassword(EntryTable& table, int row, QByteArrayView password, bool hidden, QList<QByteArray>& passwordCache);

// The one selected row; 0 when none or several are selected.
int singleSelectedRow(const EntryTable& table);

// An empty row at the end, with only its number and the link text; returns its number.
int newRow(EntryTable& table);

// The address the link column may open for the text of column 9: http and https as written, a bare host
// name such as www.example.com as http. Anything else (a local path, a program, another scheme, a text
// with spaces) gives an empty URL, and nothing is opened.
QUrl webAddressOf(QByteArrayView text);

// Whether a double-clicked cell's text is put on the clipboard: not when empty or holding a space.
bool isCopyable(QByteArrayView text);

} // namespace TableActions
