/*
 * Turns CSV records into entries and entries into CSV bytes. On the way in, recognise makes a
 * column map from the header, GroupRoots looks through the group paths for a root they share, and
 * toEntries applies both to each record, noting which filled columns found no place. On the way
 * out, rows are built in the code page and converted to UTF-8 in one go at the end. The header
 * that exportBytes writes is one that recognise knows again, so the two have to change together.
 */
#include "exchange/CsvExchange.h"

#include "entries/EntryTable.h"
#include "exchange/KeepassEntry.h"
#include "text/Codepage.h"
#include "vault/SecretBytes.h"

#include <QFileInfo>

#include <csv.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;

namespace CsvExchange {

namespace {

using Fields::index;

// Header names are compared in this form, so " UserName " matches "username".
QByteArray normalName(QByteArrayView name) {
    return name.trimmed().toByteArray().toLower();
}

// The first of several equal names wins; -1 means there is no such column.
int columnOf(const QList<QByteArray>& names, QByteArrayView name) {
    const qsizetype at = names.indexOf(name);
    return at < 0 ? -1 : int(at);
}

Source from(int column, Source::Take take = Source::Take::AsWritten) {
    return Source{column, take};
}

// The column names each shown field is guessed from in a file of no known format, in order of preference.
const std::array<QList<QByteArray>, Fields::kCount>& guessNames() {
    // Built once, on the first call, and shared from then on.
    static const std::array<QList<QByteArray>, Fields::kCount> names = [] {
        std::array<QList<QByteArray>, Fields::kCount> made;
        for (const Field field : Fields::kShown)
            made[index(field)] = Fields::csvNames(field);
        return made;
    }();
    return names;
}

using KeepassEntry::appendNote;
using KeepassEntry::kBoundFields;

// Our export is told by the bound fields of its first layout, which every export of ours has.
const QList<QByteArray>& ownLayoutTitles() {
    static const QList<QByteArray> titles = [] {
        QList<QByteArray> made;
        for (const Field field : kBoundFields)
            made.append(Fields::storeName(field));
        return made;
    }();
    return titles;
}

// The fields a file's columns fill: the shown ones, then the group.
constexpr std::array<Field, Fields::kShownCount + 1> kFilledFields = [] {
    // The group takes the one extra slot after the shown fields, which is why the array is one
    // longer than kShownCount.
    std::array<Field, Fields::kShownCount + 1> fields{};
    for (std::size_t i = 0; i < Fields::kShownCount; ++i)
        fields[i] = Fields::kShown[i];
    fields.back() = Field::Group;
    return fields;
}();

// The layouts the programs write, told by the header names they always have (compared trimmed and without
// regard to ASCII case), tried in this order (a later one's names may all be in an earlier one's header).
// The category is the entry's own name (title), else the last part of its group; every column that fills no
// field goes into the notes.
struct KnownLayout {
    Format format = Format::Generic;
    QList<QByteArray> required = {};
    QByteArray title = {};
    Source::Take titleTake = Source::Take::AsWritten;
    // An empty column name, here or below, means the layout has no such column; recognise turns it
    // into -1.
    QByteArray group = {};
    QByteArray account = {};
    QByteArray password = {};
    QByteArray address = {};
    QByteArray groupSeparator = "/";
    // Set where the paths may start with the name of the database's root group, which is then
    // dropped if the whole column agrees on it.
    bool groupsHaveRoot = false;
    QList<QByteArray> recycleBins = {};
    bool severalAddresses = false;
    // What the program writes in the address column when an entry has no address; it is not
    // imported as one.
    QByteArray noAddress = {};
    QList<std::pair<QByteArray, QList<QByteArray>>> defaults = {}; // flag columns and the values that say nothing
};
// The order matters: the OnePassword names include all four of the first KeePass layout, and the
// LastPass names include all four of Chromium, so each longer list must stay ahead of the shorter
// one or its files would be taken for the other format. The title, account, password and address
// of a layout must also be among its required names, because recognise uses their columns without
// testing for -1 in places.
const QList<KnownLayout>& knownLayouts() {
    using Take = Source::Take;
    static const QList<KnownLayout> layouts{
        {.format = Format::OnePassword,
         .required = {"title", "url", "username", "password", "otpauth"},
         .title = "title",
         .titleTake = Take::AsWritten,
         .account = "username",
         .password = "password",
         .address = "url",
         .defaults = {{"favorite", {"", "false", "0"}}, {"archived", {"", "false", "0"}}}},
        {.format = Format::KeePass,
         .required = {"title", "username", "password", "url"},
         .title = "title",
         .titleTake = Take::AsWritten,
         .group = "group",
         .account = "username",
         .password = "password",
         .address = "url",
         .groupsHaveRoot = true,
         .recycleBins = {"Recycle Bin", cp(u"回收站")},
         .defaults = {{"icon", {"", "0"}}}},
        {.format = Format::KeePass,
         .required = {"account", "login name", "password", "web site"},
         .title = "account",
         .titleTake = Take::AsWritten,
         .account = "login name",
         .password = "password",
         .address = "web site"},
        {.format = Format::Bitwarden,
         .required = {"folder", "name", "login_username", "login_password", "login_uri"},
         .title = "name",
         .titleTake = Take::AsWritten,
         .group = "folder",
         .account = "login_username",
         .password = "login_password",
         .address = "login_uri",
         .severalAddresses = true,
         .defaults = {{"favorite", {"", "0"}}, {"reprompt", {"", "0"}}, {"type", {"", "login"}}}},
        {.format = Format::LastPass,
         .required = {"url", "username", "password", "extra", "name", "grouping"},
         .title = "name",
         .titleTake = Take::AsWritten,
         .group = "grouping",
         .account = "username",
         .password = "password",
         .address = "url",
         .groupSeparator = "\\",
         .noAddress = "http://sn",
         .defaults = {{"fav", {"", "0"}}}},
        {.format = Format::Firefox,
         .required = {"url", "username", "password", "httprealm", "formactionorigin"},
         .title = "url",
         .titleTake = Take::AddressHost,
         .account = "username",
         .password = "password",
         .address = "url"},
        {.format = Format::Chromium,
         .required = {"name", "url", "username", "password"},
         .title = "name",
         .titleTake = Take::AsWritten,
         .account = "username",
         .password = "password",
         .address = "url"},
    };
    return layouts;
}

// A group path without its root group's name, when every non-empty path of the column starts with the same
// root (as a full export of a database does); otherwise nothing is dropped.
QByteArrayView firstGroup(QByteArrayView path, QByteArrayView separator) {
    // A path without a separator is a single group and is its own first part.
    const qsizetype slash = Codepage::find(path, separator);
    return slash < 0 ? path : path.first(slash);
}

// With root "Db", "Db/Web" gives "Web" and "Db" alone gives an empty path. "Dbx/Web" also starts
// with the root's letters but has no separator after them, so it stays whole. An empty root drops
// nothing.
QByteArray withoutRoot(const QByteArray& path, const QByteArray& root, QByteArrayView separator) {
    if (root.isEmpty() || !path.startsWith(root))
        return path;
    if (path.size() == root.size())
        return {};
    return QByteArrayView(path).sliced(root.size()).startsWith(separator) ? path.mid(root.size() + separator.size())
                                                                          : path;
}

// The group's own name: the last part of its path.
QByteArray lastPart(const QByteArray& path, QByteArrayView separator) {
    // Split by the code page's own routine, since a backslash separator has the byte 0x5C, which
    // can also be the second byte of a Chinese character.
    const QList<QByteArray> parts = Codepage::split(path, separator);
    return parts.isEmpty() ? QByteArray() : parts.last();
}

// The path as the entry keeps it: '/' between its groups, whatever the file's separator.
QByteArray groupPath(const QByteArray& path, QByteArrayView separator) {
    // A backslash path of the groups Work and Mail becomes "Work/Mail". A path that already uses
    // '/' is returned untouched.
    if (separator == "/")
        return path;
    const QList<QByteArray> parts = Codepage::split(path, separator);
    QByteArray joined;
    for (const QByteArray& part : parts)
        joined += (joined.isEmpty() ? "" : "/") + part;
    return joined;
}

// A bin's name at any level counts, so an entry in a subgroup of the bin is in the bin as well.
// The names are compared exactly, in the code page.
bool inRecycleBin(const QByteArray& path, const ColumnMap& map) {
    if (map.recycleBins.isEmpty() || path.isEmpty())
        return false;
    const QList<QByteArray> parts = Codepage::split(path, map.groupSeparator);
    return std::any_of(parts.begin(), parts.end(),
                       [&map](const QByteArray& part) { return map.recycleBins.contains(part); });
}

// The addresses of a cell that lists several (one per line, or separated by commas); a cell of one address
// gives just it.
QList<QByteArray> addressesOf(const QByteArray& cell) {
    QList<QByteArray> found;
    for (const QByteArray& line : cell.split('\n'))
        for (const QByteArray& part : line.split(','))
            if (const QByteArray address = part.trimmed(); !address.isEmpty())
                found.append(address);
    // A comma inside one address (in its query) must not split it: only addresses with a scheme or a dot each.
    const bool list = found.size() > 1 && std::all_of(found.begin(), found.end(), [](const QByteArray& a) {
                          return (a.contains("://") || a.contains('.')) && !a.contains(' ');
                      });
    return list ? found : QList<QByteArray>{cell};
}

// Checked before QByteArray::fromHex, which skips characters that are no hex digits instead of
// failing. The cast is needed because isxdigit must not be given a negative char.
bool isHexId(QByteArrayView text) {
    return text.size() == 2 * RowIdBytes &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The host of a web address as written: after the scheme, before the path, without user and port.
QByteArray hostOf(QByteArrayView address) {
    QByteArrayView rest = address.trimmed();
    const qsizetype scheme = rest.indexOf("://");
    if (scheme >= 0)
        rest = rest.sliced(scheme + 3);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#')
        ++end;
    rest = rest.first(end);
    const qsizetype at = rest.lastIndexOf('@');
    if (at >= 0)
        rest = rest.sliced(at + 1);
    // A bracketed IPv6 host has colons of its own, so text with a ']' is not cut here.
    const qsizetype colon = rest.lastIndexOf(':');
    if (colon >= 0 && !rest.contains(']'))
        rest = rest.first(colon);
    return rest.toByteArray();
}

// One '@' with text before it and a dotted host after it, no spaces; characters stepped over whole, so a
// trail byte 0x40 of a Chinese character is no '@'.
bool isEmailShaped(QByteArrayView text) {
    // At 0 or below there is no '@' or nothing before it; the second search starts behind the
    // first hit and must find none.
    const qsizetype at = Codepage::find(text, "@");
    if (at <= 0 || Codepage::find(text, "@", at + 1) >= 0 || Codepage::find(text, " ") >= 0)
        return false;
    const QByteArrayView host = text.sliced(at + 1);
    const qsizetype dot = host.indexOf('.');
    return dot > 0 && dot < host.size() - 1 && !host.endsWith('.');
}

// The first csv_write has no buffer and only returns the size needed; the second fills it. Quoting
// adds the outer quotes and doubles inner ones, so the three bytes a"b become six.
QByteArray csvField(QByteArrayView cell) {
    QByteArray out(qsizetype(csv_write(nullptr, 0, cell.data(), size_t(cell.size()))), Qt::Uninitialized);
    csv_write(out.data(), size_t(out.size()), cell.data(), size_t(cell.size()));
    return out;
}

// Each row, the header included, ends with CR LF.
void appendRow(QByteArray& out, const QList<QByteArrayView>& cells) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csvField(cells[i]);
    }
    out += "\r\n";
}

} // namespace

