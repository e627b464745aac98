/*
 * Exercises the account store from two sides: through its public functions, as a login or a
 * settings window would, and by opening the same file directly with the build's store password to
 * read or rewrite single fields. Each test that touches files first makes a TestRunDirectory, into
 * which the store paths then lead. Most tests register the same three accounts and rely on their
 * order, which is also the order of the records. Password changes are followed into the entry
 * stores too, because the key that an account record yields must open that account's entries.
 */
#include "TestSupport.h"
#include "UnwritableFolder.h"

#include "BuildSettings.h"
#include "accounts/AccountRecord.h"
#include "accounts/AccountStore.h"
#include "notebook/EntryStore.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/RecordStore.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

SecretBytes secret(const QByteArray& text) {
    return SecretBytes(QByteArrayView(text));
}

// This password opens the file as a whole and is the same for all accounts. An account's own
// password plays no part here; it is needed only for the verifier and the sealed entry key inside
// its record.
SecretBytes accountStorePassword() {
    return SecretBytes(QByteArrayView(BuildSettings::accountStorePassword));
}

// Every record of the account store as its own password shows it.
QList<QList<QByteArray>> storedRecords() {
    // A store that does not open gives an empty list, just as a store without records does. Tests
    // that index the result therefore depend on a registration that succeeded, or go through
    // value(), which tolerates a missing index.
    RecordStore store;
    if (!store.openStore(AccountStore::path(), accountStorePassword()))
        return {};
    // The store numbers its records from 1, this list from 0: record 4 for rewriteField is
    // records[3] here. Within a record, index 0 is the name, 1 the password verifier and 2 the
    // sealed entry key.
    QList<QList<QByteArray>> records;
    for (int i = 1; i <= store.recordCount(); ++i)
        records.append(store.record(i));
    (void)store.closeStore(AccountStore::path());
    return records;
}

// Changes one field behind the back of AccountStore, to build records that its own functions would
// not write. The record number counts from 1. A failed QVERIFY marks the test as failed but
// returns from this helper only.
void rewriteField(int record, QByteArrayView field, QByteArrayView value) {
    RecordStore store;
    QVERIFY(store.openStore(AccountStore::path(), accountStorePassword()));
    // An opened store stands at its first record, so reaching record n takes n - 1 skips: three
    // for record 4, none for record 1.
    for (int i = 1; i < record; ++i)
        QVERIFY(store.skip());
    QVERIFY(store.writeField(field, value));
    QVERIFY(store.closeStore(AccountStore::path()));
}

// A file that cannot be opened reads as empty, so equal results alone do not prove that the file
// exists. The callers read it after accounts were registered.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a test must remember of an account: the store does not give the password back, and the
// entry key, as addAccount handed it out, is the reference for every later login.
struct Registered {
    QByteArray name;
    QByteArray password;
    SecretBytes entryKey;
};

// Bob, bob and " Bob" are three accounts: names compare byte for byte.
QList<Registered> registerThree() {
    // The order matters: tests use 0, 1 and 2 both as an index into this list and into
    // storedRecords(). Rows of the login test also mix up the passwords of these similar names on
    // purpose.
    QList<Registered> accounts = {{"Bob", "secret1", {}}, {"bob", "secret2", {}}, {" Bob", cp(u"pw密码12"), {}}};
    AccountStore::ensureAccountStore();
    for (Registered& a : accounts)
        if (!AccountStore::addAccount(a.name, secret(a.password), &a.entryKey))
            return {};
    // An empty list stands for a failed registration, which is why callers compare the size with 3
    // before they index.
    return accounts;
}

} // namespace

