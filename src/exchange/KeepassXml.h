#pragma once

#include "entries/Entry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class EntryTable;

// The KeePass 2 XML file, the interchange file the KeePass family reads and writes without any choice of
// columns: one group tree of entries, each a list of named strings.
namespace KeepassXml {

// The rows as such a file, UTF-8: the root group "Root" and below it the groups of the entries' group paths
// (so the rows of a group come together, each group in the order its first row names it),
// an entry per row with the row identity as its UUID, the category as Title, UserName, Password and URL, the
// notes as Notes, the one-time code's address as otp, and each filled bound field as a string under its own
// title. Password and otp are marked ProtectInMemory, as the family keeps them. unconvertible is set when some
// text holds bytes that are not text of the code page, or characters XML cannot hold (they become U+FFFD).
QByteArray exportBytes(const EntryList& entries, bool* unconvertible = nullptr);
QByteArray exportBytes(const EntryTable& table, bool* unconvertible = nullptr);

struct Imported {
    EntryList entries;
    int recycled = 0;    // entries in the recycle bin, left out
    int attachments = 0; // files attached to entries, which have no place here
    QString error;       // why the file could not be read, in the interface's words; empty when it was
};
// The entries of such a file in file order (a group's entries and subgroups as the file lists them): the group
// path below the root group, Title as the category (the group's name when it has none), the standard strings,
// the bound fields from strings of their titles, the UUID as the row identity. Every other string goes into the
// notes as a line "key: value" in file order (otp only when the notes do not give that code already), and the
// tags as "Tags: …". An entry's history is not read, nor the recycle bin's entries (the one Meta names, or
// when it names none a group called "Recycle Bin" or "回收站"), which are counted. On error no entries.
Imported read(QByteArrayView xml);

// Whether a path names such a file, by its extension.
bool isXmlPath(const QString& path);

} // namespace KeepassXml