// Tries the known layouts first and guesses from the names if none fits. Only the header is looked
// at. A map for a known foreign layout sends the columns that fill no field to the notes; for our
// own export and for a guess such columns get no place, and toEntries reports those that hold
// something.
ColumnMap recognise(const QList<QByteArray>& header) {
    QList<QByteArray> names;
    names.reserve(header.size());
    for (const QByteArray& name : header)
        names.append(normalName(name));
    // The empty name is caught first, since it would otherwise match a column whose header cell is
    // blank.
    auto at = [&names](QByteArrayView name) { return name.isEmpty() ? -1 : columnOf(names, name); };
    auto present = [&at](const QList<QByteArray>& wanted) {
        return std::all_of(wanted.begin(), wanted.end(), [&at](const QByteArray& name) { return at(name) >= 0; });
    };

    ColumnMap map;
    for (const KnownLayout& layout : knownLayouts()) {
        if (!present(layout.required))
            continue;
        // Velkaro's own export is the KeePass layout with the bound fields beside it: its title is the category,
        // and its own columns bring back the notes, the group and the row identity. The KeePass columns made of
        // them (the group path, the notes with the bound fields, the code) are checked against what they bring.
        const bool own = layout.format == Format::KeePass && present(ownLayoutTitles());
        map.format = own ? Format::Velkaro : layout.format;
        QList<Source>& category = map.fields[index(Field::Category)];
        // The title column is among the layout's required names, so it exists here.
        category.append(from(at(layout.title), own ? Source::Take::AsWritten : layout.titleTake));
        const int group = at(layout.group);
        // The group is a second source for the category, used when the title cell is empty. The
        // column may be missing, since the KeePass layout does not require it.
        if (group >= 0 && !own) {
            category.append(from(group, Source::Take::LastGroupPart));
            map.fields[index(Field::Group)] = {from(group, Source::Take::GroupPath)};
        }
        map.fields[index(Field::Account)] = {from(at(layout.account))};
        map.fields[index(Field::Password)] = {from(at(layout.password))};
        map.fields[index(Field::Address)] = {from(at(layout.address))};
        if (own) {
            for (const Field field : kBoundFields)
                map.fields[index(field)] = {from(at(Fields::storeName(field)))};
            // An export without this column gives a source with column -1, which toEntries skips.
            map.fields[index(Field::Group)] = {from(at(Fields::storeName(Field::Group)))};
            // These columns are recorded for the check in toEntries and fill no field themselves.
            // Returning here leaves the list of note columns empty.
            map.groupPathColumn = group;
            map.notesColumn = at("notes");
            map.codeColumn = at("totp");
            map.entryNotesColumn = at(Fields::storeName(Field::Notes));
            map.rowIdColumn = at(Fields::storeName(Field::RowId));
            return map;
        }
        map.groupSeparator = layout.groupSeparator;
        map.groupsHaveRoot = layout.groupsHaveRoot;
        map.groupColumn = at(layout.group);
        map.recycleBins = layout.recycleBins;
        map.severalAddresses = layout.severalAddresses;
        map.noAddress = layout.noAddress;
        // Every column that fills no field is kept in the notes.
        std::vector<bool> used(std::size_t(names.size()), false);
        // Columns are marked by number, so a second column with the same header stays unused and
        // goes to the notes.
        for (const QByteArray& name : {layout.account, layout.password, layout.address, layout.group})
            if (const int c = at(name); c >= 0)
                used[std::size_t(c)] = true;
        // A title read for its host shares the address column, which is marked already.
        if (layout.titleTake == Source::Take::AsWritten)
            used[std::size_t(at(layout.title))] = true;
        // Going from left to right keeps the note columns in rising order; toEntries steps through
        // them with a single cursor and would miss any that came out of order.
        for (qsizetype c = 0; c < names.size(); ++c) {
            if (used[std::size_t(c)])
                continue;
            NoteColumn note{int(c), {}};
            for (const auto& [name, defaults] : layout.defaults)
                if (names[c] == name)
                    note.defaults = defaults;
            map.noteColumns.append(note);
        }
        return map;
    }

    // Keeps one column from filling two fields when their name lists overlap: the field that comes
    // first in kShown gets it, and the later one goes on to its next name.
    QList<bool> taken(names.size(), false);
    for (const Field field : Fields::kShown) {
        for (const QByteArray& name : guessNames()[index(field)]) {
            const int column = at(name);
            if (column >= 0 && !taken[column]) {
                taken[column] = true;
                map.fields[index(field)] = {from(column)};
                break;
            }
        }
    }
    // The notes choose last, from what the shown fields left.
    for (const QByteArray& name : Fields::csvNames(Field::Notes)) {
        const int column = at(name);
        if (column >= 0 && !taken[column]) {
            map.entryNotesColumn = column;
            break;
        }
    }
    return map;
}

