/*
 * Checks the store that keeps a user's entries on disk: saving and loading them as lists or as a
 * table, opening older field layouts, and refusing wrong keys and damaged or unwritable files. A
 * test first makes its own TestRunDirectory, in which EntryStoreFile::path then falls, and usually
 * goes on with a random key, createEntryStore, a save and a load compared with what went in. Where
 * layout or password matters, a test goes beneath EntryStore and opens the same file with
 * RecordStore. File bytes taken before and after show that a refused save wrote nothing.
 */
#include "StoreDamage.h"
#include "TestSupport.h"
#include "UnwritableFolder.h"

#include "BuildSettings.h"
#include "entries/CategorySort.h"
#include "entries/EntryTable.h"
#include "entries/TableSnapshot.h"
#include "exchange/CsvExchange.h"
#include "notebook/EntryStore.h"
#include "notebook/StoreVersions.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/RecordStore.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The files in the folder but the lock file that a save takes.
QStringList storeFilesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files);
    // Nothing happens here when no lock file exists, so callers get the same list whether or not a
    // save has run in the folder.
    names.removeAll(u"DL.edb.lock"_s);
    return names;
}

// A file that cannot be opened gives the same empty array as an empty file. Two missing files
// therefore compare equal, and a test that cares whether the file exists has to ask separately.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Four rows picked for what a store could spoil: characters outside the basic plane, a row with no
// text at all, a category starting with a digit, "--" inside a text, and spaces at either end.
// Each row gives eight texts, so notes, row identity and group stay empty.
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

// The slots share no state, since each makes its own folder and key, so they can run singly or in
// another order. A slot ending in _data fills the table from which the slot of the same name runs
// once per row.
class TestEntryStore : public QObject {
    Q_OBJECT
private slots:
    void pathAndFields() {
        // Has to exist before a path is asked for, because the store's path is expected inside
        // this folder.
        TestRunDirectory dir;
        QCOMPARE(EntryStoreFile::path(cp(u"张三")), dir.filePath(u"张三data.edb"_s));
        const QList<FieldDefinition> defs = EntryStore::fieldDefinitions();
        QCOMPARE(defs.size(), 11);
        // Widths in bytes, in store order: seven texts of 256, the address 1024, notes 8192, row
        // identity 16 and group 512. Stores already on disk carry their own widths, so a change
        // here makes today's layout one more earlier layout to open.
        const QList<int> widths{256, 256, 256, 256, 256, 256, 256, 1024, 8192, 16, 512};
        for (int k = 0; k < 11; ++k) {
            QCOMPARE(defs[k].width, widths[k]);
            QCOMPARE(defs[k].type, 10);
        }
        // The names are code page bytes, and readField also finds a field by such a name, so
        // renaming a field would break reads that go by name.
        QCOMPARE(defs[0].name, cp(u"账号类别"));
        QCOMPARE(defs[7].name, cp(u"网址"));
        QCOMPARE(defs[8].name, cp(u"备注"));
        QCOMPARE(defs[9].name, cp(u"行标识"));
        QCOMPARE(defs[10].name, cp(u"分组"));
    }

