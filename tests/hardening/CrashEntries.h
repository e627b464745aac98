#pragma once

#include "entries/Entry.h"
#include "notebook/EntryStore.h"
#include "notebook/StoreMerge.h"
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
            entry[Fields::at(std::size_t(f))] = Codepage::cutToWidth(
                words[qsizetype(next() % words.size())] + QByteArray::number(next() % 100000), fields[f].width);
        entries.append(entry);
    }
    return entries;
}

// The same rows, each with an identity of its own made from the seed, as a table gives them.
inline EntryList withCrashIds(EntryList entries, quint32 seed) {
    quint32 state = seed * 2246822519u + 7;
    for (Entry& entry : entries) {
        QByteArray id(RowIdBytes, Qt::Uninitialized);
        for (char& byte : id) {
            state = state * 1664525u + 1013904223u;
            byte = char(state >> 24);
        }
        entry[Field::RowId] = id;
    }
    return entries;
}

// What a merge's save writes over the store as it is on disk (theirs): the base is that store with its first
// row as it was before another computer changed it and without its last row, which that computer added; this
// side deleted every third row, changed the second and added rows of its own. Nothing conflicts.
inline EntryList crashMerged(const EntryList& onDisk, int rows, quint32 seed) {
    EntryList base = onDisk;
    if (!base.isEmpty())
        base.first()[Field::Password] += "-was";
    if (base.size() > 1)
        base.removeLast();
    EntryList ours;
    for (qsizetype i = 0; i < base.size(); ++i)
        if (i % 3 != 2)
            ours.append(base[i]);
    if (ours.size() > 1)
        ours[1][Field::Account] =
            Codepage::cutToWidth(ours[1][Field::Account] + "-here", EntryStore::fieldDefinitions()[1].width);
    ours += withCrashIds(crashEntries(rows, seed), seed);
    const StoreMerge::Rows o = StoreMerge::rowsOf(ours);
    const StoreMerge::Rows t = StoreMerge::rowsOf(onDisk);
    const StoreMerge::Result result = StoreMerge::merge(StoreMerge::Base::of(StoreMerge::rowsOf(base)), o, t);
    return StoreMerge::entriesOf(StoreMerge::resolve(result, o, t, {}));
}