// Picks the columns whose group paths need watching. When the layout has no roots the list stays
// empty, and the other methods then have nothing to do.
GroupRoots::GroupRoots(const ColumnMap& map) : m_separator(map.groupSeparator) {
    if (!map.groupsHaveRoot)
        return;
    // The category and the group can both read one column, so it is added just once.
    for (const QList<Source>& sources : map.fields)
        for (const Source& source : sources)
            if (source.take != Source::Take::AsWritten && source.take != Source::Take::AddressHost &&
                source.column >= 0 && !m_columns.contains(source.column))
                m_columns.append(source.column);
    // The three lists run in parallel: one root and one differ flag for each watched column.
    m_roots.resize(m_columns.size());
    m_differ.resize(m_columns.size(), false);
}

// Group names come from the user's file, so they are overwritten like the other texts.
GroupRoots::~GroupRoots() {
    for (QByteArray& root : m_roots)
        wipe(root);
}

// Tells whether roots gathered under one map can serve another: the columns it needs must all be
// watched here, with the same separator. A map that needs no roots is covered by any object.
bool GroupRoots::covers(const ColumnMap& map) const {
    const GroupRoots wanted(map);
    return std::all_of(wanted.m_columns.begin(), wanted.m_columns.end(),
                       [this](int column) { return m_columns.contains(column); }) &&
           (wanted.m_columns.isEmpty() || wanted.m_separator == m_separator);
}