// The class has no fields, so nothing passes from one test to the next. QtTest runs a slot once
// for each row of the slot with the same name plus _data; matchCredentials thus registers its
// three accounts anew for each of its ten rows.
class TestAccountStore : public QObject {
    Q_OBJECT
private slots:
    void ensureMakesEmptyStoreOnce() {
        TestRunDirectory dir;
        QCOMPARE(AccountStore::ensureAccountStore(), AccountStore::Ensured::Created);
        RecordStore store;
        QVERIFY(store.openStore(AccountStore::path(), accountStorePassword()));
        QCOMPARE(store.recordCount(), 0);
        QCOMPARE(store.fields().size(), AccountStore::fieldDefinitions().size());
        QCOMPARE(store.fields().at(0).name, cp(u"账户"));
        QCOMPARE(store.fields().at(1).name, cp(u"密码"));
        (void)store.closeStore();
        QCOMPARE(AccountStore::ensureAccountStore(), AccountStore::Ensured::Existed);
        // The listing must be exactly the store, so creating it and opening it may leave no
        // visible lock or temporary file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"DL.edb"_s});
    }

    void ensureInUnwritableFolderLeavesNothing() {
        TestRunDirectory dir;
        UnwritableFolder locked(dir.path());
        // A process that may write anywhere, such as one run by root, would create the store
        // despite the permissions, and the test would then fail for no fault of the store.
        if (!locked.active())
            QSKIP("cannot make a folder unwritable here");
        QCOMPARE(AccountStore::ensureAccountStore(), AccountStore::Ensured::CouldNotCreate);
        // Hidden files are listed as well, so that a temporary file with a leading dot would count
        // as a leftover.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void matchCredentials_data() {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("matched"); // index into the three accounts, -1 for none
        QTest::newRow("right") << QByteArray("Bob") << QByteArray("secret1") << 0;
        QTest::newRow("Chinese password") << QByteArray(" Bob") << cp(u"pw密码12") << 2;
        // The password is that of "bob", so this row would also log in if names were compared
        // without regard to case.
        QTest::newRow("name right, password wrong") << QByteArray("Bob") << QByteArray("secret2") << -1;
        QTest::newRow("password differs in case") << QByteArray("Bob") << QByteArray("SECRET1") << -1;
        QTest::newRow("name differs in case") << QByteArray("BOB") << QByteArray("secret1") << -1;
        // The password is right for " Bob", the account at index 2. The row would match if names
        // were trimmed before they are compared.
        QTest::newRow("name without its leading blank") << QByteArray("Bob") << cp(u"pw密码12") << -1;
        QTest::newRow("password with a trailing blank") << QByteArray("bob") << QByteArray("secret2 ") << -1;
        QTest::newRow("password cut short") << QByteArray("bob") << QByteArray("secret") << -1;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << -1;
        QTest::newRow("unknown name") << QByteArray("alice") << QByteArray("secret1") << -1;
    }
    void matchCredentials() {
        QFETCH(QByteArray, account);
        QFETCH(QByteArray, password);
        QFETCH(int, matched);
        TestRunDirectory dir;
        const QList<Registered> accounts = registerThree();
        QCOMPARE(accounts.size(), 3);
        QList<SecretBytes> keys;
        // The returned status says only whether the store could be searched; it is a success for
        // wrong credentials too. Whether they matched shows solely in the callback, which runs
        // with the entry key.
        QVERIFY(AccountStore::matchCredentials(account, secret(password),
                                               [&](const SecretBytes& key) { keys.append(key); }));
        SecretBytes verified;
        // Unlike matchCredentials, verifyPassword reports a mismatch in its status. Both must come
        // to the same verdict in each row, and below they must hand out the same key.
        QCOMPARE(AccountStore::verifyPassword(account, secret(password), &verified).ok(), matched >= 0);
        if (matched < 0) {
            QVERIFY(keys.isEmpty());
            return;
        }
        // One login must run the callback exactly once, although two of the three names differ
        // only in case and one only by a blank.
        QCOMPARE(keys.size(), 1);
        QVERIFY(keys[0] == accounts[matched].entryKey);
        QVERIFY(verified == accounts[matched].entryKey);
        QCOMPARE(keys[0].size(), size_t(AccountStore::entryKeyBytes));
    }

