/*
 * Checks the per-user entry store through real files: where it lies, how entries survive saving
 * and loading, and which keys open it. Each test sets up its own run directory first, because the
 * store's path is derived from it, then creates a store, saves and loads with one random key.
 * Failure cases compare the file's bytes before and after, so a refused operation that still
 * touched the file shows up. Loads often start from a list holding a stale entry, which proves
 * that loading replaces the list and does not append to it.
 */
#include "TestSupport.h"
#include "UnwritableFolder.h"

#include "BuildSettings.h"
#include "platform/Codepage.h"
#include "platform/RecordStore.h"
#include "table/EntryStore.h"

#include <QtTest>

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

SecretBytes randomKey() {
    SecretBytes key(32);
    randombytes_buf(key.data(), key.size());
    return key;
}

// An unreadable file gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Entries that must come back byte for byte: one with all cells filled, one with four-byte
// characters, one wholly empty, and one with leading and trailing spaces. Each text fits its
// field's width, so nothing here is cut; the cutting has its own test.
EntryList sampleEntries() {
    return {
        entryFrom({cp(u"邮箱"), "bob@example.com", "p@ss word", "13800000000", "bob@example.com", "110101199001011234",
                   cp(u"张三"), "https://mail.example.com"}),
        entryFrom({cp(u"游戏😀"), cp(u"玩家𠀀"), cp(u"密码€"), "", "", "", "", ""}),
        entryFrom({"", "", "", "", "", "", "", ""}),
        entryFrom({"1bank", "a--b", " lead", "trail ", "", "", "", "www.example.com"}),
    };
}

} // namespace

class TestEntryStore : public QObject {
    Q_OBJECT
private slots:
    void pathAndFields() {
        TestRunDirectory dir;
        // The user name goes in as code page bytes and has to come out as Unicode in the file
        // name.
        QCOMPARE(EntryStore::entryStorePath(cp(u"张三")), dir.filePath(u"张三data.edb"_s));
        const QList<FieldDefinition> defs = EntryStore::fieldDefinitions();
        QCOMPARE(defs.size(), 8);
        const QList<int> widths{30, 20, 30, 100, 100, 100, 100, 100};
        for (int k = 0; k < 8; ++k) {
            QCOMPARE(defs[k].width, widths[k]);
            QCOMPARE(defs[k].type, 10);
        }
        QCOMPARE(defs[0].name, cp(u"账号类别"));
        QCOMPARE(defs[7].name, cp(u"网址"));
    }