void GroupRoots::add(const Record& record) {
    addCells(record.cells);
}

void GroupRoots::add(const std::vector<QByteArrayView>& cells) {
    addCells(cells);
}

// Keeps the first group of the first non-empty path and compares the later ones with it. "Db/Web",
// "Db" and "Db/Bank" leave the root "Db"; a following "Other/Web" sets the differ flag, which is
// final.
template <typename Cells> void GroupRoots::addCells(const Cells& cells) {
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const int c = m_columns[i];
        // A record too short to reach the column says nothing about its root.
        if (c >= qsizetype(cells.size()) || m_differ[i])
            continue;
        const QByteArrayView path = cells[std::size_t(c)];
        if (path.isEmpty())
            continue;
        const QByteArrayView first = firstGroup(path, m_separator);
        // Null, not empty, marks a column with no path so far: "/Web" has an empty first part, and
        // that counts as seen.
        if (m_roots[i].isNull())
            m_roots[i] = first.toByteArray();
        else if (m_roots[i] != first)
            m_differ[i] = true;
    }
}

// Joins roots gathered from another part of the records. The lists are matched by position and not
// by column number, so both objects must come from maps with the same root columns.
void GroupRoots::add(const GroupRoots& later) {
    for (qsizetype i = 0; i < m_columns.size() && i < later.m_columns.size(); ++i) {
        if (m_differ[i] || later.m_roots[i].isNull())
            continue;
        if (later.m_differ[i] || (!m_roots[i].isNull() && m_roots[i] != later.m_roots[i]))
            m_differ[i] = true;
        else if (m_roots[i].isNull())
            m_roots[i] = later.m_roots[i];
    }
}