    void accountsAreDistinctAndKeysRandom() {
        TestRunDirectory dir;
        const QList<Registered> accounts = registerThree();
        QCOMPARE(accounts.size(), 3);
        QVERIFY(AccountStore::accountExists("Bob"));
        QVERIFY(AccountStore::accountExists(" Bob"));
        QVERIFY(!AccountStore::accountExists("BOB"));
        QVERIFY(!AccountStore::accountExists(""));
        QVERIFY(!(accounts[0].entryKey == accounts[1].entryKey));
        const QList<QList<QByteArray>> records = storedRecords();
        QCOMPARE(records.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(records[i][0], accounts[i].name); // registration order
    }

    void addAccountRefuses_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("taken") << QByteArray("Bob");
        QTest::newRow("longer than its field") << QByteArray(21, 'a');
        // The limit counts encoded bytes, not characters: these eleven characters are fewer than
        // the 21 letters of the row above and still do not fit.
        QTest::newRow("Chinese, longer than its field") << cp(u"一二三四五六七八九十一");
    }
    void addAccountRefuses() {
        QFETCH(QByteArray, name);
        TestRunDirectory dir;
        QCOMPARE(registerThree().size(), 3);
        // The bytes of the whole file are compared, not only the records, so a refusal must leave
        // the file itself as it was.
        const QByteArray before = fileBytes(AccountStore::path());
        QVERIFY(!AccountStore::addAccount(name, secret("whatever1")));
        QCOMPARE(fileBytes(AccountStore::path()), before);
    }

    void addAccountWithoutStoreStoresNothing() {
        TestRunDirectory dir; // no ensureAccountStore: the file is missing
        // The key must stay empty on failure: a caller that went on with it would seal entries
        // under a key that no account record holds.
        SecretBytes key;
        QVERIFY(!AccountStore::addAccount("Bob", secret("secret1"), &key));
        QVERIFY(key.isEmpty());
        QVERIFY(!QFileInfo::exists(AccountStore::path()));
    }

    // What the store's own password shows must not give the login password away, nor the entry key.
    void storeRevealsNoPasswordNorKey() {
        TestRunDirectory dir;
        const QList<Registered> accounts = registerThree();
        QCOMPARE(accounts.size(), 3);
        const QList<QList<QByteArray>> records = storedRecords();
        for (int i = 0; i < 3; ++i) {
            // Joining the fields lets one search cover the whole record. The key is sought both
            // raw and as hex digits, since a record stores binary values such as the salt in hex.
            const QByteArray all = records[i].join('|');
            QVERIFY(!all.contains(accounts[i].password));
            QVERIFY(!all.contains(accounts[i].entryKey.view().toByteArray()));
            QVERIFY(!all.contains(accounts[i].entryKey.view().toByteArray().toHex()));
            QVERIFY(records[i][1].startsWith("argon2id$"));
        }
        // The same password gives another verifier each time: the salt is fresh.
        QVERIFY(AccountStore::addAccount("Carol", secret("secret1")));
        const QList<QList<QByteArray>> again = storedRecords();
        // Carol is the fourth record, index 3, and has the password of Bob at index 0. Equal
        // verifiers would show to a reader of the store that two accounts share a password.
        QVERIFY(again[3][1] != again[0][1]);
    }

    // Each record's sealed key belongs to that record alone.
    void sealedKeyMovedToAnotherRecordDoesNotOpen() {
        TestRunDirectory dir;
        QCOMPARE(registerThree().size(), 3);
        QVERIFY(AccountStore::addAccount("Dave", secret("secret1"))); // Bob's password, on purpose
        const QList<QList<QByteArray>> records = storedRecords();
        // Dave's own verifier is still in place and the password is right, so the login gets as
        // far as the sealed key. That key is Bob's and must not open, hence no callback, yet the
        // status stays a success.
        rewriteField(4, cp(u"密钥"), records[0][2]);
        int runs = 0;
        QVERIFY(AccountStore::matchCredentials("Dave", secret("secret1"), [&](const SecretBytes&) { ++runs; }));
        QCOMPARE(runs, 0);
        // Verifier, salt and sealed key now all fit Bob's password, so a key derived from these
        // alone would open the seal. The login must fail all the same, which shows that the seal
        // depends on more than the copied values.
        rewriteField(4, cp(u"密码"), records[0][1]); // now verifier and sealed key are Bob's, name is Dave's
        QVERIFY(AccountStore::matchCredentials("Dave", secret("secret1"), [&](const SecretBytes&) { ++runs; }));
        QCOMPARE(runs, 0);
        // Bob's record still opens with the same values, so the two failures above came from
        // moving them and not from damage.
        QVERIFY(AccountStore::verifyPassword("Bob", secret("secret1")));
    }

