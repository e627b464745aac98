#pragma once

#include "entries/Entry.h"
#include "exchange/CsvFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class EntryTable;

// The CSV layouts of other password managers and browsers: which column fills which field, and Velkaro's own
// export. The file itself is read by CsvFile.
namespace CsvExchange {

// The eight entry fields, in store order.
enum class Field { Category, Account, Password, Phone, Email, IdNumber, IdName, Address };
inline constexpr int FieldCount = 8;

enum class Format { Velkaro, KeePass, Bitwarden, Chromium, Firefox, Generic };

// Where one field may come from: a column, taken as written, as a group path (its root group's name dropped
// when every row shares it) or as the host of an address.
struct Source {
    enum class Take { AsWritten, GroupPath, AddressHost };
    int column = -1;
    Take take = Take::AsWritten;
};
// For each field its sources in order of preference: the first non-empty one fills it; a later one whose
// text equals what was filled counts as placed too. A field without sources stays empty.
struct ColumnMap {
    Format format = Format::Generic;
    std::array<QList<Source>, FieldCount> fields;
    int notesColumn = -1;        // Velkaro's own layout: the notes repeat the four bound fields
    bool firstRowIsData = false; // a file without a header row: its first record is an entry too
};

// The format the header row names, with its map. An unknown header gives Generic with a guess from the
// column names, which the user confirms or corrects.
ColumnMap recognise(const QList<QByteArray>& header);

struct Imported {
    EntryList entries;
    QList<int> lines;            // the file line of each entry's record
    QStringList unplacedColumns; // header names of the columns whose text some entry has no place for
};
// The data records (the header excluded unless the map says it is data) as entries, one each, an empty
// record as an empty row. An e-mail shaped
// account also fills the bound e-mail when the map has no source for it.
Imported toEntries(const QList<Record>& records, const ColumnMap& map);

// The cells holding a character that could not be read from the file (decoded as U+FFFD). Cells longer than
// their field are the fit check's that every import shares.
struct UnreadableCell {
    int line = 0;
    Field field = Field::Category;
};
QList<UnreadableCell> unreadableCells(const Imported& imported);

// The field names as the table's column titles show them.
QString fieldTitle(Field field);

// The export: Velkaro's rows in the KeePass column order (Group, Title, Username, Password, URL, Notes,
// TOTP, Icon, Last Modified, Created) and then the four bound fields under their own titles, so that the
// file reads back whole. Title repeats the category; Notes holds the bound fields one per line, for readers
// that keep only the KeePass columns. Every cell quoted, CRLF after every row, UTF-8 without a mark.
// unconvertible is set when some cell holds bytes that are not text of the code page (they become U+FFFD).
QByteArray exportBytes(const EntryList& entries, bool* unconvertible = nullptr);
QByteArray exportBytes(const EntryTable& table, bool* unconvertible = nullptr);

// Whether a path names a CSV file, by its extension.
bool isCsvPath(const QString& path);

} // namespace CsvExchange
