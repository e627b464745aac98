#include <QtTest>

#include <cstdlib>
#include <cstring>

// The program's own realloc, linked into this test as into the program: a block keeps its contents whatever
// way it grows or shrinks (in its slack, by the C library moving a large block's pages, or by copy, scrub and
// free for a heap block), and a block that grows from the heap into a mapping of its own does too. Under the
// address sanitizer its allocator stands in, and this checks that one.

namespace {

void fill(unsigned char* block, std::size_t size, unsigned seed) {
    for (std::size_t i = 0; i < size; ++i)
        block[i] = static_cast<unsigned char>((i * 131 + seed) >> 3);
}

bool holds(const unsigned char* block, std::size_t size, unsigned seed, std::size_t stride = 1) {
    for (std::size_t i = 0; i < size; i += stride)
        if (block[i] != static_cast<unsigned char>((i * 131 + seed) >> 3))
            return false;
    return size == 0 || block[size - 1] == static_cast<unsigned char>(((size - 1) * 131 + seed) >> 3);
}

} // namespace

class TestScrubFreedMemory : public QObject {
    Q_OBJECT
private slots:
    void reallocKeepsTheContents_data() {
        QTest::addColumn<qulonglong>("from");
        QTest::addColumn<qulonglong>("to");
        QTest::newRow("a small heap block, within its slack") << 20ull << 24ull;
        QTest::newRow("a heap block, moved") << 1000ull << 40000ull;
        QTest::newRow("a heap block into a mapping of its own") << 60000ull << (8ull << 20);
        QTest::newRow("a mapping, grown") << (1ull << 20) << (48ull << 20);
        QTest::newRow("a mapping, shrunk") << (8ull << 20) << (3ull << 20);
        QTest::newRow("a mapping, shrunk into the heap") << (4ull << 20) << 100ull;
    }
    void reallocKeepsTheContents() {
        QFETCH(qulonglong, from);
        QFETCH(qulonglong, to);
        auto* block = static_cast<unsigned char*>(std::malloc(from));
        QVERIFY(block);
        fill(block, from, 7);
        auto* grown = static_cast<unsigned char*>(std::realloc(block, to));
        QVERIFY(grown);
        QVERIFY(holds(grown, std::min(from, to), 7));
        // The new room is usable to its end, and grows once more.
        std::memset(grown, 0x5A, to);
        auto* again = static_cast<unsigned char*>(std::realloc(grown, 2 * to));
        QVERIFY(again);
        QCOMPARE(again[to - 1], 0x5A);
        std::free(again);
    }

    // A buffer grown a little at a time, as a parser's or Qt's grows: every step keeps what came before.
    void manySmallSteps() {
        std::size_t size = 0;
        unsigned char* block = nullptr;
        for (int step = 0; step < 400; ++step) {
            const std::size_t next = size + 64 * 1024;
            auto* grown = static_cast<unsigned char*>(std::realloc(block, next));
            QVERIFY(grown);
            QVERIFY(holds(grown, size, 3, 997));
            fill(grown + size, next - size, 3 + unsigned(size * 131)); // the pattern goes on where it stopped
            block = grown;
            size = next;
        }
        std::free(block);
    }
};

QTEST_MAIN(TestScrubFreedMemory)
#include "TestScrubFreedMemory.moc"