    void damagedVerifierDoesNotMatch_data() {
        QTest::addColumn<QByteArray>("verifier");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a verifier") << QByteArray("secret1");
        // The second number is memory in KiB: 1099511627776 is 2 to the power of 40, so the record
        // asks for one PiB. It must be refused from its text, before anything tries to allocate
        // that much.
        QTest::newRow("huge memory") << QByteArray("argon2id$2$1099511627776$" + QByteArray(32, 'a') + '$' +
                                                   QByteArray(64, 'b'));
        // A salt is 32 hex digits, 16 bytes; this one has 30. The hash after it keeps its full 64
        // digits, so the salt alone is at fault, and in the next row it is only the digits of the
        // salt.
        QTest::newRow("salt too short") << QByteArray("argon2id$1$8$" + QByteArray(30, 'a') + '$' +
                                                      QByteArray(64, 'b'));
        QTest::newRow("not hex") << QByteArray("argon2id$1$8$" + QByteArray(32, 'z') + '$' + QByteArray(64, 'b'));
    }
    void damagedVerifierDoesNotMatch() {
        QFETCH(QByteArray, verifier);
        TestRunDirectory dir;
        QCOMPARE(registerThree().size(), 3);
        rewriteField(1, cp(u"密码"), verifier);
        QVERIFY(!AccountStore::verifyPassword("Bob", secret("secret1")));
        // Damage is confined to its record: the account in record 2 still verifies while record 1
        // is unusable.
        QVERIFY(AccountStore::verifyPassword("bob", secret("secret2")));
    }

    void storeUnderAnotherPasswordSeesNoRecords() {
        TestRunDirectory dir;
        QVERIFY(QFile::copy(QFINDTESTDATA("TestAccountStore.cpp"), AccountStore::path())); // not a store at all
        // Only the presence of the file counts here, not whether it opens. Taking an unreadable
        // file for a missing one would replace a damaged store, and the accounts in it, with an
        // empty one.
        QCOMPARE(AccountStore::ensureAccountStore(), AccountStore::Ensured::Existed);
        QVERIFY(!AccountStore::accountExists("Bob"));
        QVERIFY(!AccountStore::addAccount("Bob", secret("secret1")));
        // Told apart from a wrong password, so the user hears that the file is damaged.
        int runs = 0;
        QCOMPARE(AccountStore::matchCredentials("Bob", secret("secret1"), [&](const SecretBytes&) { ++runs; }).error(),
                 StoreError::WrongPasswordOrDamaged);
        QCOMPARE(runs, 0);
        QCOMPARE(AccountStore::updatePassword("Bob", secret("secret1"), secret("secret9")).error(),
                 StoreError::WrongPasswordOrDamaged);
    }

