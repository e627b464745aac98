/*
 * Writes entries as a KeePass 2 XML document and reads such a document back into entries. On
 * export, Writer first sorts the entries into a tree of groups by their paths, then streams the
 * tree and remembers whether any text had to be altered. On import, Reader collects raw records
 * while it parses and turns them into entries only after the whole document has passed, so a
 * failed read returns an error and no entries. Both directions share the field names and the
 * one-time code rules of KeepassEntry, which is what lets an exported entry find its fields again.
 */
#include "exchange/KeepassXml.h"

#include "entries/EntryTable.h"
#include "exchange/KeepassEntry.h"
#include "text/Codepage.h"
#include "vault/SecretBytes.h"

#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <sodium.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace KeepassXml {

namespace {

// The groups of the entries' paths, each in the order its first entry names it.
struct GroupNode {
    QByteArray name;
    // Empty for the root and "Work/Mail" for a nested group. The group's UUID is computed from it.
    QByteArray path;
    // Indexes into the list given to Writer::write, which must stay unchanged until the tree is
    // written.
    QList<qsizetype> entries;
    // Held by pointer so that a node keeps its address while the vector grows; write() holds a
    // pointer to a node as it descends.
    std::vector<std::unique_ptr<GroupNode>> children;

    // Finds the child of that name or appends a new one. Under "Work", "Mail" gets the path
    // "Work/Mail"; under the root, whose path is empty, just "Mail".
    GroupNode& child(const QByteArray& childName) {
        for (const auto& c : children)
            if (c->name == childName)
                return *c;
        auto made = std::make_unique<GroupNode>();
        made->name = childName;
        made->path = path.isEmpty() ? childName : path + '/' + childName;
        children.push_back(std::move(made));
        return *children.back();
    }
};

// XML 1.0 holds no control character but tab and the line breaks, and no lone surrogate.
bool xmlCharacter(char32_t c) {
    // The ranges also leave out U+FFFE and U+FFFF. text() passes single UTF-16 units and steps
    // over valid pairs itself, so a surrogate that arrives here is a lone one.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Good for one document. The byte array given to it must outlive it, and clean() tells the full
// result only after write() has returned.
class Writer {
public:
    explicit Writer(QByteArray* out) : m_xml(out) {}

    void write(const EntryList& entries) {
        GroupNode root;
        root.name = KeepassEntry::kRootGroup.toByteArray();
        // The tree has to be complete before anything is written: rows of one group may lie far
        // apart in the table, but the XML holds them inside a single Group element.
        for (qsizetype i = 0; i < entries.size(); ++i) {
            GroupNode* node = &root;
            // Empty parts are dropped, so "A//B" and "/A/B" both lead to B inside A, and an entry
            // with no group stays in the root.
            for (const QByteArray& part : Codepage::split(entries[i][Field::Group], "/"))
                if (!part.isEmpty())
                    node = &node->child(part);
            node->entries.append(i);
        }
        m_xml.setAutoFormatting(true);
        m_xml.setAutoFormattingIndent(1);
        m_xml.writeStartDocument(u"1.0"_s, true);
        m_xml.writeStartElement(u"KeePassFile"_s);
        m_xml.writeStartElement(u"Meta"_s);
        m_xml.writeTextElement(u"Generator"_s, u"Velkaro"_s);
        m_xml.writeTextElement(u"DatabaseName"_s, u"Velkaro"_s);
        m_xml.writeEndElement();
        m_xml.writeStartElement(u"Root"_s);
        writeGroup(root, entries);
        m_xml.writeEndElement();
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
    }
    bool clean() const { return m_clean; }

private:
    // Converts stored bytes to text that XML can hold. A character it cannot hold becomes U+FFFD,
    // and m_clean drops to false for the rest of the document.
    QString text(QByteArrayView bytes) {
        bool ok = true;
        QString t = Codepage::toUnicode(bytes, &ok);
        m_clean = m_clean && ok;
        for (qsizetype i = 0; i < t.size(); ++i) {
            char32_t c = t[i].unicode();
            // A valid pair is skipped as a whole, since each half alone would fail xmlCharacter
            // and be replaced.
            if (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            if (!xmlCharacter(c)) {
                t[i] = QChar::ReplacementCharacter;
                m_clean = false;
            }
        }
        return t;
    }

    // A group's UUID follows from its path, so that two exports of the same rows name their groups alike.
    static QString groupUuid(const QByteArray& path) {
        // An unkeyed BLAKE2b hash of a fixed prefix and the path, cut to the 16 bytes of a UUID.
        // Changing the prefix would give every group a new UUID in later exports.
        unsigned char id[16];
        static const QByteArray context = "Velkaro group UUID/";
        const QByteArray message = context + path;
        crypto_generichash(id, sizeof id, reinterpret_cast<const unsigned char*>(message.constData()),
                           size_t(message.size()), nullptr, 0);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(id), sizeof id).toBase64());
    }

    // protect only sets an attribute that asks the reading program to guard the value in memory;
    // the value itself is written as plain text here.
    void writeString(const QString& key, QByteArrayView value, bool protect) {
        m_xml.writeStartElement(u"String"_s);
        m_xml.writeTextElement(u"Key"_s, key);
        m_xml.writeStartElement(u"Value"_s);
        if (protect)
            m_xml.writeAttribute(u"ProtectInMemory"_s, u"True"_s);
        // A reader turns every line break into a line feed; a carriage return is kept as a reference.
        const QStringList pieces = text(value).split(u'\r');
        // "a\r\nb" is written as "a", the reference, then "\nb", so both characters of the break
        // survive a read. An empty value gives one empty piece and no reference.
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                m_xml.writeEntityReference(u"#13"_s);
            m_xml.writeCharacters(pieces[i]);
        }
        m_xml.writeEndElement();
        m_xml.writeEndElement();
    }