// Empty for a column that is not watched or whose paths differ, which withoutRoot takes as nothing
// to drop.
QByteArray GroupRoots::root(qsizetype column) const {
    const qsizetype i = m_columns.indexOf(int(column));
    return i >= 0 && !m_differ[i] ? m_roots[i] : QByteArray();
}

// Goes through the records twice, because no path can be shortened before all of them have been
// compared. Record 0 is left out: a header cell such as "Group" would be read as a path and
// disagree with the real root.
Imported toEntries(const QList<Record>& records, const ColumnMap& map) {
    GroupRoots roots(map);
    for (qsizetype r = 1; r < records.size(); ++r)
        roots.add(records[r]);
    return toEntries(records, map, roots);
}

Imported toEntries(const QList<Record>& records, const ColumnMap& map, const GroupRoots& groupRoots) {
    Imported result;
    if (records.isEmpty())
        return result;
    // The first record sets the width, and the cells of the others are indexed up to it, so each
    // record needs at least as many cells as the first.
    const qsizetype columns = records.first().cells.size();
    QList<QByteArray> roots(columns);
    for (const QList<Source>& sources : map.fields)
        for (const Source& source : sources)
            if ((source.take == Source::Take::LastGroupPart || source.take == Source::Take::GroupPath) &&
                map.groupsHaveRoot && source.column < columns)
                roots[source.column] = groupRoots.root(source.column);
    const int addressColumn =
        map.fields[index(Field::Address)].isEmpty() ? -1 : map.fields[index(Field::Address)].first().column;
    // The name a cell gets in the notes: its header, or its number from 1 when the file has no
    // header, so column index 2 is labelled "3".
    auto label = [&](qsizetype c) {
        return map.firstRowIsData ? QByteArray::number(c + 1) : records.first().cells[c].trimmed();
    };

    // Decided for the whole file: once a column is mapped to the email, a blank cell in it is not
    // filled from the account.
    const bool emailFromAccount = map.fields[index(Field::Email)].isEmpty();
    // Gathered over all records, while placed is started afresh for each one; a column is reported
    // if it lost text in even one record.
    std::vector<bool> dropped(std::size_t(columns), false);
    std::vector<bool> placed(static_cast<std::size_t>(columns), false);
    const qsizetype firstEntry = map.firstRowIsData ? 0 : 1;
    result.entries.reserve(records.size() - firstEntry);
    result.lines.reserve(records.size() - firstEntry);
    for (qsizetype r = firstEntry; r < records.size(); ++r) {
        const QList<QByteArray>& cells = records[r].cells;
        // A recycled record is counted and adds to neither entries nor lines, which keeps the two
        // lists in step.
        if (map.groupColumn >= 0 && map.groupColumn < columns && inRecycleBin(cells[map.groupColumn], map)) {
            ++result.recycled;
            continue;
        }
        std::fill(placed.begin(), placed.end(), false);
        Entry entry;
        QList<QByteArray> furtherAddresses;
        for (const Field field : kFilledFields) {
            QByteArray& value = entry[field];
            // The first source that yields text wins and later ones are still compared with it.
            // For a title "Mail" and a group "Db/Web" under root "Db", the category is "Mail"; the
            // group's "Web" does not match it, but the group field takes the same cell afterwards
            // and so marks it placed.
            for (const Source& source : map.fields[index(field)]) {
                if (source.column < 0 || source.column >= columns)
                    continue;
                const QByteArray& cell = cells[source.column];
                if (cell.isEmpty())
                    continue;
                QByteArray taken;
                switch (source.take) {
                case Source::Take::AsWritten:
                    taken = cell;
                    break;
                case Source::Take::LastGroupPart:
                    taken = lastPart(withoutRoot(cell, roots[source.column], map.groupSeparator), map.groupSeparator);
                    break;
                case Source::Take::GroupPath:
                    taken = groupPath(withoutRoot(cell, roots[source.column], map.groupSeparator), map.groupSeparator);
                    break;
                case Source::Take::AddressHost:
                    taken = hostOf(cell);
                    break;
                }
                // The address column may also be read for its host as the category; the test on
                // the field keeps that reading out of this block.
                if (source.column == addressColumn && field == Field::Address) {
                    // The placeholder leaves the address empty and counts as placed, so it is not
                    // reported as lost text.
                    if (!map.noAddress.isEmpty() && cell == map.noAddress) {
                        placed[std::size_t(source.column)] = true;
                        continue;
                    }
                    // The first address goes into the field, and the others wait for the notes
                    // below.
                    if (map.severalAddresses) {
                        furtherAddresses = addressesOf(cell);
                        taken = furtherAddresses.takeFirst();
                    }
                }
                if (value.isEmpty())
                    value = taken;
                // A root group's bare name, and an address read for its host, are accounted for.
                if (taken.isEmpty() || source.take == Source::Take::AddressHost || value == taken)
                    placed[std::size_t(source.column)] = true;
            }
        }
        // Runs after the loop, because it needs the finished account.
        if (emailFromAccount && isEmailShaped(entry[Field::Account]))
            entry[Field::Email] = entry[Field::Account];

        // The file's own notes are set first since this assignment replaces the value; the
        // labelled lines are added behind them.
        QByteArray& notes = entry[Field::Notes];
        if (map.entryNotesColumn >= 0 && map.entryNotesColumn < columns) {
            notes = cells[map.entryNotesColumn];
            placed[std::size_t(map.entryNotesColumn)] = true;
        }
        // Our own export's KeePass columns hold nothing the entry lacks when they are what it makes of it, or, in an
        // earlier export, the category as the group and the bound fields alone as the notes.
        auto derived = [&](int column, auto isOfEntry) {
            if (column >= 0 && column < columns && isOfEntry(cells[column]))
                placed[std::size_t(column)] = true;
        };
        derived(map.notesColumn,
                [&entry](const QByteArray& cell) { return KeepassEntry::areNotesWithBoundFields(cell, entry); });
        derived(map.groupPathColumn, [&entry](const QByteArray& cell) {
            return cell == KeepassEntry::groupPath(entry) || cell == entry[Field::Category];
        });
        derived(map.codeColumn, [&entry](const QByteArray& cell) { return cell == KeepassEntry::codeAddress(entry); });
        qsizetype next = 0; // the next note column, in file order
        for (qsizetype c = 0; c < columns; ++c) {
            if (next < map.noteColumns.size() && map.noteColumns[next].column == c) {
                const QByteArray& cell = cells[c];
                // The cell is trimmed and lowered before the comparison, so " False " is dropped
                // when "false" is a default. A cell left out this way still counts as placed.
                if (!cell.isEmpty() && !map.noteColumns[next].defaults.contains(cell.trimmed().toLower()))
                    appendNote(notes, label(c), cell);
                placed[std::size_t(c)] = true;
                ++next;
            }
            // The further addresses are added when the walk reaches their column, under its
            // header, so the notes follow the file's order.
            if (c == addressColumn)
                for (const QByteArray& address : std::as_const(furtherAddresses))
                    appendNote(notes, label(c), address);
        }
        if (map.rowIdColumn >= 0 && map.rowIdColumn < columns) {
            const QByteArray& hex = cells[map.rowIdColumn];
            // A malformed identity is ignored and the entry is imported without it; the column is
            // not reported.
            if (isHexId(hex))
                entry[Field::RowId] = QByteArray::fromHex(hex);
            placed[std::size_t(map.rowIdColumn)] = true;
        }
        for (qsizetype c = 0; c < columns; ++c)
            if (!placed[std::size_t(c)] && !cells[c].isEmpty())
                dropped[std::size_t(c)] = true;
        result.entries.append(std::move(entry));
        // The record's line in the file, at the same position as its entry, for messages such as
        // those from unreadableCells.
        result.lines.append(records[r].line);
    }
    for (qsizetype c = 0; c < columns; ++c)
        if (dropped[std::size_t(c)])
            result.unplacedColumns.append(map.firstRowIsData ? u"第%1列"_s.arg(c + 1)
                                                             : Codepage::toUnicode(records.first().cells[c]).trimmed());
    return result;
}