    // A password change revokes the old password: a new entry key seals the entries, so the old account
    // store with the old password opens nothing saved afterwards; the other accounts are untouched.
    void passwordChangeRevokesOldKey() {
        TestRunDirectory dir;
        const QList<Registered> accounts = registerThree();
        QCOMPARE(accounts.size(), 3);
        QVERIFY(EntryStore::createEntryStore("Bob", accounts[0].entryKey));
        const Entry entry{cp(u"邮箱"), "bob", "p@ss", "", "", "", "", "www.example.com"};
        QVERIFY(EntryStore::saveEntries("Bob", accounts[0].entryKey, {entry}));
        const QList<QList<QByteArray>> before = storedRecords();
        // Kept as raw bytes, verifier and sealed key included, to be put back further down as if
        // an old backup were restored.
        const QByteArray oldAccountFile = fileBytes(AccountStore::path());

        QCOMPARE(AccountStore::updatePassword("Bob", secret("wrong"), secret("newpass")).error(), StoreError::NotFound);
        QCOMPARE(storedRecords(), before);
        // The change itself re-seals the entries: nothing is saved between this call and the load
        // with the new key below.
        QVERIFY(AccountStore::updatePassword("Bob", secret("secret1"), secret("newpass")));

        QVERIFY(!AccountStore::verifyPassword("Bob", secret("secret1")));
        SecretBytes key;
        QVERIFY(AccountStore::matchCredentials("Bob", secret("newpass"), [&](const SecretBytes& k) { key = k; }));
        QCOMPARE(key.size(), size_t(AccountStore::entryKeyBytes));
        QVERIFY(!(key == accounts[0].entryKey));
        EntryList loaded;
        QVERIFY(EntryStore::loadEntries("Bob", key, loaded));
        QCOMPARE(loaded, EntryList{entry});
        QCOMPARE(EntryStore::loadEntries("Bob", accounts[0].entryKey, loaded).error(),
                 StoreError::WrongPasswordOrDamaged);
        // The pending file is a step of the change and must not outlive it.
        QVERIFY(!QFileInfo::exists(EntryStoreFile::pendingPath("Bob")));

        const QList<QList<QByteArray>> after = storedRecords();
        QCOMPARE(after.size(), 3);
        // Each password derivation draws a fresh salt, so equal records prove that the other two
        // accounts were not even derived again.
        QCOMPARE(after[1], before[1]);
        QCOMPARE(after[2], before[2]);
        QVERIFY(AccountStore::verifyPassword("bob", secret("secret2")));

        // An old copy of the account store brought back: the old password logs in again, but its key opens
        // neither the entries saved since nor those re-sealed by the change.
        const Entry later{cp(u"游戏"), "later", "n3w", "", "", "", "", ""};
        QVERIFY(EntryStore::saveEntries("Bob", key, {entry, later}));
        const QByteArray newAccountFile = fileBytes(AccountStore::path());
        writeAll(AccountStore::path(), oldAccountFile);
        SecretBytes oldKey;
        QVERIFY(AccountStore::matchCredentials("Bob", secret("secret1"), [&](const SecretBytes& k) { oldKey = k; }));
        QVERIFY(oldKey == accounts[0].entryKey);
        QCOMPARE(EntryStore::loadEntries("Bob", oldKey, loaded).error(), StoreError::WrongPasswordOrDamaged);
        // The current account store has to return before the next change, since the restored one
        // knows neither the password "newpass" nor the key that now seals the entries.
        writeAll(AccountStore::path(), newAccountFile);

        // The same password again is accepted, and gives a fresh verifier and key.
        QVERIFY(AccountStore::updatePassword("Bob", secret("newpass"), secret("newpass")));
        QVERIFY(storedRecords()[0][1] != after[0][1]);
        SecretBytes third;
        QVERIFY(AccountStore::matchCredentials("Bob", secret("newpass"), [&](const SecretBytes& k) { third = k; }));
        QVERIFY(!(third == key));
        QVERIFY(EntryStore::loadEntries("Bob", third, loaded));
        QCOMPARE(loaded, (EntryList{entry, later}));
    }