    void writeEntry(const Entry& entry) {
        m_xml.writeStartElement(u"Entry"_s);
        QByteArray id = entry[Field::RowId];
        // An id of another length cannot serve as a UUID, so a random one takes its place. It is
        // not stored in the entry, so such an entry gets a different UUID with each export.
        if (id.size() != RowIdBytes) {
            id.resize(RowIdBytes);
            randombytes_buf(id.data(), size_t(id.size()));
        }
        m_xml.writeTextElement(u"UUID"_s, QString::fromLatin1(id.toBase64()));
        writeString(u"Title"_s, entry[Field::Category], false);
        writeString(u"UserName"_s, entry[Field::Account], false);
        writeString(u"Password"_s, entry[Field::Password], true);
        writeString(u"URL"_s, entry[Field::Address], false);
        writeString(u"Notes"_s, entry[Field::Notes], false);
        // The notes keep the code too; entryOf recognises the pair on import and drops this copy.
        // The address contains the secret, so it is wiped after use.
        if (QByteArray address = KeepassEntry::codeAddress(entry); !address.isEmpty()) {
            writeString(u"otp"_s, address, true);
            wipe(address);
        }
        // The key is the field's title, the same text entryOf looks for. Empty bound fields are
        // left out, while the five strings above are written even when empty.
        for (const Field field : KeepassEntry::kBoundFields)
            if (!entry[field].isEmpty())
                writeString(Fields::title(field), entry[field], false);
        m_xml.writeEndElement();
    }

    void writeGroup(const GroupNode& node, const EntryList& entries) {
        m_xml.writeStartElement(u"Group"_s);
        m_xml.writeTextElement(u"UUID"_s, groupUuid(node.path));
        // The name has to precede the subgroups, because Reader::readGroup fixes a group's path
        // when it meets the first of them.
        m_xml.writeTextElement(u"Name"_s, text(node.name));
        for (const qsizetype i : node.entries)
            writeEntry(entries[i]);
        for (const auto& child : node.children)
            writeGroup(*child, entries);
        m_xml.writeEndElement();
    }

