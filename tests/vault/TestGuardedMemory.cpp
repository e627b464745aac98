#include "vault/GuardedMemory.h"
#include "vault/Sodium.h"

#include <QFile>
#include <QtTest>

#include <cstring>

#include <sys/resource.h>

Q_DECLARE_METATYPE(GuardedMemory::Pages)

namespace {

// The process's locked memory in KiB, as the kernel counts it.
qint64 lockedKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmLck:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

// Every kind of block holds secrets, so each must be locked once written (never swapped out), whether its
// pages came at once or as they were written. A store's block comes zeroed, as fresh memory does, since it is
// not filled before use; the library's small blocks come filled with its own pattern.
class TestGuardedMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sodiumReady()); }

    void lockedOnceWritten_data() {
        QTest::addColumn<GuardedMemory::Pages>("pages");
        QTest::addColumn<bool>("zeroed");
        QTest::newRow("small") << GuardedMemory::Pages::Small << false;
        QTest::newRow("huge") << GuardedMemory::Pages::Huge << true;
        QTest::newRow("huge, as written") << GuardedMemory::Pages::HugeAsWritten << true;
    }

    void lockedOnceWritten() {
        QFETCH(GuardedMemory::Pages, pages);
        QFETCH(bool, zeroed);
        constexpr std::size_t size = std::size_t(2) << 20;
        rlimit limit{};
        QVERIFY(getrlimit(RLIMIT_MEMLOCK, &limit) == 0);
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 3 * size)
            QSKIP("the lock limit leaves no room for the block");
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer makes mlock do nothing; the library's blocks rely on it alone.
        if (pages == GuardedMemory::Pages::Small)
            QSKIP("mlock does nothing under the address sanitizer");
#endif
        const qint64 before = lockedKiB();
        QVERIFY(before >= 0);
        auto* block = static_cast<unsigned char*>(GuardedMemory::allocate(size, pages));
        bool zero = true;
        for (std::size_t at = 0; at < size; ++at)
            zero = zero && block[at] == 0;
        std::memset(block, 0x5a, size);
        const qint64 written = lockedKiB();
        GuardedMemory::release(block, size, size, pages);
        QVERIFY(zero || !zeroed);
        QVERIFY2(written - before >= qint64(size / 1024),
                 qPrintable(QStringLiteral("%1 KiB locked, before %2").arg(written).arg(before)));
        QVERIFY(lockedKiB() < written);
    }

    // Pages given back in the middle of a block and written again are locked again, as the rest of it.
    void givenBackPagesLockedWhenWrittenAgain() {
        constexpr std::size_t size = std::size_t(4) << 20;
        rlimit limit{};
        QVERIFY(getrlimit(RLIMIT_MEMLOCK, &limit) == 0);
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 2 * size)
            QSKIP("the lock limit leaves no room for the block");
        auto* block = static_cast<unsigned char*>(GuardedMemory::allocate(size, GuardedMemory::Pages::Huge));
        std::memset(block, 0x5a, size);
        const qint64 written = lockedKiB();
        GuardedMemory::giveBack(block + size / 4, size / 2, GuardedMemory::Pages::Huge);
        bool wiped = true;
        for (std::size_t at = size / 4; at < 3 * size / 4; ++at)
            wiped = wiped && block[at] == 0;
        std::memset(block + size / 4, 0x33, size / 2);
        const qint64 again = lockedKiB();
        GuardedMemory::release(block, size, size, GuardedMemory::Pages::Huge);
        QVERIFY(wiped);
        QVERIFY2(again >= written, qPrintable(QStringLiteral("%1 KiB locked, before %2").arg(again).arg(written)));
    }
};

QTEST_GUILESS_MAIN(TestGuardedMemory)
#include "TestGuardedMemory.moc"