    // A write that fails at any step of a change (the re-sealed entry store cut short, the account store not
    // committed) leaves the old password in force, with every entry, and nothing left beside the stores.
    void failedPasswordChangeKeepsOldPassword_data() {
        QTest::addColumn<QString>("failing"); // the file whose write fails
        QTest::addColumn<qint64>("atByte");   // -1: at its commit
        QTest::newRow("re-sealed entry store, first bytes") << u"bobdata.edb.rekey"_s << qint64(0);
        QTest::newRow("re-sealed entry store, commit") << u"bobdata.edb.rekey"_s << qint64(-1);
        QTest::newRow("account store, part-way") << u"DL.edb"_s << qint64(100);
        QTest::newRow("account store, commit") << u"DL.edb"_s << qint64(-1);
    }
    void failedPasswordChangeKeepsOldPassword() {
        QFETCH(QString, failing);
        QFETCH(qint64, atByte);
        TestRunDirectory dir;
        const QList<Registered> accounts = registerThree();
        QCOMPARE(accounts.size(), 3);
        const Entry entry{cp(u"邮箱"), "bob", "p@ss", "", "", "", "", ""};
        QVERIFY(EntryStore::saveEntries("bob", accounts[1].entryKey, {entry}));
        QStringList files = QDir(dir.path()).entryList(QDir::Files);
        // The lock file may come or go with a save and says nothing about leftovers, so it is
        // taken out of both listings. Everything else must be the same afterwards, which rules out
        // a remaining .rekey file.
        files.removeAll(u"DL.edb.lock"_s);
        {
            // The injected failure is confined to this block, so that the checks after it read and
            // open the stores undisturbed. triggered() confirms that the Io error came from the
            // chosen file and step.
            FailingWrites faults(dir.filePath(failing), atByte);
            QCOMPARE(AccountStore::updatePassword("bob", secret("secret2"), secret("newpass")).error(), StoreError::Io);
            QVERIFY(faults.triggered());
        }
        QVERIFY(!AccountStore::verifyPassword("bob", secret("newpass")));
        SecretBytes key;
        QVERIFY(AccountStore::matchCredentials("bob", secret("secret2"), [&](const SecretBytes& k) { key = k; }));
        // The account must still yield its old key, because the entries are still sealed under it.
        // A half-finished change that switched just one of the two files would lock the user out
        // of the entries.
        QVERIFY(key == accounts[1].entryKey);
        EntryList loaded;
        QVERIFY(EntryStore::loadEntries("bob", key, loaded));
        QCOMPARE(loaded, EntryList{entry});
        QStringList now = QDir(dir.path()).entryList(QDir::Files);
        now.removeAll(u"DL.edb.lock"_s);
        QCOMPARE(now, files);
    }

    // Only the first record of a name is tried: a crafted store with more costs one derivation, and a
    // later record with its own password does not open the account.
    void laterRecordOfNameIsNotTried() {
        TestRunDirectory dir;
        QCOMPARE(registerThree().size(), 3);
        QVERIFY(AccountStore::addAccount("Eve", secret("eve-pw-1")));
        // addAccount refuses a taken name, so the duplicate is made by registering Eve as record 4
        // and renaming her in the file.
        rewriteField(4, cp(u"账户"), "Bob");
        int runs = 0;
        QVERIFY(AccountStore::matchCredentials("Bob", secret("eve-pw-1"), [&](const SecretBytes&) { ++runs; }));
        QCOMPARE(runs, 0);
        QVERIFY(!AccountStore::verifyPassword("Bob", secret("eve-pw-1")));
        // The first record of the name still logs in, which also shows that the callback works and
        // that the zero above was not an accident.
        QVERIFY(AccountStore::matchCredentials("Bob", secret("secret1"), [&](const SecretBytes&) { ++runs; }));
        QCOMPARE(runs, 1);
    }