    // The list handed to the load already holds a row, which shows that loadEntries replaces the
    // list's contents and does not add to them. The comparison covers order, the empty row and the
    // empty identities, so the list form stores identities as given and makes none up.
    void roundTripKeepsOrderAndBytes() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        const EntryList saved = sampleEntries();
        QCOMPARE(EntryStore::saveEntries("bob", key, saved), StoreError::None);
        EntryList all{entryFrom({"stale"})};
        QCOMPARE(EntryStore::loadEntries("bob", key, all), StoreError::None);
        QCOMPARE(all, saved);
        // field k is store field k + 1, read by number
        RecordStore store;
        // A store just opened stands at its first record, which is why both reads below are
        // compared with saved[0]. By the rule above, entry field 6 is read as number 7.
        QVERIFY(store.openStore(EntryStoreFile::path("bob"), EntryStoreFile::password("bob", key)));
        QCOMPARE(store.readField(7), saved[0][Field::IdName]);
        QCOMPARE(store.readField(cp(u"网址")), saved[0][Field::Address]);
        (void)store.closeStore();
    }

    void longTextsKeptToTheWidth_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("stored");
        // Eight characters repeated 16 times make 128, at two bytes each in the code page: 256
        // bytes, exactly the width of an account field.
        const QByteArray chinese128 = cp(u"一二三四五六七八"_s.repeated(16));
        QTest::newRow("a 40-character password whole") << 2 << QByteArray(40, 'x') << QByteArray(40, 'x');
        QTest::newRow("15 Chinese characters of an account whole")
            << 1 << cp(u"一二三四五六七八九十一二三四五") << cp(u"一二三四五六七八九十一二三四五");
        QTest::newRow("a password of exactly the width") << 2 << QByteArray(256, 'p') << QByteArray(256, 'p');
        QTest::newRow("a long web address") << 7 << QByteArray(1024, 'w') << QByteArray(1024, 'w');
        // Past the width the store keeps whole characters only; the windows ask the user before it comes to that.
        QTest::newRow("odd width stops before a character") << 1 << ("a" + chinese128) << ("a" + chinese128.chopped(2));
        // 65 characters of four bytes are 260 bytes; the 256 that fit hold 64 of them.
        QTest::newRow("four-byte characters are not split") << 0 << cp(u"😀"_s.repeated(65)) << cp(u"😀"_s.repeated(64));
    }
    // Fills a single field of a single entry and compares what comes back with the stored column.
    // The save reports no error even when it had to cut the text, so a caller who wants the user
    // to know must check the length beforehand.
    void longTextsKeptToTheWidth() {
        QFETCH(int, field);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, stored);
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        Entry e;
        e[Fields::at(std::size_t(field))] = text;
        QCOMPARE(EntryStore::saveEntries("bob", key, {e}), StoreError::None);
        EntryList loaded;
        QCOMPARE(EntryStore::loadEntries("bob", key, loaded), StoreError::None);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded[0][Fields::at(std::size_t(field))], stored);
    }

    // Stores saved by earlier versions: eight fields, first 20 to 100 bytes wide, then 256 (the address
    // 1024), without notes or row identities. Read as they are, every row given an identity of its own; the
    // next save writes the ten-field layout, keeps the old store as a version that still opens, and a read
    // after it gives the same identities back.
    void earlierLayoutsOpenAndAreWrittenInTheNewOne_data() {
        // The length of each list is also the number of fields the old store gets: 8, 8 and 10.
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("narrow fields") << QList<int>{30, 20, 30, 100, 100, 100, 100, 100};
        QTest::newRow("wide fields") << QList<int>{256, 256, 256, 256, 256, 256, 256, 1024};
        QTest::newRow("notes and row identities, no group")
            << QList<int>{256, 256, 256, 256, 256, 256, 256, 1024, 8192, 16};
    }
    void earlierLayoutsOpenAndAreWrittenInTheNewOne() {
        QFETCH(QList<int>, widths);
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        const QString path = EntryStoreFile::path("bob");
        // Taking the first fields of today's layout works only while new fields are added at the
        // end. A field inserted further up would turn these into layouts that no earlier store
        // had.
        const QList<FieldDefinition> old = EntryStore::fieldDefinitions().first(widths.size());
        QList<FieldDefinition> oldFields;
        for (int k = 0; k < widths.size(); ++k)
            oldFields.append({old[k].name, 10, widths[k]});
        // The 30 bytes of the password fill the narrow layout's password field to the last byte,
        // so nothing is cut and the rows can be compared whole.
        EntryList kept{
            entryFrom({cp(u"邮箱"), "bob", QByteArray(30, 'o'), "", "", "", cp(u"张三"), "example.com"}),
            entryFrom({cp(u"银行"), "bob"}),
        };
        // The row identity has index 9, so only the ten-field layout passes this test. The
        // eight-field rows stay without notes and identity, and the comparison after the load then
        // proves that loadEntries invents neither.
        if (widths.size() > int(Fields::index(Field::RowId))) {
            kept[0][Field::Notes] = cp(u"第一行\n第二行");
            kept[0][Field::RowId] = QByteArray(RowIdBytes, '\1');
            kept[1][Field::RowId] = QByteArray(RowIdBytes, '\2');
        }
        {
            RecordStore store;
            QVERIFY(store.createStore(path, oldFields));
            // A store just created opens with the empty password. EntryStore will open it with the
            // password made from name and key, so that one is set before the store is closed.
            QVERIFY(store.openStore(path, SecretBytes()));
            QVERIFY(store.setStorePassword(EntryStoreFile::password("bob", key), KdfCost::minimal()));
            // A record takes as many values as the store has fields, so the eleven texts of an
            // entry are cut to the old count.
            for (const Entry& e : kept)
                QVERIFY(store.appendRecord(QList<QByteArray>(e.begin(), e.begin() + widths.size())));
            QVERIFY(store.closeStore(path));
        }
        // Taken before anything reads the store, to be compared after the save with the version
        // that was kept.
        const QByteArray oldBytes = fileBytes(path);
        EntryList loaded;
        QCOMPARE(EntryStore::loadEntries("bob", key, loaded), StoreError::None);
        QCOMPARE(loaded, kept);

        // Unlike the list form, the table gives an identity to each row that came without one.
        // Those are new on each read, so the rows are compared without them.
        EntryTable table;
        QCOMPARE(EntryStore::loadIntoTable("bob", key, table), StoreError::None);
        QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(kept));
        QCOMPARE(table.rowId(1).size(), RowIdBytes);
        QCOMPARE(table.rowId(2).size(), RowIdBytes);
        QVERIFY(table.rowId(1) != table.rowId(2));
        // Column 3 is the account, whose narrow field took 20 bytes. The 200 bytes survive the
        // save only if it writes the new width.
        table.setCellText(1, 3, QByteArray(200, 'a')); // wider than the narrow layout held
        table.setNotes(2, cp(u"第一行\n第二行"));
        // Copied with the identities the table has just given, so the comparison after the save
        // proves that these were written and read back, not made anew.
        const EntryList rows = table.entries();
        QCOMPARE(EntryStore::saveTable("bob", key, table), StoreError::None);

        QCOMPARE(EntryStore::loadEntries("bob", key, loaded), StoreError::None);
        QCOMPARE(loaded, rows);
        RecordStore store;
        QVERIFY(store.openStore(path, EntryStoreFile::password("bob", key)));
        QCOMPARE(store.fields().size(), 11);
        // Field 2 is the password, 30 bytes wide in the narrow layout and 256 after the save.
        QCOMPARE(store.fields()[2].width, 256);
        (void)store.closeStore();

        // The store the save replaced is kept byte for byte and still opens, in its own layout.
        const QList<StoreVersions::Version> versions = StoreVersions::versionsOf("bob");
        // One version means that the loads before the save made none.
        QCOMPARE(versions.size(), 1);
        QCOMPARE(fileBytes(versions.first().path), oldBytes);
        EntryList version;
        QCOMPARE(StoreVersions::loadVersion(versions.first(), "bob", key, version), StoreError::None);
        QCOMPARE(version, kept);

        // Another key opens nothing and rewrites nothing.
        const QByteArray before = fileBytes(path);
        // An empty list would remove both rows if the save went through, so unchanged bytes are a
        // strong sign that the key is checked before writing.
        QCOMPARE(EntryStore::saveEntries("bob", randomKey(), {}), StoreError::WrongPasswordOrDamaged);
        QCOMPARE(fileBytes(path), before);
    }

    // A read into an empty table takes the rows as the file holds them as a merge's base (identities only
    // where the file kept them, however many rows) and the state of the very bytes it read.
    void readTakesBaseAndState_data() {
        QTest::addColumn<bool>("identities");
        QTest::addColumn<int>("rows");
        QTest::newRow("ten fields") << true << 3;
        QTest::newRow("ten fields, rows for several cores") << true << 40000;
        QTest::newRow("eight fields") << false << 3;
        QTest::newRow("eight fields, rows for several cores") << false << 40000;
    }
    void readTakesBaseAndState() {
        QFETCH(bool, identities);
        QFETCH(int, rows);
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        const QString path = EntryStoreFile::path("bob");
        EntryList entries;
        for (int i = 0; i < rows; ++i) {
            // The category repeats after seven rows, but the account differs in each, so rows
            // without identities can still be told apart by their cells.
            Entry e = entryFrom({"c" + QByteArray::number(i % 7), "user" + QByteArray::number(i), "pw"});
            // The row's number padded with zeros to the length of an identity, which makes it
            // unique and of the right size.
            if (identities)
                e[Field::RowId] = QByteArray::number(i).rightJustified(RowIdBytes, '0');
            entries.append(e);
        }
        if (identities) {
            QVERIFY(EntryStore::createEntryStore("bob", key));
            QCOMPARE(EntryStore::saveEntries("bob", key, entries), StoreError::None);
        } else {
            RecordStore store;
            QVERIFY(store.createStore(path, EntryStore::fieldDefinitions().first(8)));
            QVERIFY(store.openStore(path, SecretBytes()));
            QVERIFY(store.setStorePassword(EntryStoreFile::password("bob", key), KdfCost::minimal()));
            for (const Entry& e : entries)
                QVERIFY(store.appendRecord(QList<QByteArray>(e.begin(), e.begin() + 8)));
            QVERIFY(store.closeStore(path));
        }
        EntryList stored;
        QCOMPARE(EntryStore::loadEntries("bob", key, stored), StoreError::None);
        QCOMPARE(stored, entries);

        EntryTable table;
        StoreMerge::Base base;
        DiskState state;
        // Base and state are optional results, and the last load of this test passes null for the
        // base. Nothing writes between this read and the next line, so the state must equal that
        // of the file.
        QCOMPARE(EntryStore::loadIntoTable("bob", key, table, &base, &state), StoreError::None);
        QVERIFY(state == DiskState::of(path));
        QCOMPARE(base.rowCount(), rows);
        QCOMPARE(base.hasIdentities(), identities);
        // Merged against the file with one row changed there, the base read acts as the file's own rows.
        const StoreMerge::Rows ours = StoreMerge::rowsOf(stored);
        StoreMerge::Rows theirs = ours;
        // Changes one row in the middle: index 1 of 3, or index 20000 of 40000.
        theirs[rows / 2].cells[2] += "-new";
        const StoreMerge::Result got = StoreMerge::merge(base, ours, theirs);
        // The yardstick is a base built from the very rows the file gave. If the base filled in by
        // the load lost or altered a row, the mode or one of the counts below would differ.
        const StoreMerge::Result expected = StoreMerge::merge(StoreMerge::Base::of(ours), ours, theirs);
        QCOMPARE(got.mode, expected.mode);
        QCOMPARE(got.items.size(), expected.items.size());
        QCOMPARE(got.conflicts.size(), expected.conflicts.size());
        QCOMPARE(got.changedFromTheirs, expected.changedFromTheirs);
        QCOMPARE(got.addedFromTheirs, expected.addedFromTheirs);
        QCOMPARE(got.deletedByTheirs, expected.deletedByTheirs);

        QCOMPARE(EntryStore::saveEntries("bob", key, stored), StoreError::None);
        // The same rows saved again still count as a changed file, so the state cannot be used to
        // tell whether the rows differ.
        QVERIFY(!(DiskState::of(path) == state));
        // Starts as the state of an existing file, so isMissing() below can only come from the
        // load having written the result. A missing store is no error for the load.
        DiskState missing = DiskState::of(path);
        QVERIFY(QFile::remove(path));
        EntryTable none;
        QCOMPARE(EntryStore::loadIntoTable("bob", key, none, nullptr, &missing), StoreError::None);
        QVERIFY(missing.isMissing());
    }

    // A row's identity and notes go wherever the row goes: saved, read back, sorted, sealed and restored by a
    // lock, exported to Velkaro's CSV and imported again, each row's identity stays with its own texts.
    void identityAndNotesSurviveEveryMove() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        EntryTable table;
        // The entries carry no identity; the table gives each one its own, as it does for the row
        // appended below.
        table.appendEntries({entryFrom({cp(u"招商银行"), "bob"}), entryFrom({"Gmail", "alice@example.com"}),
                             entryFrom({cp(u"微信"), "wx"})});
        table.setNotes(1, cp(u"网银盾\n序列号 42"));
        // Quotes, a comma and both kinds of line end are what a CSV field must quote to come back
        // as one field.
        table.setNotes(3, "TOTP: GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n\"quoted\", comma\r\n");
        table.appendRow();
        table.setCellText(4, 2, "Alipay");
        // The sort moves rows, so they are found again by category, which is unique among these
        // four. The remembered entries include identity and notes.
        QMap<QByteArray, Entry> byCategory;
        auto remember = [&] {
            for (int r = 1; r <= table.rowCount(); ++r)
                byCategory[table.storedText(r, 2).toByteArray()] = table.entry(r);
        };
        // A failed check returns from this lambda only and the test goes on, so the step's name in
        // the message tells which move lost something.
        auto rowsAreTheSame = [&](const EntryTable& t, const char* step) {
            QVERIFY2(t.rowCount() == byCategory.size(), step);
            for (int r = 1; r <= t.rowCount(); ++r) {
                const Entry e = t.entry(r);
                QVERIFY2(e[Field::RowId].size() == RowIdBytes, step);
                QVERIFY2(e == byCategory.value(e[Field::Category]), step);
            }
        };
        remember();
        QCOMPARE(byCategory.size(), 4);

        QCOMPARE(EntryStore::saveTable("bob", key, table), StoreError::None);
        EntryTable read;
        QCOMPARE(EntryStore::loadIntoTable("bob", key, read), StoreError::None);
        rowsAreTheSame(read, "save, read");

        // "Alipay" was the fourth row; finding it first proves that the sort moved rows before
        // they are compared.
        sortByInitial(read, 2, false);
        QCOMPARE(read.storedText(1, 2), QByteArrayView("Alipay"));
        rowsAreTheSame(read, "sort");

        TableSnapshot state;
        state.rows = read.entries();
        // The snapshot takes one selection flag per row, so the list has to be as long as the
        // rows.
        state.selected.assign(std::size_t(read.rowCount()), false);
        std::optional<TableSnapshot> unsealed = TableSnapshot::decode(state.encode());
        QVERIFY(unsealed);
        EntryTable restored;
        restored.appendEntries(unsealed->rows);
        // The snapshot is wiped before the table is checked, which shows that the table's rows
        // outlast the snapshot they came from.
        unsealed->wipe();
        rowsAreTheSame(restored, "lock");

        const CsvExchange::Parsed parsed = CsvExchange::parse(CsvExchange::decode(CsvExchange::exportBytes(restored)));
        QVERIFY(parsed.error.isEmpty());
        // The columns are recognised from the first record, the export's heading, and that mapping
        // then turns the records into entries.
        const CsvExchange::Imported imported =
            CsvExchange::toEntries(parsed.records, CsvExchange::recognise(parsed.records.first().cells));
        EntryTable again;
        again.appendEntries(imported.entries);
        rowsAreTheSame(again, "CSV export, import");
    }

    // An empty list is a valid save that removes the stored rows, not a request to do nothing.
    void emptySaveLeavesEmptyStore() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        QCOMPARE(EntryStore::saveEntries("bob", key, sampleEntries()), StoreError::None);
        QCOMPARE(EntryStore::saveEntries("bob", key, {}), StoreError::None);
        EntryList loaded{entryFrom({"stale"})};
        QCOMPARE(EntryStore::loadEntries("bob", key, loaded), StoreError::None);
        QVERIFY(loaded.isEmpty());
    }

    // Creating over an existing store reports success and leaves it alone, even with a different
    // key. A true result therefore does not mean that the store opens with the key passed in.
    void createTwiceKeepsFirst() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        QCOMPARE(EntryStore::saveEntries("bob", key, sampleEntries()), StoreError::None);
        const QByteArray before = fileBytes(EntryStoreFile::path("bob"));
        QVERIFY(EntryStore::createEntryStore("bob", randomKey()));
        QCOMPARE(fileBytes(EntryStoreFile::path("bob")), before);
        // Only files directly in the folder are listed, so this says that nothing temporary is
        // left beside the store and says nothing about subfolders.
        QVERIFY(storeFilesIn(dir.path()) == QStringList{u"bobdata.edb"_s});
    }

    // A store that does not exist reads as an empty one, without an error, and the list is still
    // emptied of its old row.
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
        QTest::newRow("another suffix") << QByteArray("KEY");
    }
    void opensOnlyWithItsKey() {
        QFETCH(QByteArray, password);
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        QCOMPARE(EntryStore::saveEntries("bob", key, sampleEntries()), StoreError::None);
        const QString path = EntryStoreFile::path("bob");
        const QByteArray before = fileBytes(path);

        // "KEY" is a marker in the data table, not a password: it stands for the right name and
        // the real key with another suffix between them. The key is random, so the table cannot
        // hold this password itself.
        const SecretBytes tried = password == "KEY" ? SecretBytes(QByteArrayView("bobsuffix")).concatenated(key.view())
                                                    : SecretBytes(QByteArrayView(password));
        RecordStore store;
        QCOMPARE(store.openStore(path, tried).error(), StoreError::WrongPasswordOrDamaged);
        // The same object opens after a refused password, so a failed open leaves it fit for
        // another try.
        QVERIFY(store.openStore(path, EntryStoreFile::password("bob", key)));
        (void)store.closeStore();

        const SecretBytes otherKey = randomKey();
        EntryList loaded;
        QCOMPARE(EntryStore::loadEntries("bob", otherKey, loaded), StoreError::WrongPasswordOrDamaged);
        QVERIFY(loaded.isEmpty());
        QCOMPARE(EntryStore::saveEntries("bob", otherKey, {}), StoreError::WrongPasswordOrDamaged);
        QCOMPARE(fileBytes(path), before);
    }

    // The table's own read and save: the same rows as the list forms, in both directions, added after the
    // rows already there; a store that does not open leaves the table as it was and is not left open.
    void tableReadAndSave_data() {
        QTest::addColumn<QString>("store"); // how the file on disk differs from the one saved
        QTest::addColumn<StoreError>("error");
        QTest::addColumn<StoreDamage>("damage");
        QTest::newRow("as saved") << u""_s << StoreError::None << StoreDamage();
        QTest::newRow("missing") << u"missing"_s << StoreError::None << StoreDamage();
        QTest::newRow("another key") << u"other key"_s << StoreError::WrongPasswordOrDamaged << StoreDamage();
        for (const StoreDamage& damage : storeDamages())
            QTest::newRow(damage.name) << u"damaged"_s << damage.error << damage;
    }
    // Saves a table, then alters the file, removes it or picks another key according to the store
    // column, and reads into a table that already has a row. On disk and in the table, only the
    // undamaged store with its own key may bring rows.
    void tableReadAndSave() {
        QFETCH(QString, store);
        QFETCH(StoreError, error);
        QFETCH(StoreDamage, damage);
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        EntryTable source;
        source.appendEntries(sampleEntries());
        source.setPasswordsHidden(true); // a save takes the real passwords all the same
        QCOMPARE(EntryStore::saveTable("bob", key, source), StoreError::None);
        const QString path = EntryStoreFile::path("bob");
        if (store == u"missing"_s)
            QVERIFY(QFile::remove(path));
        if (store == u"damaged"_s)
            writeAll(path, damage.apply(fileBytes(path)));

        EntryTable table;
        // This row tells adding from replacing when the read works, and shows an untouched table
        // when it does not.
        table.appendEntries({entryFrom({"kept"})});
        const SecretBytes readKey = store == u"other key"_s ? randomKey() : key;
        QCOMPARE(EntryStore::loadIntoTable("bob", readKey, table).error(), error);

        EntryList expected{entryFrom({"kept"})};
        if (store.isEmpty())
            expected += sampleEntries();
        QCOMPARE(withoutRowIds(table.entries()), withoutRowIds(expected));
        // Opening the file a second time would fail if the read had kept it open. With the file
        // missing or the read refused there is nothing to open.
        if (QFile::exists(path) && error == StoreError::None) {
            RecordStore again;
            QVERIFY(again.openStore(path, EntryStoreFile::password("bob", key)));
            (void)again.closeStore();
        }
    }

    // Saves and creates while the folder takes no writes. The save must report an input/output
    // error, the create must fail, and neither may change or leave a file.
    void saveThatCannotBeWrittenKeepsOldFile() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QVERIFY(EntryStore::createEntryStore("bob", key));
        QCOMPARE(EntryStore::saveEntries("bob", key, sampleEntries()), StoreError::None);
        const QByteArray before = fileBytes(EntryStoreFile::path("bob"));
        {
            // The block limits how long the folder is locked; the file is read back after it.
            UnwritableFolder locked(dir.path());
            if (!locked.active())
                QSKIP("cannot make a folder unwritable here");
            // An empty list, so a save that got through would show as lost rows.
            QCOMPARE(EntryStore::saveEntries("bob", key, {}), StoreError::Io);
            QVERIFY(!EntryStore::createEntryStore("alice", key));
        }
        QCOMPARE(fileBytes(EntryStoreFile::path("bob")), before);
        EntryList loaded;
        QCOMPARE(EntryStore::loadEntries("bob", key, loaded), StoreError::None);
        QCOMPARE(loaded, sampleEntries());
        QVERIFY(!QFileInfo::exists(EntryStoreFile::path("alice")));
    }

    // No createEntryStore here: a save to a path without a store makes the store itself, under the
    // key it was given.
    void saveRemakesAMissingStore() {
        TestRunDirectory dir;
        const SecretBytes key = randomKey();
        QCOMPARE(EntryStore::saveEntries("bob", key, sampleEntries()), StoreError::None);
        EntryList loaded;
        QCOMPARE(EntryStore::loadEntries("bob", key, loaded), StoreError::None);
        QCOMPARE(loaded, sampleEntries());
    }
};

// No window is needed, so the tests run on a plain QCoreApplication. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEntryStore)
#include "TestEntryStore.moc"
