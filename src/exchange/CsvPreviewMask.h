#pragma once

#include "exchange/CsvExchange.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which columns of a CSV file's preview show the mask instead of their text, so that choosing the columns
// does not put a file full of passwords on the screen.
namespace CsvPreviewMask {

// A column whose name says password (密码, 口令, password, …), or whose filled cells (at least one) all read
// like passwords: one word of 6 to 64 characters mixing three of lower case, upper case, digits and other
// signs, and not an e-mail or web address.
bool looksLikePasswords(const QString& header, const QStringList& cells);

// Per column of header: masked when map takes it for the password, or when it looks like passwords and map
// takes it for nothing else (the user then knows what it holds). preview: the rows, as many cells as the
// header.
QList<bool> maskedColumns(const QStringList& header, const QList<QStringList>& preview,
                          const CsvExchange::ColumnMap& map);

} // namespace CsvPreviewMask
