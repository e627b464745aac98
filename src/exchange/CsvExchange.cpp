#include "exchange/CsvExchange.h"

#include "entries/EntryTable.h"
#include "text/Codepage.h"
#include "vault/SecretBytes.h"

#include <QFileInfo>

#include <csv.h>
#include <sodium.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace CsvExchange {

namespace {

constexpr std::size_t index(Field field) {
    return std::size_t(field);
}

QByteArray normalName(QByteArrayView name) {
    return name.trimmed().toByteArray().toLower();
}

int columnOf(const QList<QByteArray>& names, QByteArrayView name) {
    const qsizetype at = names.indexOf(name);
    return at < 0 ? -1 : int(at);
}

Source from(int column, Source::Take take = Source::Take::AsWritten) {
    return Source{column, take};
}

// The column names each field is guessed from in a file of no known format, in order of preference.
const std::array<QList<QByteArray>, FieldCount>& guessNames() {
    static const std::array<QList<QByteArray>, FieldCount> names{{
        {cp(u"账号类别"), cp(u"类别"), cp(u"分类"), "category", "group", "folder", "title", "name", cp(u"网站名称"),
         cp(u"网站"), cp(u"站点"), "site"},
        {cp(u"账号"), cp(u"账户"), cp(u"用户名"), "username", "user name", "login", "user", "account"},
        {cp(u"密码"), "password", "pass", "pwd"},
        {cp(u"绑定手机号"), cp(u"手机号"), cp(u"手机"), "phone", "mobile"},
        {cp(u"绑定邮箱"), cp(u"邮箱"), "email", "e-mail", "mail"},
        {cp(u"绑定身份证"), cp(u"身份证"), cp(u"身份证号")},
        {cp(u"身份证姓名"), cp(u"姓名")},
        {cp(u"网址"), "url", "website", "web site", "uri", "address"},
    }};
    return names;
}

const QList<QByteArray>& boundTitles() {
    static const QList<QByteArray> titles{cp(u"绑定手机号"), cp(u"绑定邮箱"), cp(u"绑定身份证"), cp(u"身份证姓名")};
    return titles;
}
constexpr std::array<Field, 4> BoundFields{Field::Phone, Field::Email, Field::IdNumber, Field::IdName};

// The layouts the programs write, told by the header names they always have (compared trimmed and without
// regard to ASCII case). The first category column is taken as the layout says, the others as written.
struct KnownLayout {
    Format format;
    QList<QByteArray> required;
    QList<QByteArray> category;
    Source::Take categoryTake;
    QByteArray account, password, address;
};
const QList<KnownLayout>& knownLayouts() {
    using Take = Source::Take;
    static const QList<KnownLayout> layouts{
        {Format::KeePass,
         {"title", "username", "password", "url"},
         {"group", "title"},
         Take::GroupPath,
         "username",
         "password",
         "url"},
        {Format::KeePass,
         {"account", "login name", "password", "web site"},
         {"account"},
         Take::AsWritten,
         "login name",
         "password",
         "web site"},
        {Format::Bitwarden,
         {"folder", "name", "login_username", "login_password", "login_uri"},
         {"folder", "name"},
         Take::AsWritten,
         "login_username",
         "login_password",
         "login_uri"},
        {Format::Firefox,
         {"url", "username", "password", "httprealm", "formactionorigin"},
         {"url"},
         Take::AddressHost,
         "username",
         "password",
         "url"},
        {Format::Chromium,
         {"name", "url", "username", "password"},
         {"name"},
         Take::AsWritten,
         "username",
         "password",
         "url"},
    };
    return layouts;
}

// What Velkaro's export writes as an entry's notes: "title：value" for each bound field that is filled.
QByteArray notesOf(const Entry& entry) {
    static const QByteArray colon = cp(u"：");
    QByteArray notes;
    for (std::size_t i = 0; i < BoundFields.size(); ++i) {
        const QByteArray& value = entry[index(BoundFields[i])];
        if (value.isEmpty())
            continue;
        if (!notes.isEmpty())
            notes += '\n';
        notes += boundTitles()[qsizetype(i)] + colon + value;
    }
    return notes;
}

// Whether notes are exactly what notesOf gives for the entry, without building them.
bool areNotesOf(QByteArrayView notes, const Entry& entry) {
    static const QByteArray colon = cp(u"：");
    qsizetype pos = 0;
    bool first = true;
    auto take = [&notes, &pos](QByteArrayView part) {
        if (!notes.sliced(pos).startsWith(part))
            return false;
        pos += part.size();
        return true;
    };
    for (std::size_t i = 0; i < BoundFields.size(); ++i) {
        const QByteArray& value = entry[index(BoundFields[i])];
        if (value.isEmpty())
            continue;
        if (!(first || take("\n")) || !take(boundTitles()[qsizetype(i)]) || !take(colon) || !take(value))
            return false;
        first = false;
    }
    return pos == notes.size();
}

// A group path without its root group's name, when every non-empty path of the column starts with the same
// root (as a full export of a database does); otherwise nothing is dropped.
QByteArray commonRoot(const QList<Record>& records, int column) {
    QByteArray root;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QByteArray& path = records[r].cells[column];
        if (path.isEmpty())
            continue;
        const qsizetype slash = path.indexOf('/');
        const QByteArrayView first = slash < 0 ? QByteArrayView(path) : QByteArrayView(path).first(slash);
        if (root.isNull())
            root = first.toByteArray();
        else if (root != first)
            return {};
    }
    return root;
}

