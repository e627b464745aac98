#pragma once

#include "entries/Entry.h"
#include "text/Codepage.h"

#include <QStringList>
#include <QTest>

// A failed comparison of entries names their cells, not only that they differ.
namespace QTest {
template <> inline char* toString(const Entry& entry) {
    QStringList cells;
    for (const QByteArray& cell : entry)
        cells << u'"' + Codepage::toUnicode(cell) + u'"';
    return qstrdup(cells.join(QStringLiteral(", ")).toUtf8().constData());
}
} // namespace QTest