    // A record made at a lower cost than the current setting is derived again at its next login: same
    // entry key, so the entries still open; a wrong password changes nothing.
    void cheapRecordStrengthenedAtLogin() {
        TestRunDirectory dir;
        const QList<Registered> accounts = registerThree();
        QCOMPARE(accounts.size(), 3);
        const QList<QList<QByteArray>> before = storedRecords();
        // The three accounts were registered at the default cost, so this is the cost their
        // records state. The override has to come after the registration, or there would be no
        // cheaper record to strengthen.
        const KdfCost cheap = KdfCost::defaultCost();
        const KdfCost stronger{cheap.opsLimit + 1, cheap.memLimitBytes * 2};
        const ScopedOverride strongerCost(&KdfCost::setDefault, stronger);

        // A new verifier can be derived only from the right password, so a failed login has
        // nothing to write.
        QVERIFY(AccountStore::matchCredentials("Bob", secret("wrong"), [](const SecretBytes&) {}));
        QCOMPARE(storedRecords(), before);
        SecretBytes key;
        QVERIFY(AccountStore::matchCredentials("Bob", secret("secret1"), [&](const SecretBytes& k) { key = k; }));
        QVERIFY(key == accounts[0].entryKey);
        const QList<QList<QByteArray>> after = storedRecords();
        // The record states memory in KiB, hence the division: a cheap cost of 2 passes and 64
        // KiB, for instance, becomes "argon2id$3$128$1$". The lane count is 1 because the stronger
        // cost names none. Only this prefix is compared, as the salt after it is random.
        const QByteArray expected = "argon2id$" + QByteArray::number(stronger.opsLimit) + '$' +
                                    QByteArray::number(stronger.memLimitBytes / 1024) + "$1$";
        QVERIFY2(after[0][1].startsWith(expected), after[0][1].constData());
        QCOMPARE(after[1], before[1]);
        SecretBytes again;
        QVERIFY(AccountStore::verifyPassword("Bob", secret("secret1"), &again));
        // The same key is sealed anew here, whereas updatePassword replaces it. A new key at login
        // would leave the entries sealed under one that no record yields.
        QVERIFY(again == accounts[0].entryKey);
        // At the current cost now: the next login leaves the record as it is.
        QVERIFY(AccountStore::matchCredentials("Bob", secret("secret1"), [](const SecretBytes&) {}));
        QCOMPARE(storedRecords(), after);
    }

    // A record states its cost, lanes included; what the bound refuses is refused before any derivation.
    void statedCost_data() {
        QTest::addColumn<QByteArray>("cost");
        QTest::addColumn<quint64>("lanes"); // 0: refused
        const quint64 most = 4 * BuildSettings::kdfLanes;
        QTest::newRow("no lanes stated: one, as written before") << QByteArray("2$64") << quint64(1);
        QTest::newRow("one lane") << QByteArray("2$64$1") << quint64(1);
        QTest::newRow("four lanes") << QByteArray("2$64$4") << quint64(4);
        // The memory is raised to 1024 KiB here so that the lane bound alone decides. If kdfLanes
        // were 4, the bound would be 16 lanes, which need 128 KiB at 8 KiB a lane.
        QTest::newRow("as many as the bound allows") << "2$1024$" + QByteArray::number(most) << most;
        QTest::newRow("no lane") << QByteArray("2$64$0") << quint64(0);
        QTest::newRow("more than the bound") << "2$1024$" + QByteArray::number(most + 1) << quint64(0);
        QTest::newRow("a billion lanes") << QByteArray("2$1024$1000000000") << quint64(0);
        // Four lanes need 4 * 8 = 32 KiB and the record grants 24, so it is refused although four
        // lanes are within the bound.
        QTest::newRow("less than 8 KiB a lane") << QByteArray("2$24$4") << quint64(0);
        QTest::newRow("leading zero") << QByteArray("2$64$04") << quint64(0);
        QTest::newRow("not a number") << QByteArray("2$64$x") << quint64(0);
    }
    void statedCost() {
        QFETCH(QByteArray, cost);
        QFETCH(quint64, lanes);
        // The filler letters are valid hex digits and the lengths are right, so only the cost can
        // make the parser refuse. No password is involved, as parsing derives nothing.
        const AccountRecord::Credential credential{
            "argon2id$" + cost + '$' + QByteArray(32, 'a') + '$' + QByteArray(64, 'b'), "1$" + QByteArray(144, 'c')};
        const auto parsed = AccountRecord::parse(credential);
        QCOMPARE(parsed.has_value(), lanes != 0);
        if (parsed)
            QCOMPARE(parsed->cost.lanes, lanes);
    }

