/*
 * Checks that AtomicFile::write either puts exactly the new bytes at the target or leaves the
 * folder as it was, and that removeLeftovers deletes only temporary files. The write test plants
 * something at the target's name, optionally injects a fault, then compares folder listings,
 * contents and permissions from before and after. A second folder holds a file that links point
 * to, so a write that follows a link shows up there.
 */
#include "TestSupport.h"

#include "vault/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Hidden brings in names that start with a dot, and System brings in links that point to nothing,
// which entryList would otherwise leave out. The plain sort gives an order that expected lists can
// reproduce.
QStringList namesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// An ordinary old file is not listed here: it is set by the separate existing column, together
// with Planted::None.
enum class Planted { None, LinkToFile, DanglingLink, Folder };
enum class Fault { None, AtByte, AtCommit };

} // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template, which must
// happen at global scope.
Q_DECLARE_METATYPE(Planted)
Q_DECLARE_METATYPE(Fault)

class TestAtomicFile : public QObject {
    Q_OBJECT
private slots:
    // What stands at the target's name, and whether the write is made to fail on the way: a failed or
    // refused write leaves the folder as it was (no temporary file, the old bytes, a planted link's
    // target untouched); a good one leaves exactly the new bytes, readable by the owner alone.
    void write_data() {
        QTest::addColumn<Planted>("planted");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<qint64>("atByte");
        QTest::addColumn<bool>("existing"); // an old file, readable by all, stands at the target
        QTest::addColumn<bool>("written");
        QTest::newRow("new file") << Planted::None << Fault::None << qint64(0) << false << true;
        QTest::newRow("replaces a file readable by all") << Planted::None << Fault::None << qint64(0) << true << true;
        QTest::newRow("disk full at the first byte") << Planted::None << Fault::AtByte << qint64(0) << true << false;
        // The fault comes after 3 MiB of the 5 MiB that write() passes.
        QTest::newRow("disk full part-way") << Planted::None << Fault::AtByte << qint64(3 << 20) << true << false;
        QTest::newRow("rename refused") << Planted::None << Fault::AtCommit << qint64(0) << true << false;
        // The word "link" at the start of this row's name and the next is read by write() to
        // choose the expected error, so renaming the rows changes what they check.
        QTest::newRow("link to a file elsewhere") << Planted::LinkToFile << Fault::None << qint64(0) << false << false;
        QTest::newRow("link to nothing") << Planted::DanglingLink << Fault::None << qint64(0) << false << false;
        QTest::newRow("a folder") << Planted::Folder << Fault::None << qint64(0) << false << false;
    }
    void write() {
        QFETCH(Planted, planted);
        QFETCH(Fault, fault);
        QFETCH(qint64, atByte);
        QFETCH(bool, existing);
        QFETCH(bool, written);
        QTemporaryDir folder, elsewhere;
        const QString target = folder.filePath(u"DL.edb"_s);
        const QString outside = elsewhere.filePath(u"victim"_s);
        writeAll(outside, "not to be touched");
        if (existing) {
            writeAll(target, "old content");
            QVERIFY(QFile::setPermissions(target,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        switch (planted) {
        case Planted::None:
            break;
        case Planted::LinkToFile:
            QVERIFY(QFile::link(outside, target));
            break;
        case Planted::DanglingLink:
            // Opening this link for writing would create the file it names; the listing of the
            // second folder below would then show it.
            QVERIFY(QFile::link(elsewhere.filePath(u"made-through-the-link"_s), target));
            break;
        case Planted::Folder:
            QVERIFY(QDir(folder.path()).mkdir(u"DL.edb"_s));
            break;
        }
        // Taken after planting, so that the planted link or folder counts as part of the state to
        // be kept.
        const QStringList before = namesIn(folder.path());
        const QByteArray oldBytes = readAll(target);
        // Several chunks, so that a fault part-way leaves some bytes written.
        QByteArray bytes(5 << 20, 'n');

        StoreStatus status;
        {
            // The inner block destroys the fault object before the results are checked, so the
            // reads and listings below run without it.
            std::unique_ptr<FailingWrites> faults;
            if (fault != Fault::None)
                faults = std::make_unique<FailingWrites>(target, fault == Fault::AtCommit ? -1 : atByte);
            status = AtomicFile::write(target, bytes);
            // Without this, a row could pass on a failure with some other cause than the injected
            // one.
            if (faults)
                QVERIFY(faults->triggered());
        }
        QCOMPARE(status.ok(), written);
        QCOMPARE(namesIn(folder.path()), written ? QStringList{u"DL.edb"_s} : before);
        QCOMPARE(readAll(outside), QByteArray("not to be touched"));
        QCOMPARE(namesIn(elsewhere.path()), QStringList{u"victim"_s});
        if (written) {
            QCOMPARE(readAll(target), bytes);
            // The User flags tell what the current user may do and can be set beside the Owner
            // flags, so they are masked out. Any group or other right left over from the old file
            // fails the comparison.
            QCOMPARE(QFile::permissions(target) & ~(QFile::ReadUser | QFile::WriteUser),
                     QFile::ReadOwner | QFile::WriteOwner);
        } else {
            const bool link = QString::fromLatin1(QTest::currentDataTag()).startsWith(u"link"_s);
            QCOMPARE(status.error(), link ? StoreError::NotAFile : StoreError::Io);
            QCOMPARE(readAll(target), oldBytes);
        }
    }

    // The next start removes what a killed writer left, and nothing else.
    void leftoversRemoved() {
        QTemporaryDir folder;
        // The names probe the match: a.vtmpdata.edb has .vtmp in the middle and must stay, while
        // the two files deleted below end in it.
        const QStringList kept{u"DL.edb"_s, u"bobdata.edb"_s, u"bobdata.edb.rekey"_s, u"a.vtmpdata.edb"_s};
        for (const QString& name : kept)
            writeAll(folder.filePath(name), "kept");
        for (const QString& name : {u"DL.edb.0a1b2c3d4e5f.vtmp"_s, u"bobdata.edb.new.vtmp"_s})
            writeAll(folder.filePath(name), "half");
        QCOMPARE(AtomicFile::removeLeftovers(folder.path()), 2);
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(namesIn(folder.path()), expected);
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "TestAtomicFile.moc"
