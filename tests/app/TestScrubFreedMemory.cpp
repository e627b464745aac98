#include <QScopeGuard>
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

// The program's own realloc, linked into this test as into the program: a block keeps its contents whatever
// way it grows or shrinks (in its slack, by the C library moving a large block's pages, or by copy, scrub and
// free for a heap block), and a block that grows from the heap into a mapping of its own does too. Under the
// address sanitizer its allocator stands in, and this checks that one.
//
// A freed block is looked at the one sound way: not through the freed pointer, but in the block the C library
// hands out next for the same size, which on this thread is the one just freed (its per-thread cache and its
// bins take the last freed block first). A fresh block's bytes are whatever lay there; the allocator itself
// writes its list pointers into the first words of a free block, so the check starts past them.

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

const QByteArray Secret = "correct horse battery staple 7F3A";

// A block of size bytes filled with the secret over and over.
void fillWithSecret(unsigned char* block, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        block[i] = static_cast<unsigned char>(Secret[qsizetype(i % std::size_t(Secret.size()))]);
}

// Bytes of the allocator's own in a free block: the list links (two words in the cache and the small bins, four
// in the large bins), past the chunk header.
constexpr std::size_t allocatorWords = 4 * sizeof(void*);

// Lets a block go one way; given the block of size bytes, the secret in it.
using Release = std::function<void(unsigned char* block, std::size_t size)>;

} // namespace

Q_DECLARE_METATYPE(Release)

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

    void freedBlockHoldsNoSecret_data() {
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<Release>("release");
        const Release freed = [](unsigned char* block, std::size_t) { std::free(block); };
        const Release moved = [](unsigned char* block, std::size_t size) {
            const auto was = reinterpret_cast<std::uintptr_t>(block);
            void* grown = std::realloc(block, 4 * size + 4096);
            QVERIFY(grown && reinterpret_cast<std::uintptr_t>(grown) != was);
            std::free(grown);
        };
        const Release sizedToNothing = [](unsigned char* block, std::size_t) {
            void* none = std::realloc(block, 0);
            QVERIFY(!none);
        };
        const Release movedByArray = [](unsigned char* block, std::size_t size) {
            const auto was = reinterpret_cast<std::uintptr_t>(block);
            void* grown = reallocarray(block, 4, size + 1024);
            QVERIFY(grown && reinterpret_cast<std::uintptr_t>(grown) != was);
            std::free(grown);
        };
        // The C++ runtime's delete ends in free.
        const Release deleted = [](unsigned char* block, std::size_t) { ::operator delete(block); };
        QTest::newRow("free, a small block") << 48ull << freed;
        QTest::newRow("free, a block past the per-thread cache") << 4000ull << freed;
        QTest::newRow("realloc, moved to a larger block") << 200ull << moved;
        QTest::newRow("realloc to size 0") << 200ull << sizedToNothing;
        QTest::newRow("reallocarray, moved") << 200ull << movedByArray;
        QTest::newRow("operator delete") << 200ull << deleted;
    }
    // A block freed with a secret in it: the next block the C library hands out in its place holds none of it.
    // Without the scrub the secret is all there but the allocator's few words.
    void freedBlockHoldsNoSecret() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator keeps freed blocks in a quarantine and fills them and new ones itself: no "
              "block of ours comes back to look at");
#endif
        QFETCH(qulonglong, size);
        QFETCH(Release, release);
        const bool byDelete = QByteArray(QTest::currentDataTag()) == "operator delete";
        auto* block = static_cast<unsigned char*>(byDelete ? ::operator new(size) : std::malloc(size));
        QVERIFY(block);
        fillWithSecret(block, size);
        const auto where = reinterpret_cast<std::uintptr_t>(block);
        release(block, size);
        if (QTest::currentTestFailed())
            return;
        auto* next = static_cast<unsigned char*>(std::malloc(size));
        QVERIFY(next);
        const auto freeNext = qScopeGuard([next] { std::free(next); });
        if (reinterpret_cast<std::uintptr_t>(next) != where)
            QSKIP("the C library handed out another block in its place");
        // The compiler may not take the new block for one nothing was written to.
        asm volatile("" : : "r"(next) : "memory");
        const QByteArray seen(reinterpret_cast<const char*>(next) + allocatorWords, qsizetype(size - allocatorWords));
        const QByteArray piece = Secret.first(8);
        QVERIFY2(!seen.contains(piece), "the freed block still holds the secret");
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
