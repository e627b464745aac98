#pragma once

#include "entries/Entry.h"
#include "notebook/EntryStore.h"
#include "text/Codepage.h"

#include <QByteArray>

// The table a crash-injection round saves: rows of mixed Latin and Chinese texts within the field widths, the
// same for a given seed in the test and in its child.
inline EntryList crashEntries(int rows, quint32 seed) {
    static const QList<QByteArray> words{cp(u"邮箱"),       cp(u"游戏"),   "alice",
                                         "bob@example.com", cp(u"张三"),   "www.example.com",
                                         cp(u"秘密口令"),   "13800000000", "110101199001011234"};
    quint32 state = seed * 2654435761u + 1;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const QList<FieldDefinition> fields = EntryStore::fieldDefinitions();
    EntryList entries;
    entries.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        Entry entry;
        for (qsizetype f = 0; f < fields.size(); ++f)
            entry[std::size_t(f)] = Codepage::cutToWidth(
                words[qsizetype(next() % words.size())] + QByteArray::number(next() % 100000), fields[f].width);
        entries.append(entry);
    }
    return entries;
}
