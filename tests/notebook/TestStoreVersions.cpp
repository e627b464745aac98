#include "StoreDamage.h"
#include "TestSupport.h"

#include "notebook/EntryStore.h"
#include "notebook/StoreVersions.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/DiskState.h"
#include "vault/RetiredKeys.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The table of the i-th save: one row that names it.
EntryList tableOf(int i) {
    return {entryFrom({cp(u"第") + QByteArray::number(i), "user" + QByteArray::number(i)})};
}

enum class Change { None, IdenticalCopy, Damaged, OlderCopy, Deleted, Made, Directory };

// How the store and a copy beside it went apart, and which file holds the state they both came from.
enum class Apart { CopyOverStore, StoreOverCopy, BothFromAVersion, SeveralSavesEach, VersionsGone };
enum class Ancestor { Store, Copy, Version, None };

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Apart)
Q_DECLARE_METATYPE(Ancestor)

class TestStoreVersions : public QObject {
    Q_OBJECT
private slots:
    // A file is the one last seen exactly when it holds the same bytes, or was missing both times.
    void diskStateTellsAChange_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("missingBefore");
        QTest::addColumn<bool>("same");
        QTest::addColumn<StoreDamage>("damage");
        QTest::newRow("untouched") << Change::None << false << true << StoreDamage();
        QTest::newRow("replaced by an identical copy") << Change::IdenticalCopy << false << true << StoreDamage();
        for (const StoreDamage& damage : storeDamages())
            QTest::newRow(damage.name) << Change::Damaged << false << false << damage;
        QTest::newRow("an older copy put back") << Change::OlderCopy << false << false << StoreDamage();
        QTest::newRow("deleted") << Change::Deleted << false << false << StoreDamage();
        QTest::newRow("still missing") << Change::None << true << true << StoreDamage();
        QTest::newRow("made while missing") << Change::Made << true << false << StoreDamage();
        QTest::newRow("a folder in its place") << Change::Directory << false << false << StoreDamage();
    }
    void diskStateTellsAChange() {
        QFETCH(Change, change);
        QFETCH(bool, missingBefore);
        QFETCH(bool, same);
        QFETCH(StoreDamage, damage);
        TestRunDirectory dir;
        const SecretBytes key = randomEntryKey();
        const QString path = EntryStoreFile::path("bob");
        QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(1)), StoreError::None);
        const QByteArray older = readAll(path);
        QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(2)), StoreError::None);
        if (missingBefore)
            QVERIFY(QFile::remove(path));
        const DiskState seen = DiskState::of(path);
        QCOMPARE(seen.isMissing(), missingBefore);
        const QByteArray bytes = readAll(path);
        switch (change) {
        case Change::None:
            break;
        case Change::IdenticalCopy:
            QVERIFY(QFile::remove(path));
            writeAll(path, bytes);
            break;
        case Change::Damaged:
            writeAll(path, damage.apply(bytes));
            break;
        case Change::OlderCopy:
        case Change::Made:
            writeAll(path, older);
            break;
        case Change::Deleted:
            QVERIFY(QFile::remove(path));
            break;
        case Change::Directory:
            QVERIFY(QFile::remove(path) && QDir().mkdir(path));
            break;
        }
        QCOMPARE(DiskState::of(path) == seen, same);
        QCOMPARE(DiskState::ofBytes(bytes) == seen, !missingBefore);
    }

    // A kept version damaged on disk is refused as the store itself would be, and gives no entries.
    void damagedVersionRefused_data() { addStoreDamageRows(); }
    void damagedVersionRefused() {
        QFETCH(StoreDamage, damage);
        TestRunDirectory dir;
        const SecretBytes key = randomEntryKey();
        QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(1)), StoreError::None);
        QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(2)), StoreError::None);
        const QList<StoreVersions::Version> versions = StoreVersions::versionsOf("bob");
        QCOMPARE(versions.size(), 1);
        writeAll(versions[0].path, damage.apply(readAll(versions[0].path)));
        EntryList entries;
        QCOMPARE(StoreVersions::loadVersion(versions[0], "bob", key, entries), damage.error);
        QVERIFY(entries.isEmpty());
    }

    // A file's state from its path and from its bytes agree whatever its size (its content is digested in
    // pieces, the bytes' on several cores), and one byte changed anywhere, in the first piece or the last, tells.
    void stateOfBytesAsOfFile_data() {
        QTest::addColumn<qsizetype>("size");
        constexpr qsizetype piece = qsizetype(1) << 20;
        for (const qsizetype size : {qsizetype(0), qsizetype(1), piece - 1, piece, piece + 1, 5 * piece + 7})
            QTest::addRow("%lld bytes", qlonglong(size)) << size;
    }
    void stateOfBytesAsOfFile() {
        QFETCH(qsizetype, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"file"_s);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 4093);
        writeAll(path, bytes);
        const DiskState state = DiskState::of(path);
        QVERIFY(!state.isMissing());
        QVERIFY(DiskState::ofBytes(bytes) == state);
        QVERIFY(!(DiskState::ofBytes(bytes + 'x') == state));
        for (const qsizetype at : {qsizetype(0), size - 1}) {
            if (at < 0 || at >= size)
                continue;
            QByteArray altered = bytes;
            altered[at] = char(altered[at] ^ 1);
            QVERIFY(!(DiskState::ofBytes(altered) == state));
            writeAll(path, altered);
            QVERIFY(!(DiskState::of(path) == state));
        }
    }

    // Each save keeps the store it replaces; the newest twenty stay, newest first, each still sealed as it
    // was and readable only by its owner.
    void savesKeepTheReplacedStores() {
        TestRunDirectory dir;
        const SecretBytes key = randomEntryKey();
        constexpr int saves = StoreVersions::kKeptPerAccount + 5;
        for (int i = 0; i < saves; ++i)
            QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(i)), StoreError::None);
        const QList<StoreVersions::Version> versions = StoreVersions::versionsOf("bob");
        QCOMPARE(versions.size(), StoreVersions::kKeptPerAccount);
        const QFileInfo folder(BackupFolder::path());
        QCOMPARE(folder.permissions() & 0x0077, QFileDevice::Permissions());
        for (int v = 0; v < versions.size(); ++v) {
            // The first save found no store, so the save i replaced the table of save i - 1.
            EntryList entries;
            QCOMPARE(StoreVersions::loadVersion(versions[v], "bob", key, entries), StoreError::None);
            QCOMPARE(entries, tableOf(saves - 2 - v));
            QCOMPARE(QFileInfo(versions[v].path).permissions() & 0x0077, QFileDevice::Permissions());
            if (v > 0)
                QVERIFY(versions[v].madeAt < versions[v - 1].madeAt);
        }
        QVERIFY(versions.last().madeAt.secsTo(QDateTime::currentDateTimeUtc()) < 3600);
    }

    // Each save names the file it replaced in its header, so the newest state a store and a copy of it share is
    // found: one of the two when the other was saved over it, else a kept version, however many saves each side
    // made since; none once the versions between are gone.
    void commonAncestor_data() {
        QTest::addColumn<Apart>("apart");
        QTest::addColumn<Ancestor>("ancestor");
        QTest::newRow("the copy saved over the store") << Apart::CopyOverStore << Ancestor::Store;
        QTest::newRow("the store saved over the copy") << Apart::StoreOverCopy << Ancestor::Copy;
        QTest::newRow("both saved over a kept version") << Apart::BothFromAVersion << Ancestor::Version;
        QTest::newRow("two saves on each side") << Apart::SeveralSavesEach << Ancestor::Version;
        QTest::newRow("the versions gone") << Apart::VersionsGone << Ancestor::None;
    }
    void commonAncestor() {
        QFETCH(Apart, apart);
        QFETCH(Ancestor, ancestor);
        TestRunDirectory dir;
        const SecretBytes key = randomEntryKey();
        const QString store = EntryStoreFile::path("bob");
        const QString copy = dir.filePath(u"bobdata.sync-conflict-20270104-111329-JZ2WTEU.edb"_s);
        int n = 0;
        bool saved = true;
        const auto save = [&] {
            saved = EntryStore::saveEntries("bob", key, tableOf(n++)) == StoreError::None && saved;
            return readAll(store);
        };
        // A new file at the name, as a sync engine puts one: the kept versions share the old one's bytes.
        const auto put = [](const QString& path, const QByteArray& bytes) {
            QFile::remove(path);
            writeAll(path, bytes);
        };
        const QByteArray common = save();
        QByteArray theirs;
        switch (apart) {
        case Apart::CopyOverStore:
            theirs = save();
            put(store, common);
            break;
        case Apart::StoreOverCopy:
            theirs = common;
            save();
            break;
        case Apart::BothFromAVersion:
        case Apart::VersionsGone:
            theirs = save();
            put(store, common);
            save();
            break;
        case Apart::SeveralSavesEach:
            save();
            theirs = save();
            put(store, common);
            save();
            save();
            break;
        }
        QVERIFY(saved);
        put(copy, theirs);
        if (apart == Apart::VersionsGone)
            QVERIFY(QDir(BackupFolder::path()).removeRecursively());
        const QString found = StoreVersions::commonAncestor("bob", store, copy);
        switch (ancestor) {
        case Ancestor::Store:
            QCOMPARE(found, store);
            break;
        case Ancestor::Copy:
            QCOMPARE(found, copy);
            break;
        case Ancestor::Version:
            QVERIFY2(found.startsWith(BackupFolder::path()), qPrintable(found));
            QCOMPARE(readAll(found), common);
            break;
        case Ancestor::None:
            QCOMPARE(found, QString());
            break;
        }
        // Either way round.
        const QString back = StoreVersions::commonAncestor("bob", copy, store);
        QCOMPARE(back.isEmpty(), found.isEmpty());
        if (!found.isEmpty())
            QCOMPARE(readAll(back), readAll(found));
    }

    // Another account's versions are neither listed nor pruned, even when its name begins with this one's
    // and its file names with this one's version names.
    void accountsKeepTheirOwn() {
        TestRunDirectory dir;
        const SecretBytes key = randomEntryKey();
        const QList<QByteArray> accounts{"bob", "bobdata-1", cp(u"张三")};
        for (const QByteArray& account : accounts)
            for (int i = 0; i < 3; ++i)
                QCOMPARE(EntryStore::saveEntries(account, key, tableOf(i)), StoreError::None);
        for (int i = 3; i < StoreVersions::kKeptPerAccount + 4; ++i)
            QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(i)), StoreError::None);
        QCOMPARE(StoreVersions::versionsOf("bob").size(), StoreVersions::kKeptPerAccount);
        QCOMPARE(StoreVersions::versionsOf("bobdata-1").size(), 2);
        QCOMPARE(StoreVersions::versionsOf(cp(u"张三")).size(), 2);
        EntryList entries;
        QCOMPARE(StoreVersions::loadVersion(StoreVersions::versionsOf("bobdata-1").first(), "bobdata-1", key, entries),
                 StoreError::None);
        QCOMPARE(entries, tableOf(1));
    }

    // A version's time only moves forward, so the newest is always the last one kept, whatever the clock.
    void versionsOrderedAgainstTheClock() {
        TestRunDirectory dir;
        const SecretBytes key = randomEntryKey();
        QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(0)), StoreError::None);
        const QDateTime noon(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        for (const QDateTime& at : {noon, noon.addSecs(-3600), noon}) {
            StoreVersions::KeptVersion kept("bob", at);
            QCOMPARE(kept.status(), StoreError::None);
            kept.commit();
        }
        const QList<StoreVersions::Version> versions = StoreVersions::versionsOf("bob");
        QCOMPARE(versions.size(), 3);
        QCOMPARE(versions[2].madeAt, noon);
        QCOMPARE(versions[1].madeAt, noon.addMSecs(1));
        QCOMPARE(versions[0].madeAt, noon.addMSecs(2));
        QVERIFY(versions[0].path.endsWith(u"bobdata-20260301-120000-002.edb"_s));
    }

    // A save whose copy cannot be kept safely writes nothing: not through a link planted in the folder's
    // place, not over a file there.
    void folderThatIsNotAFolder_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("link to another folder") << u"link"_s;
        QTest::newRow("dangling link") << u"dangling"_s;
        QTest::newRow("a file") << u"file"_s;
    }
    void folderThatIsNotAFolder() {
        QFETCH(QString, obstacle);
        TestRunDirectory dir;
        QTemporaryDir elsewhere;
        const SecretBytes key = randomEntryKey();
        const QString path = EntryStoreFile::path("bob");
        QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(1)), StoreError::None);
        QVERIFY(QDir(BackupFolder::path()).removeRecursively());
        const QByteArray before = readAll(path);
        if (obstacle == u"link"_s)
            QVERIFY(QFile::link(elsewhere.path(), BackupFolder::path()));
        else if (obstacle == u"dangling"_s)
            QVERIFY(QFile::link(elsewhere.filePath(u"gone"_s), BackupFolder::path()));
        else
            writeAll(BackupFolder::path(), "not a folder");

        QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(2)), StoreError::NotAFile);
        QCOMPARE(readAll(path), before);
        QVERIFY(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(!QFileInfo::exists(elsewhere.filePath(u"gone"_s)));
        QVERIFY(StoreVersions::versionsOf("bob").isEmpty());
    }

    // Versions sealed before a change of key open with the key of their time, which only that time's login
    // password gives back; once no version needs it, the kept key goes too.
    void versionsOpenWithTheKeyOfTheirTime() {
        TestRunDirectory dir;
        const SecretBytes firstKey = randomEntryKey(), secondKey = randomEntryKey();
        const SecretBytes firstPassword(QByteArrayView("first-pw"));
        QCOMPARE(EntryStore::saveEntries("bob", firstKey, tableOf(1)), StoreError::None);
        QCOMPARE(EntryStore::saveEntries("bob", firstKey, tableOf(2)), StoreError::None);
        // The change of key: the old one kept under the old password, the store sealed again under the new.
        QCOMPARE(RetiredKeys::retire("bob", firstPassword, firstKey), StoreError::None);
        QVERIFY(QFile::remove(EntryStoreFile::path("bob")));
        QCOMPARE(EntryStore::saveEntries("bob", secondKey, tableOf(2)), StoreError::None);
        QCOMPARE(EntryStore::saveEntries("bob", secondKey, tableOf(3)), StoreError::None);

        const QList<StoreVersions::Version> versions = StoreVersions::versionsOf("bob");
        QCOMPARE(versions.size(), 2);
        EntryList entries;
        QCOMPARE(StoreVersions::loadVersion(versions[0], "bob", secondKey, entries), StoreError::None);
        QCOMPARE(entries, tableOf(2));
        QCOMPARE(StoreVersions::loadVersion(versions[1], "bob", secondKey, entries),
                 StoreError::WrongPasswordOrDamaged);
        QVERIFY(RetiredKeys::keysOpenedBy("bob", SecretBytes(QByteArrayView("wrong"))).isEmpty());
        QVERIFY(RetiredKeys::keysOpenedBy("alice", firstPassword).isEmpty());
        const QList<SecretBytes> keys = RetiredKeys::keysOpenedBy("bob", firstPassword);
        QCOMPARE(keys.size(), 1);
        QVERIFY(keys[0] == firstKey);
        QCOMPARE(StoreVersions::loadVersion(versions[1], "bob", keys[0], entries), StoreError::None);
        QCOMPARE(entries, tableOf(1));

        for (int i = 4; i < StoreVersions::kKeptPerAccount + 5; ++i)
            QCOMPARE(EntryStore::saveEntries("bob", secondKey, tableOf(i)), StoreError::None);
        QVERIFY(RetiredKeys::keysOpenedBy("bob", firstPassword).isEmpty());
    }

    // What a writer killed while keeping a copy left goes at the next start, the versions stay; through a link
    // in the folder's place nothing is removed.
    void leftoversGoAtStart_data() {
        QTest::addColumn<bool>("linked");
        QTest::newRow("the folder") << false;
        QTest::newRow("a link in its place") << true;
    }
    void leftoversGoAtStart() {
        QFETCH(bool, linked);
        TestRunDirectory dir;
        QTemporaryDir elsewhere;
        const SecretBytes key = randomEntryKey();
        QString folder = BackupFolder::path();
        if (linked) {
            QVERIFY(QFile::link(elsewhere.path(), folder));
            folder = elsewhere.path();
        } else {
            QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(1)), StoreError::None);
            QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(2)), StoreError::None);
        }
        const QString leftover =
            QDir(folder).filePath(u"bobdata-20260301-120000-000.edb"_s) + AtomicFile::temporarySuffix();
        writeAll(leftover, "cut short");

        BackupFolder::removeLeftovers();

        QCOMPARE(QFileInfo::exists(leftover), linked);
        QCOMPARE(StoreVersions::versionsOf("bob").size(), linked ? 0 : 1);
    }

    // A save that fails after its copy was made leaves no copy and no folder behind.
    void failedSaveKeepsNoVersion() {
        TestRunDirectory dir;
        const SecretBytes key = randomEntryKey();
        QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(1)), StoreError::None);
        QVERIFY(QDir(BackupFolder::path()).removeRecursively());
        QCOMPARE(EntryStore::saveEntries("bob", randomEntryKey(), tableOf(2)), StoreError::WrongPasswordOrDamaged);
        QVERIFY(!QFileInfo::exists(BackupFolder::path()));
        QCOMPARE(EntryStore::saveEntries("bob", key, tableOf(2)), StoreError::None);
        QCOMPARE(EntryStore::saveEntries("bob", randomEntryKey(), tableOf(3)), StoreError::WrongPasswordOrDamaged);
        QCOMPARE(StoreVersions::versionsOf("bob").size(), 1);
    }

private:
    CheapKdfCost m_cost;
};

QTEST_GUILESS_MAIN(TestStoreVersions)
#include "TestStoreVersions.moc"