    QXmlStreamWriter m_xml;
    bool m_clean = true;
};

// One entry as read, before its strings are sorted into fields.
struct ReadEntry {
    // The decoded UUID, of whatever length the file gave; entryOf checks it.
    QByteArray id;
    QByteArray group;
    // The last part of the path alone, which stands in for a missing title.
    QByteArray groupName;
    QList<std::pair<QString, QByteArray>> strings; // in file order
    QByteArray tags;
    // Set for entries in the recycle bin or in a group below it. They are counted but not
    // imported.
    bool recycled = false;
};

// Reads one document once. The bytes are not copied, so they must stay valid and unchanged while
// the reader lives.
class Reader {
public:
    explicit Reader(QByteArrayView xml) : m_xml(QByteArray::fromRawData(xml.data(), xml.size())) {}
    ~Reader() {
        // The collected values include passwords. Wiping them in the destructor covers the failed
        // reads as well as the successful one.
        for (ReadEntry& entry : m_entries)
            for (auto& [key, value] : entry.strings)
                wipe(value);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Imported read() {
        Imported result;
        // A parse error is reported with its position; well-formed XML with another root element
        // is reported as the wrong kind of file.
        if (!m_xml.readNextStartElement() || m_xml.name() != u"KeePassFile"_s) {
            result.error = m_xml.hasError() ? failure() : u"这个文件不是 KeePass 2 XML 文件，没有导入任何内容。"_s;
            return result;
        }
        bool sawRoot = false;
        // readNextStartElement returns false at the end of the parent element and also on an
        // error. Each branch must therefore consume its element completely, and errors are looked
        // for after the loops.
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"Meta"_s) {
                // The bin settings have to be known before the groups are read, as isBin uses
                // them. Meta stands ahead of Root in these files.
                readMeta();
            } else if (m_xml.name() == u"Root"_s) {
                sawRoot = true;
                while (m_xml.readNextStartElement()) {
                    if (m_xml.name() == u"Group"_s)
                        readGroup({}, false, true);
                    else
                        m_xml.skipCurrentElement();
                }
            } else {
                m_xml.skipCurrentElement();
            }
        }
        // Tested before any entry is converted, so a damaged file or one with an encrypted value
        // brings in nothing. A parse error takes precedence over the message about encrypted
        // values.
        if (m_xml.hasError() || !m_protected.isEmpty()) {
            result.error = m_xml.hasError() ? failure() : m_protected;
            return result;
        }
        if (!sawRoot) {
            result.error = u"这个文件不是 KeePass 2 XML 文件，没有导入任何内容。"_s;
            return result;
        }
        result.attachments = m_attachments;
        for (const ReadEntry& read : m_entries) {
            if (read.recycled) {
                ++result.recycled;
                continue;
            }
            result.entries.append(entryOf(read));
        }
        return result;
    }

