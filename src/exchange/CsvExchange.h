#pragma once

#include "table/Entry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class EntryTable;

// Comma-separated files as other password managers and browsers write and read them. A file is decoded
// whole into the code page first (every character fits there, and the code page never puts a quote or a
// comma inside a multibyte character), then parsed by libcsv in strict RFC 4180 mode.
namespace CsvExchange {

enum class Encoding { Utf8, Utf8WithBom, Utf16LittleEndian, Utf16BigEndian, Gb18030 };

// A file's text in the code page. UTF-16 needs its byte-order mark; without a mark, text that is valid UTF-8
// is read as UTF-8 and anything else as GB18030. Bytes the encoding cannot read become U+FFFD.
QByteArray decode(QByteArrayView fileBytes, Encoding* used = nullptr);

struct Record {
    QList<QByteArray> cells;
    int line = 0; // where the record starts in the file, from 1
};
// The records of a file, the header row first. On a malformed file (a quote left open or out of place, a row
// whose cell count differs from the header's) records is empty and error says where, in the interface's
// words. Unquoted cells keep their spaces; line breaks inside quoted cells stay.
struct Parsed {
    QList<Record> records;
    QString error;
    bool unreadable = false; // some cell holds U+FFFD; when false no cell needs looking at
};
Parsed parse(QByteArrayView codepageText);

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