QByteArray withoutRoot(const QByteArray& path, const QByteArray& root) {
    if (root.isEmpty() || !path.startsWith(root))
        return path;
    if (path.size() == root.size())
        return {};
    return path.at(root.size()) == '/' ? path.mid(root.size() + 1) : path;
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
    const qsizetype colon = rest.lastIndexOf(':');
    if (colon >= 0 && !rest.contains(']'))
        rest = rest.first(colon);
    return rest.toByteArray();
}

// One '@' with text before it and a dotted host after it, no spaces; characters stepped over whole, so a
// trail byte 0x40 of a Chinese character is no '@'.
bool isEmailShaped(QByteArrayView text) {
    const qsizetype at = Codepage::find(text, "@");
    if (at <= 0 || Codepage::find(text, "@", at + 1) >= 0 || Codepage::find(text, " ") >= 0)
        return false;
    const QByteArrayView host = text.sliced(at + 1);
    const qsizetype dot = host.indexOf('.');
    return dot > 0 && dot < host.size() - 1 && !host.endsWith('.');
}

QByteArray csvField(QByteArrayView cell) {
    QByteArray out(qsizetype(csv_write(nullptr, 0, cell.data(), size_t(cell.size()))), Qt::Uninitialized);
    csv_write(out.data(), size_t(out.size()), cell.data(), size_t(cell.size()));
    return out;
}

void appendRow(QByteArray& out, const QList<QByteArrayView>& cells) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csvField(cells[i]);
    }
    out += "\r\n";
}

} // namespace

ColumnMap recognise(const QList<QByteArray>& header) {
    QList<QByteArray> names;
    names.reserve(header.size());
    for (const QByteArray& name : header)
        names.append(normalName(name));
    auto at = [&names](QByteArrayView name) { return columnOf(names, name); };
    auto present = [&at](const QList<QByteArray>& wanted) {
        return std::all_of(wanted.begin(), wanted.end(), [&at](const QByteArray& name) { return at(name) >= 0; });
    };

    ColumnMap map;
    for (const KnownLayout& layout : knownLayouts()) {
        if (!present(layout.required))
            continue;
        // Velkaro's own export is the KeePass layout with the bound fields beside it: its group is the category
        // as written.
        const bool own = layout.format == Format::KeePass && present(boundTitles());
        map.format = own ? Format::Velkaro : layout.format;
        QList<Source>& category = map.fields[index(Field::Category)];
        for (qsizetype i = 0; i < layout.category.size(); ++i)
            if (const int column = at(layout.category[i]); column >= 0)
                category.append(from(column, i == 0 && !own ? layout.categoryTake : Source::Take::AsWritten));
        map.fields[index(Field::Account)] = {from(at(layout.account))};
        map.fields[index(Field::Password)] = {from(at(layout.password))};
        map.fields[index(Field::Address)] = {from(at(layout.address))};
        if (own) {
            for (std::size_t i = 0; i < BoundFields.size(); ++i)
                map.fields[index(BoundFields[i])] = {from(at(boundTitles()[qsizetype(i)]))};
            map.notesColumn = at("notes");
        }
        return map;
    }

    QList<bool> taken(names.size(), false);
    for (int f = 0; f < FieldCount; ++f) {
        for (const QByteArray& name : guessNames()[std::size_t(f)]) {
            const int column = at(name);
            if (column >= 0 && !taken[column]) {
                taken[column] = true;
                map.fields[std::size_t(f)] = {from(column)};
                break;
            }
        }
    }
    return map;
}