QList<UnreadableCell> unreadableCells(const Imported& imported) {
    QList<UnreadableCell> found;
    for (qsizetype e = 0; e < imported.entries.size(); ++e)
        for (const Field field : Fields::kShown)
            if (Codepage::contains(imported.entries[e][field], replacementCharacter()))
                found.append(UnreadableCell{imported.lines.value(e), field});
    return found;
}

namespace {

// The rows, built in the code page by row(entry, cells), as UTF-8.
QByteArray csvBytes(const QList<QByteArray>& header, const EntryList& entries,
                    const std::function<void(const Entry&, QList<QByteArray>&)>& row, bool* unconvertible) {
    // Both exports come through here. The row callback must append its cells in the order of the
    // header, since nothing checks that they agree.
    QByteArray out;
    QList<QByteArrayView> views(header.begin(), header.end());
    appendRow(out, views);
    QList<QByteArray> cells;
    for (const Entry& entry : entries) {
        cells.clear();
        row(entry, cells);
        // The views point into cells, so they are made anew for each row and cells is wiped only
        // after the row has been appended.
        views = QList<QByteArrayView>(cells.begin(), cells.end());
        appendRow(out, views);
        wipe(cells);
    }
    bool clean = true;
    QByteArray utf8 = Codepage::toUnicode(out, &clean).toUtf8();
    // sodium_memzero is used because a plain memset on a buffer about to be freed may be optimised
    // away.
    sodium_memzero(out.data(), size_t(out.size()));
    // The flag may be null; when given, it is set either way, to true if some text had no proper
    // conversion.
    if (unconvertible)
        *unconvertible = !clean;
    return utf8;
}

} // namespace