private:
    QString failure() const {
        return u"KeePass 2 XML 文件第%1行第%2列有误，没有导入任何内容。"_s.arg(m_xml.lineNumber())
            .arg(m_xml.columnNumber());
    }

    QByteArray textOf(const QString& text) const { return cp(text); }

    void readMeta() {
        while (m_xml.readNextStartElement()) {
            // Only "false", in any case, turns the bin off; an empty or odd value leaves it on.
            if (m_xml.name() == u"RecycleBinEnabled"_s)
                m_binEnabled = m_xml.readElementText().trimmed().compare(u"false"_s, Qt::CaseInsensitive) != 0;
            else if (m_xml.name() == u"RecycleBinUUID"_s)
                m_binId = QByteArray::fromBase64(m_xml.readElementText().trimmed().toLatin1());
            else
                m_xml.skipCurrentElement();
        }
    }

    bool isBin(const QByteArray& id, const QString& name) const {
        if (!m_binEnabled)
            return false;
        // An id the file gives decides alone, so an ordinary group that happens to be called
        // "Recycle Bin" is kept. An empty or all-zero id counts as none, and the name decides.
        if (!m_binId.isEmpty() && m_binId != QByteArray(m_binId.size(), '\0'))
            return id == m_binId;
        // A file that names no bin: the names the family gives it.
        return name == u"Recycle Bin"_s || name == u"回收站"_s;
    }

    // The root group's own name is no part of its entries' paths.
    void readGroup(const QByteArray& parentPath, bool recycled, bool isRoot) {
        QByteArray id;
        QString name;
        QByteArray path = parentPath;
        bool named = false;
        // An index, not an iterator, because readEntry appends to m_entries and may move its
        // storage.
        const std::size_t firstEntry = m_entries.size();
        // Fixes the group's path and bin state and stamps them on the entries read so far, since a
        // group's entries may precede its name. It must run before the first subgroup is read: the
        // subgroup needs the path, and its entries would otherwise fall into the range from
        // firstEntry and be stamped with this group.
        auto settle = [&] {
            if (named)
                return;
            named = true;
            // The state is inherited, so every group below the bin is recycled too. The root group
            // is never taken for the bin.
            recycled = recycled || (!isRoot && isBin(id, name));
            if (!isRoot)
                path = parentPath.isEmpty() ? textOf(name) : parentPath + '/' + textOf(name);
            for (std::size_t i = firstEntry; i < m_entries.size(); ++i) {
                m_entries[i].group = path;
                m_entries[i].groupName = isRoot ? QByteArray() : textOf(name);
                m_entries[i].recycled = recycled;
            }
        };
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"UUID"_s && !named) {
                id = QByteArray::fromBase64(m_xml.readElementText().trimmed().toLatin1());
            } else if (m_xml.name() == u"Name"_s && !named) {
                name = m_xml.readElementText();
            } else if (m_xml.name() == u"Entry"_s) {
                readEntry();
                // Entries that follow a subgroup come after settle() has run, so they are stamped
                // one by one. readEntry appends exactly one record, which makes back() the right
                // one.
                if (named) {
                    m_entries.back().group = path;
                    m_entries.back().groupName = isRoot ? QByteArray() : textOf(name);
                    m_entries.back().recycled = recycled;
                }
            } else if (m_xml.name() == u"Group"_s) {
                settle();
                readGroup(path, recycled, false);
            } else {
                m_xml.skipCurrentElement();
            }
        }
        // Stamps the entries of a group without subgroups; for the others it does nothing.
        settle();
    }

    void readEntry() {
        ReadEntry entry;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"UUID"_s) {
                entry.id = QByteArray::fromBase64(m_xml.readElementText().trimmed().toLatin1());
            } else if (m_xml.name() == u"String"_s) {
                QString key;
                QByteArray value;
                // Key and Value are accepted in either order, so the pair is stored only once the
                // String element has ended.
                while (m_xml.readNextStartElement()) {
                    if (m_xml.name() == u"Key"_s) {
                        key = m_xml.readElementText();
                    } else if (m_xml.name() == u"Value"_s) {
                        // Sealed under the inner stream of a database file: plain XML exports never hold one.
                        if (m_xml.attributes().value(u"Protected"_s).compare(u"True"_s, Qt::CaseInsensitive) == 0)
                            m_protected = u"这个 KeePass 2 XML 文件中有加密的值，无法读取，没有导入任何内容。"_s;
                        value = textOf(m_xml.readElementText());
                    } else {
                        m_xml.skipCurrentElement();
                    }
                }
                // Repeated keys are all kept here; entryOf decides what becomes of them.
                entry.strings.append({key, value});
            } else if (m_xml.name() == u"Tags"_s) {
                entry.tags = textOf(m_xml.readElementText());
            } else if (m_xml.name() == u"Binary"_s) {
                // Attachments are only counted, for the caller to report; their content is not
                // read.
                ++m_attachments;
                m_xml.skipCurrentElement();
            } else {
                m_xml.skipCurrentElement(); // its history, times, icon and auto-type among them
            }
        }
        m_entries.push_back(std::move(entry));
    }

    // Sorts the strings in two passes: the first fills the fields that have a matching key, the
    // second puts everything else into the notes. The order matters, because the notes and the
    // title must be known before anything is added.
    static Entry entryOf(const ReadEntry& read) {
        Entry entry;
        if (read.id.size() == RowIdBytes)
            entry[Field::RowId] = read.id;
        entry[Field::Group] = read.group;
        // Keys must match exactly, including case. "otp" and custom strings give nothing and so go
        // on to the notes.
        auto standard = [](const QString& key) -> std::optional<Field> {
            if (key == u"Title"_s)
                return Field::Category;
            if (key == u"UserName"_s)
                return Field::Account;
            if (key == u"Password"_s)
                return Field::Password;
            if (key == u"URL"_s)
                return Field::Address;
            if (key == u"Notes"_s)
                return Field::Notes;
            for (const Field field : KeepassEntry::kBoundFields)
                if (key == Fields::title(field))
                    return field;
            return std::nullopt;
        };
        // When a key occurs twice, the later value wins.
        for (const auto& [key, value] : read.strings)
            if (const std::optional<Field> field = standard(key))
                entry[*field] = value;
        // An untitled entry in the group "Work/Mail" gets "Mail" as its category. In the root
        // group the name is empty, so the category stays empty.
        if (entry[Field::Category].isEmpty())
            entry[Field::Category] = read.groupName;
        // The code the notes already give is not written twice, in whatever form the file states it.
        const QByteArray ownCode = KeepassEntry::codeAddress(entry);
        // ownCode is computed before this point because the lines appended below would change what
        // the notes contain.
        QByteArray& notes = entry[Field::Notes];
        for (const auto& [key, value] : read.strings) {
            if (standard(key) || value.isEmpty())
                continue;
            // Without this, exporting an entry with a code and importing it again would add an
            // "otp" line to its notes. When the notes hold no code, ownCode is empty, nothing
            // matches it, and the line is added.
            if (key == u"otp"_s && KeepassEntry::sameCode(value, ownCode))
                continue;
            // A custom string "PIN" with the value "12" becomes the line "PIN: 12".
            KeepassEntry::appendNote(notes, cp(key), value);
        }
        if (!read.tags.isEmpty())
            KeepassEntry::appendNote(notes, "Tags", read.tags);
        return entry;
    }

    QXmlStreamReader m_xml;
    // Filled by readEntry, given group and bin state by readGroup, and converted by read().
    std::vector<ReadEntry> m_entries;
    QByteArray m_binId;
    // A file that does not mention the setting is treated as having its bin on.
    bool m_binEnabled = true;
    int m_attachments = 0;
    // The message to return once an encrypted value was met; being non-empty is also the sign that
    // one was.
    QString m_protected;
};

} // namespace

// The bytes are returned even when some text was altered, and unconvertible, which may be null,
// reports it. They hold the passwords as plain text, so wiping them falls to the caller.
QByteArray exportBytes(const EntryList& entries, bool* unconvertible) {
    QByteArray out;
    Writer writer(&out);
    writer.write(entries);
    if (unconvertible)
        *unconvertible = !writer.clean();
    return out;
}

QByteArray exportBytes(const EntryTable& table, bool* unconvertible) {
    return exportBytes(table.entries(), unconvertible);
}

Imported read(QByteArrayView xml) {
    Reader reader(xml);
    return reader.read();
}

bool isXmlPath(const QString& path) {
    // Only the part after the last dot counts, in any case: "a.b.XML" passes. The content is not
    // looked at.
    return QFileInfo(path).suffix().compare(u"xml"_s, Qt::CaseInsensitive) == 0;
}

} // namespace KeepassXml