Imported toEntries(const QList<Record>& records, const ColumnMap& map) {
    Imported result;
    if (records.isEmpty())
        return result;
    const qsizetype columns = records.first().cells.size();
    QList<QByteArray> roots(columns);
    for (const QList<Source>& sources : map.fields)
        for (const Source& source : sources)
            if (source.take == Source::Take::GroupPath && source.column < columns)
                roots[source.column] = commonRoot(records, source.column);

    const bool emailFromAccount = map.fields[index(Field::Email)].isEmpty();
    std::vector<bool> dropped(std::size_t(columns), false);
    std::vector<bool> placed(static_cast<std::size_t>(columns), false);
    const qsizetype firstEntry = map.firstRowIsData ? 0 : 1;
    result.entries.reserve(records.size() - firstEntry);
    result.lines.reserve(records.size() - firstEntry);
    for (qsizetype r = firstEntry; r < records.size(); ++r) {
        const QList<QByteArray>& cells = records[r].cells;
        std::fill(placed.begin(), placed.end(), false);
        Entry entry;
        for (int f = 0; f < FieldCount; ++f) {
            QByteArray& value = entry[std::size_t(f)];
            for (const Source& source : map.fields[std::size_t(f)]) {
                if (source.column < 0 || source.column >= columns)
                    continue;
                const QByteArray& cell = cells[source.column];
                if (cell.isEmpty())
                    continue;
                const QByteArray taken = source.take == Source::Take::AsWritten ? cell
                                         : source.take == Source::Take::GroupPath
                                             ? withoutRoot(cell, roots[source.column])
                                             : hostOf(cell);
                if (value.isEmpty())
                    value = taken;
                // A root group's bare name, and an address read for its host, are accounted for.
                if (taken.isEmpty() || source.take == Source::Take::AddressHost || value == taken)
                    placed[std::size_t(source.column)] = true;
            }
        }
        if (emailFromAccount && isEmailShaped(entry[index(Field::Account)]))
            entry[index(Field::Email)] = entry[index(Field::Account)];
        if (map.notesColumn >= 0 && map.notesColumn < columns && areNotesOf(cells[map.notesColumn], entry))
            placed[std::size_t(map.notesColumn)] = true;
        for (qsizetype c = 0; c < columns; ++c)
            if (!placed[std::size_t(c)] && !cells[c].isEmpty())
                dropped[std::size_t(c)] = true;
        result.entries.append(std::move(entry));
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
        for (int f = 0; f < FieldCount; ++f)
            if (Codepage::contains(imported.entries[e][std::size_t(f)], replacementCharacter()))
                found.append(UnreadableCell{imported.lines.value(e), Field(f)});
    return found;
}

QString fieldTitle(Field field) {
    return EntryTable::columns()[std::size_t(field) + 1].title;
}

QByteArray exportBytes(const EntryList& entries, bool* unconvertible) {
    QByteArray out;
    const QList<QByteArray> header{"Group", "Title", "Username", "Password",      "URL",
                                   "Notes", "TOTP",  "Icon",     "Last Modified", "Created"};
    QList<QByteArrayView> cells(header.begin(), header.end());
    for (const QByteArray& title : boundTitles())
        cells.append(title);
    appendRow(out, cells);
    const QByteArray none;
    for (const Entry& entry : entries) {
        const QByteArray notes = notesOf(entry);
        const QByteArray& category = entry[index(Field::Category)];
        cells = {category,
                 category,
                 entry[index(Field::Account)],
                 entry[index(Field::Password)],
                 entry[index(Field::Address)],
                 notes,
                 none,
                 none,
                 none,
                 none};
        for (Field field : BoundFields)
            cells.append(entry[index(field)]);
        appendRow(out, cells);
    }
    bool clean = true;
    QByteArray utf8 = Codepage::toUnicode(out, &clean).toUtf8();
    sodium_memzero(out.data(), size_t(out.size()));
    if (unconvertible)
        *unconvertible = !clean;
    return utf8;
}

QByteArray exportBytes(const EntryTable& table, bool* unconvertible) {
    return exportBytes(table.entries(), unconvertible);
}

bool isCsvPath(const QString& path) {
    return QFileInfo(path).suffix().compare(u"csv"_s, Qt::CaseInsensitive) == 0;
}

} // namespace CsvExchange