// The first ten columns are for other programs, and the rest bring back what those cannot hold
// exactly. The title, user name, password and URL names together with the bound fields are what
// makes recognise take the file for our own, so none of them can be renamed here alone.
QByteArray exportBytes(const EntryList& entries, bool* unconvertible) {
    QList<QByteArray> header{"Group", "Title", "Username", "Password",      "URL",
                             "Notes", "TOTP",  "Icon",     "Last Modified", "Created"};
    for (const Field field : kBoundFields)
        header.append(Fields::storeName(field));
    for (const Field field : {Field::Notes, Field::RowId, Field::Group})
        header.append(Fields::storeName(field));
    return csvBytes(
        header, entries,
        [](const Entry& entry, QList<QByteArray>& cells) {
            // Velkaro keeps no dates and no icon: the reader takes its own.
            cells = {KeepassEntry::groupPath(entry),
                     entry[Field::Category],
                     entry[Field::Account],
                     entry[Field::Password],
                     entry[Field::Address],
                     KeepassEntry::notesWithBoundFields(entry),
                     KeepassEntry::codeAddress(entry),
                     {},
                     {},
                     {}};
            // The same list and order as the header above; the notes, the row identity and the
            // group follow in both.
            for (const Field field : kBoundFields)
                cells.append(entry[field]);
            cells.append(entry[Field::Notes]);
            // The identity is raw bytes, which would not survive the conversion from the code page
            // to UTF-8; isHexId checks this form on the way back.
            cells.append(entry[Field::RowId].toHex());
            cells.append(entry[Field::Group]);
        },
        unconvertible);
}

