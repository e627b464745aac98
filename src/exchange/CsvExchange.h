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

using ::Field;

enum class Format { Velkaro, KeePass, Bitwarden, Chromium, Firefox, OnePassword, LastPass, Generic };

// Where one field may come from: a column, taken as written, as the last part of a group path or the whole
// path (after its root group's name, dropped when every row shares it; '/' between its groups) or as the host
// of an address.
struct Source {
    enum class Take { AsWritten, LastGroupPart, GroupPath, AddressHost };
    int column = -1;
    Take take = Take::AsWritten;
};
// A column whose text goes into an entry's notes under the column's own name ("TOTP: …"), unless it holds one
// of its defaults (a flag left as the program sets it), which says nothing worth keeping.
struct NoteColumn {
    int column = -1;
    QList<QByteArray> defaults;
};
// For each shown field and the group its sources in order of preference: the first non-empty one fills it; a later one
// whose text equals what was filled counts as placed too. A field without sources stays empty. The notes and the row
// identity come from columns of their own, below.
struct ColumnMap {
    Format format = Format::Generic;
    std::array<QList<Source>, Fields::kCount> fields; // by Fields::index
    // Velkaro's own layout: the KeePass columns made of the entry, which its own columns bring back whole.
    int notesColumn = -1;        // its notes, then the bound fields
    int groupPathColumn = -1;    // the group path under the root group
    int codeColumn = -1;         // the one-time code's address
    bool firstRowIsData = false; // a file without a header row: its first record is an entry too
    // The column whose text is the entry's notes as written: Velkaro's own 备注, or the one chosen in the
    // mapping window.
    int entryNotesColumn = -1;
    int rowIdColumn = -1; // Velkaro's own 行标识, 32 hex digits
    // Known layouts: every other column, in file order, goes into the notes under its name.
    QList<NoteColumn> noteColumns;
    QByteArray groupSeparator = "/";
    bool groupsHaveRoot = false;   // the KeePass family: every path starts with the database's root group
    int groupColumn = -1;          // rows whose group path holds a recycle bin are left out
    QList<QByteArray> recycleBins; // the bin's group names as the program's export writes them
    bool severalAddresses = false; // the address column may list several: the first fills 网址
    QByteArray noAddress;          // an address that stands for none (LastPass's secure notes)
};

// The format the header row names, with its map. An unknown header gives Generic with a guess from the
// column names, which the user confirms or corrects.
ColumnMap recognise(const QList<QByteArray>& header);

struct Imported {
    EntryList entries;
    QList<int> lines;            // the file line of each entry's record
    QStringList unplacedColumns; // header names of the columns whose text some entry has no place for
    int recycled = 0;            // records in a recycle bin, left out
};
// The data records (the header excluded unless the map says it is data) as entries, one each, an empty
// record as an empty row, except those in a recycle bin. An e-mail shaped account also fills the bound
// e-mail when the map has no source for it. A known layout's columns without a field go into the notes,
// each line "name: text" (a text of several lines starts on the line after "name:"), in file order; further
// addresses of a list follow as lines of the address column's name.
Imported toEntries(const QList<Record>& records, const ColumnMap& map);

// The root group's name that every non-empty group path of a column starts with, as toEntries drops it, for
// the columns a map takes the last group part of (when its layout's paths have a root). A file read in
// batches is told every record after its first, so that each batch drops the same root.
class GroupRoots {
public:
    explicit GroupRoots(const ColumnMap& map);
    GroupRoots(const GroupRoots&) = delete;
    GroupRoots& operator=(const GroupRoots&) = delete;
    ~GroupRoots(); // wipes the texts
    // Whether these are the roots map needs: it follows no column that was not followed here.
    bool covers(const ColumnMap& map) const;
    void add(const Record& record);
    // The same for a record's cells as the parser holds them.
    void add(const std::vector<QByteArrayView>& cells);
    // Takes in what another set, made for the same layout, saw of the records after those this one saw.
    void add(const GroupRoots& later);
    QByteArray root(qsizetype column) const; // empty when the paths differ in it, or there are none
private:
    template <typename Cells> void addCells(const Cells& cells);
    QByteArray m_separator;
    QList<int> m_columns;
    QList<QByteArray> m_roots; // null while no path has been seen
    QList<bool> m_differ;
};
Imported toEntries(const QList<Record>& records, const ColumnMap& map, const GroupRoots& roots);

// The cells holding a character that could not be read from the file (decoded as U+FFFD). Cells longer than
// their field are the fit check's that every import shares.
struct UnreadableCell {
    int line = 0;
    Field field = Field::Category;
};
QList<UnreadableCell> unreadableCells(const Imported& imported);

// The export, a file of the KeePass family: Velkaro's rows in its column order (Group, Title, Username,
// Password, URL, Notes, TOTP, Icon, Last Modified, Created), then Velkaro's own columns: the four bound fields
// under their own titles, the entry's notes (备注), its row identity (行标识, in hex) and its group (分组), so
// that the file reads back whole. Group is the entry's group path under the root group "Root", Title the
// category, Notes the entry's notes followed by the bound fields one per line (for readers that keep only the
// KeePass columns), TOTP the one-time code's address; Icon and the dates are left to the reader. Every cell
// quoted, CRLF after every row, UTF-8 without a mark. unconvertible is set when some cell holds bytes that are
// not text of the code page (they become U+FFFD).
QByteArray exportBytes(const EntryList& entries, bool* unconvertible = nullptr);
QByteArray exportBytes(const EntryTable& table, bool* unconvertible = nullptr);
// The same rows in the layout Bitwarden imports (folder, favorite, type, name, notes, fields, reprompt,
// login_uri, login_username, login_password, login_totp): the group as the folder, the bound fields as its
// custom fields ("name: value" a line), every row a login.
QByteArray bitwardenBytes(const EntryList& entries, bool* unconvertible = nullptr);
QByteArray bitwardenBytes(const EntryTable& table, bool* unconvertible = nullptr);

// Whether a path names a CSV file, by its extension.
bool isCsvPath(const QString& path);

} // namespace CsvExchange
