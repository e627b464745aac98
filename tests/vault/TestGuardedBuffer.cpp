/*
 * Checks that giving back a range of a GuardedBuffer wipes that range alone. Each row names a
 * half-open range [from, to) placed against the system's page size. The test fills four pages and
 * 100 bytes with 'x', gives the range back and compares every byte through the pointer extend
 * returned, which must stay good for the second round of writing.
 */
#include "vault/GuardedBuffer.h"

#include <QtTest>

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace {

qsizetype pageSize() {
    // sysconf returns -1 on failure; the floor of 1 keeps the sizes built from it positive.
    return qsizetype(std::max(sysconf(_SC_PAGESIZE), 1L));
}

} // namespace

// Bytes given back read as zeros and take writing again; the bytes around them, on the same pages or not,
// are untouched, and the buffer keeps its size.
class TestGuardedBuffer : public QObject {
    Q_OBJECT
private slots:
    void givenBackBytesAloneAreWiped_data() {
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("to");
        const qsizetype page = pageSize();
        QTest::newRow("inside one page") << qsizetype(10) << qsizetype(20);
        QTest::newRow("across a page's edge") << page - 3 << page + 5;
        QTest::newRow("whole pages and pieces of two more") << page / 2 << 3 * page + 7;
        QTest::newRow("exactly whole pages") << page << 3 * page;
        // Both ends lie outside the buffer, so giveBack must cut the range to what is held, and
        // every byte reads zero.
        QTest::newRow("from the start to beyond the end") << qsizetype(-5) << 100 * page;
        QTest::newRow("nothing") << 2 * page << 2 * page;
    }
    void givenBackBytesAloneAreWiped() {
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, to);
        const qsizetype size = 4 * pageSize() + 100;
        GuardedBuffer buffer;
        char* const data = buffer.extend(size);
        std::memset(data, 'x', std::size_t(4 * pageSize() + 100));
        buffer.giveBack(from, to);
        QCOMPARE(buffer.size(), size);
        for (qsizetype i = 0; i < size; ++i)
            QCOMPARE(data[i], i >= from && i < to ? '\0' : 'x');
        std::memset(data, 'y', std::size_t(4 * pageSize() + 100));
        for (qsizetype i = 0; i < size; ++i)
            QCOMPARE(data[i], 'y');
        buffer.clear();
    }
};

QTEST_GUILESS_MAIN(TestGuardedBuffer)
#include "TestGuardedBuffer.moc"