QByteArray exportBytes(const EntryTable& table, bool* unconvertible) {
    return exportBytes(table.entries(), unconvertible);
}

// Writes eleven columns, among them the five by which recognise knows the Bitwarden layout. The
// group is written as the entry keeps it, with '/' between its parts.
QByteArray bitwardenBytes(const EntryList& entries, bool* unconvertible) {
    static const QByteArray colonSpace = ": ";
    return csvBytes(
        {"folder", "favorite", "type", "name", "notes", "fields", "reprompt", "login_uri", "login_username",
         "login_password", "login_totp"},
        entries,
        [](const Entry& entry, QList<QByteArray>& cells) {
            // The bound fields are custom fields there, one "name: value" a line.
            QByteArray fields;
            for (const Field field : kBoundFields) {
                // Empty fields are left out, and the line break goes in front of each further one,
                // so the cell has no blank lines at its start or end.
                if (entry[field].isEmpty())
                    continue;
                if (!fields.isEmpty())
                    fields += '\n';
                fields += Fields::storeName(field) + colonSpace + entry[field];
            }
            cells = {entry[Field::Group],
                     {},
                     "login",
                     entry[Field::Category],
                     entry[Field::Notes],
                     fields,
                     "0",
                     entry[Field::Address],
                     entry[Field::Account],
                     entry[Field::Password],
                     KeepassEntry::codeAddress(entry)};
            wipe(fields);
        },
        unconvertible);
}

QByteArray bitwardenBytes(const EntryTable& table, bool* unconvertible) {
    return bitwardenBytes(table.entries(), unconvertible);
}

// Goes by the last suffix alone and ignores case: "a.CSV" passes, "a.csv.txt" does not. The file
// itself is not opened.
bool isCsvPath(const QString& path) {
    return QFileInfo(path).suffix().compare(u"csv"_s, Qt::CaseInsensitive) == 0;
}

} // namespace CsvExchange