    void roundTripKeepsOrderAndBytes() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        const EntryList saved = sampleEntries();
        QCOMPARE(EntryStore::saveEntries("bob", key, saved), StoreError::None);
        // Loading has to remove this entry; if it appended, the comparison below would see five
        // entries instead of four.
        EntryList all{entryFrom({"stale"})};
        QCOMPARE(EntryStore::loadEntries("bob", key, all), StoreError::None);
        QCOMPARE(all, saved);
        // field k is store field k + 1, read by number
        RecordStore store;
        QVERIFY(store.openStore(EntryStore::entryStorePath("bob"), EntryStore::entryStorePassword("bob", key)));
        // The store counts fields from 1 and the entry from 0, so field 7 is index 6. No record is
        // chosen after opening, so the values come from the first one.
        QCOMPARE(store.readField(7), saved[0][6]);
        QCOMPARE(store.readField(cp(u"网址")), saved[0][7]);
        store.closeStore();
    }

    // Widths count code page bytes, not characters, and a cut never leaves half a character. Each
    // row gives the field's index, the text saved and the text expected back.
    void longTextsCutToWidth_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("stored");
        const QByteArray chinese15 = cp(u"一二三四五六七八九十一二三四五");
        QTest::newRow("40 Latin passwords to 30") << 2 << QByteArray(40, 'x') << QByteArray(30, 'x');
        // Fifteen characters of two bytes make 30; the width of 20 keeps ten of them.
        QTest::newRow("15 Chinese accounts to 10") << 1 << chinese15 << cp(u"一二三四五六七八九十");
        // One Latin byte and nine Chinese characters fill 19 of 20 bytes. The tenth would need
        // two, so the last byte stays unused.
        QTest::newRow("odd width stops before a character")
            << 1 << ("a" + chinese15) << ("a" + cp(u"一二三四五六七八九"));
        // Eight characters of four bytes make 32. Within 30 only seven fit, which is 28 bytes.
        QTest::newRow("four-byte characters are not split") << 0 << cp(u"😀😀😀😀😀😀😀😀") << cp(u"😀😀😀😀😀😀😀");
        QTest::newRow("exactly the width") << 7 << QByteArray(100, 'w') << QByteArray(100, 'w');
    }
    void longTextsCutToWidth() {
        QFETCH(int, field);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, stored);
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        Entry e;
        e[size_t(field)] = text;
        QCOMPARE(EntryStore::saveEntries("bob", key, {e}), StoreError::None);
        EntryList loaded;
        QCOMPARE(EntryStore::loadEntries("bob", key, loaded), StoreError::None);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded[0][size_t(field)], stored);
    }

    void emptySaveLeavesEmptyStore() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        QCOMPARE(EntryStore::saveEntries("bob", key, sampleEntries()), StoreError::None);
        // An empty list is a real save that removes the four entries, not a call with nothing to
        // do.
        QCOMPARE(EntryStore::saveEntries("bob", key, {}), StoreError::None);
        EntryList loaded{entryFrom({"stale"})};
        QCOMPARE(EntryStore::loadEntries("bob", key, loaded), StoreError::None);
        QVERIFY(loaded.isEmpty());
    }

    void createTwiceKeepsFirst() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        QCOMPARE(EntryStore::saveEntries("bob", key, sampleEntries()), StoreError::None);
        const QByteArray before = fileBytes(EntryStore::entryStorePath("bob"));
        // Creating over an existing store reports success although the key differs, so the result
        // alone does not tell that the store opens with the given key. The unchanged bytes show
        // that the first store was kept.
        QVERIFY(EntryStore::createEntryStore("bob", randomKey()));
        QCOMPARE(fileBytes(EntryStore::entryStorePath("bob")), before);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files) == QStringList{u"bobdata.edb"_s});
    }

    // A store that does not exist counts as an empty one: no error, and the caller's list is
    // cleared.
    void missingStoreLoadsNothing() {
        TestRunDirectory dir;
        EntryList loaded{entryFrom({"stale"})};
        QCOMPARE(EntryStore::loadEntries("bob", randomKey(), loaded), StoreError::None);
        QVERIFY(loaded.isEmpty());
    }

    // The store opens with the entry key only: name and suffix alone, another key or another suffix fail,
    // and a failed read or save leaves the file as it was.
    void opensOnlyWithItsKey_data() {
        QTest::addColumn<QByteArray>("password");
        const QByteArray nameAndSuffix = QByteArray("bob") + BuildSettings::entryStorePasswordSuffix;
        QTest::newRow("name and suffix alone") << nameAndSuffix;
        QTest::newRow("name alone") << QByteArray("bob");
        QTest::newRow("empty") << QByteArray();
        // "KEY" is only a marker. The test replaces it by a password that ends in the right entry
        // key but has another suffix before it, which cannot be built here because the key is made
        // anew for each row.
        QTest::newRow("another suffix") << QByteArray("KEY");
    }
    void opensOnlyWithItsKey() {
        QFETCH(QByteArray, password);
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        QCOMPARE(EntryStore::saveEntries("bob", key, sampleEntries()), StoreError::None);
        const QString path = EntryStore::entryStorePath("bob");
        const QByteArray before = fileBytes(path);

        const SecretBytes tried = password == "KEY" ? SecretBytes(QByteArrayView("bobsuffix")).concatenated(key.view())
                                                    : SecretBytes(QByteArrayView(password));
        RecordStore store;
        QVERIFY(!store.openStore(path, tried));
        QCOMPARE(store.lastError(), StoreError::WrongPasswordOrDamaged);
        // The same file and the same object open with the right password, so the failure above
        // came from the password and a failed open does not spoil the object.
        QVERIFY(store.openStore(path, EntryStore::entryStorePassword("bob", key)));
        store.closeStore();

        const SecretBytes otherKey = randomKey();
        EntryList loaded;
        QCOMPARE(EntryStore::loadEntries("bob", otherKey, loaded), StoreError::WrongPasswordOrDamaged);
        QVERIFY(loaded.isEmpty());
        // Saving an empty list needs none of the old content, yet it must still fail with another
        // key; otherwise a wrong key could wipe the store.
        QCOMPARE(EntryStore::saveEntries("bob", otherKey, {}), StoreError::WrongPasswordOrDamaged);
        QCOMPARE(fileBytes(path), before);
    }

    void saveThatCannotBeWrittenKeepsOldFile() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        QCOMPARE(EntryStore::saveEntries("bob", key, sampleEntries()), StoreError::None);
        const QByteArray before = fileBytes(EntryStore::entryStorePath("bob"));
        {
            // The inner block ends the lock before the checks below and before the run directory
            // is removed. A skip leaves through the destructor as well.
            UnwritableFolder locked(dir.path());
            if (!locked.active())
                QSKIP("cannot make a folder unwritable here");
            // Only the folder is locked, not the store file, so the error shows that a save needs
            // a new file beside the old one and does not write in place.
            QCOMPARE(EntryStore::saveEntries("bob", key, {}), StoreError::Io);
            QVERIFY(!EntryStore::createEntryStore("alice", key));
        }
        QCOMPARE(fileBytes(EntryStore::entryStorePath("bob")), before);
        EntryList loaded;
        QCOMPARE(EntryStore::loadEntries("bob", key, loaded), StoreError::None);
        QCOMPARE(loaded, sampleEntries());
        QVERIFY(!QFileInfo::exists(EntryStore::entryStorePath("alice")));
    }

    void saveRemakesAMissingStore() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        // No store was created before: saving makes it, with the key given here.
        QCOMPARE(EntryStore::saveEntries("bob", key, sampleEntries()), StoreError::None);
        EntryList loaded;
        QCOMPARE(EntryStore::loadEntries("bob", key, loaded), StoreError::None);
        QCOMPARE(loaded, sampleEntries());
    }
};

QTEST_GUILESS_MAIN(TestEntryStore)
#include "TestEntryStore.moc"