    // An account of the build before lanes (libsodium, one lane, in store format 2) logs in and keeps its
    // entries; its record is derived again at the current cost, lanes included, with the same entry key.
    void oneLaneAccountOfBeforeOpens() {
        TestRunDirectory dir;
        for (const QString& name : {u"DL.edb"_s, u"benchdata.edb"_s})
            QVERIFY(QFile::copy(QStringLiteral(VELKARO_TEST_DATA "/one-lane-account/") + name, dir.filePath(name)));
        const QByteArray before = storedRecords().value(0).value(1);
        // Checks the test data itself: "argon2id$2$64$salt$hash" has four dollar signs, and a
        // stated lane count would add a fifth. Without this check the test could pass on a record
        // that already states its lanes.
        QVERIFY2(before.startsWith("argon2id$2$64$") && before.count('$') == 4, before.constData());
        const KdfCost current{2, 128 * 1024, 4};
        const ScopedOverride currentCost(&KdfCost::setDefault, current);
        // The first login reads the old one-lane record and rewrites it; the second reads what the
        // first wrote, at four lanes. The entries must open both times, so the key survived the
        // new derivation.
        for (int login = 1; login <= 2; ++login) {
            SecretBytes key;
            QVERIFY(
                AccountStore::matchCredentials("bench", secret("benchpass1"), [&](const SecretBytes& k) { key = k; }));
            QVERIFY(!key.isEmpty());
            EntryList entries;
            QVERIFY(EntryStore::loadEntries("bench", key, entries));
            QCOMPARE(entries.size(), 2);
            QCOMPARE(entries[1][Field::Account], QByteArray("user1"));
            const QByteArray verifier = storedRecords().value(0).value(1);
            QVERIFY2(verifier.startsWith("argon2id$2$128$4$"), verifier.constData());
        }
        QVERIFY(!AccountStore::verifyPassword("bench", secret("benchpass2")));
    }

    // "other case" is taken exactly where the folder itself ignores case, as on Windows.
    void entryStoreNameTaken_data() {
        QTest::addColumn<QString>("present");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("exactly");
        QTest::newRow("same name") << u"bobdata.edb"_s << QByteArray("bob") << true;
        QTest::newRow("Chinese name") << u"张三data.edb"_s << cp(u"张三") << true;
        QTest::newRow("other case") << u"Bobdata.edb"_s << QByteArray("bob") << false;
        QTest::newRow("other case of the suffix") << u"bobDATA.EDB"_s << QByteArray("bob") << false;
        QTest::newRow("longer name") << u"bobbydata.edb"_s << QByteArray("bob") << false;
        QTest::newRow("a folder of that name") << u"amydata.edb/"_s << QByteArray("amy") << true;
    }
    void entryStoreNameTaken() {
        QFETCH(QString, present);
        QFETCH(QByteArray, name);
        QFETCH(bool, exactly);
        TestRunDirectory dir;
        if (present.endsWith(u'/')) {
            // The slash at the end of the row only marks a folder and is cut off before the folder
            // is made. A folder blocks the name for a store file just as a file does.
            QVERIFY(QDir(dir.path()).mkdir(present.chopped(1)));
        } else {
            QFile file(dir.filePath(present));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Asks the folder itself instead of the platform. No row is in capitals throughout, so the
        // upper-case name can exist only where the folder ignores case.
        const bool folderIgnoresCase = QFileInfo::exists(dir.filePath(present.toUpper()));
        const bool caseVariant =
            present.compare(EntryStoreFile::path(name).section(u'/', -1), Qt::CaseInsensitive) == 0;
        // "Bobdata.edb" blocks "bob" only in a folder that ignores case, while "bobbydata.edb" is
        // no case variant and never does. Rows marked exactly are taken everywhere.
        QCOMPARE(AccountStore::entryStoreNameTaken(EntryStoreFile::path(name)),
                 exactly || (caseVariant && folderIgnoresCase));
    }
};

// No test needs a window, so the program runs without a display. The .moc include has to follow
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAccountStore)
#include "TestAccountStore.moc"
