#include "TestSupport.h"

#include "BuildSettings.h"
#include "accounts/AccountStore.h"
#include "notebook/EntryStore.h"
#include "session/EntryStoreFile.h"
#include "vault/BackupFolder.h"
#include "vault/ConflictCopies.h"
#include "vault/RetiredKeys.h"
#include "vault/RunDirectory.h"

#include <QDir>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString SyncthingCopy = u"DL.sync-conflict-20270104-111329-JZ2WTEU.edb"_s;
const QString EntryCopy = u"alicedata.sync-conflict-20270104-111329-JZ2WTEU.edb"_s;

SecretBytes secret(const QByteArray& text) {
    return SecretBytes(QByteArrayView(text));
}

// One computer's folder of stores, in which whatever it does runs.
struct Computer {
    QTemporaryDir dir;
    void at(const std::function<void()>& action) const {
        const ScopedOverride<QString> here(&RunDirectory::set, dir.path());
        action();
    }
};

void copyFolder(const QString& from, const QString& to) {
    for (const QString& name : folderSnapshot(from).keys()) {
        const QString source = QDir(from).filePath(name);
        if (QFileInfo(source).isDir())
            QVERIFY(QDir(to).mkpath(name));
        else if (!name.endsWith(u".lock"_s))
            writeAll(QDir(to).filePath(name), readAll(source));
    }
}

SecretBytes loginKey(const QByteArray& account, const QByteArray& password, int* matches = nullptr) {
    SecretBytes key;
    int found = 0;
    if (!AccountStore::matchCredentials(account, secret(password), [&](const SecretBytes& k) {
            key = k;
            ++found;
        }))
        found = -1;
    if (matches)
        *matches = found;
    return key;
}

QList<QByteArray> categories(const EntryList& entries) {
    QList<QByteArray> names;
    for (const Entry& entry : entries)
        names.append(entry[Field::Category]);
    std::sort(names.begin(), names.end());
    return names;
}

// The rows of an entry store file with the account's current key, or else with a kept key that the password of
// its time (as the fold-in asks for it) opens.
EntryList readable(const QString& path, const QByteArray& account, const SecretBytes& key, const QByteArray& password) {
    EntryList entries;
    if (EntryStore::loadEntriesFrom(path, account, key, entries))
        return entries;
    for (const SecretBytes& kept : RetiredKeys::keysOpenedBy(account, secret(password)))
        if (EntryStore::loadEntriesFrom(path, account, kept, entries))
            return entries;
    return {};
}

} // namespace

class TestAccountCopies : public QObject {
    Q_OBJECT
private slots:
    void accountsOfBothSidesKept_data();
    void accountsOfBothSidesKept();
    void unreadableCopiesLeft_data();
    void unreadableCopiesLeft();

private:
    CheapKdfCost m_cost;
};

// Two computers share alice and bob; while apart, the first registers carol and changes alice's password and
// saves, the second registers dave and saves alice's rows under the old key. The engine keeps one side's
// account store and entry store under their names and the other's as conflict copies (either way round). The
// fold-in keeps every account and alice's newer password holds. After her login the store under the name opens
// with today's key (the first computer's copy changed places with the second's store when the engine kept the
// latter), and the second computer's rows with the key kept at the change, which the password of that time
// opens: nothing of either side is lost. Both account stores of before are in 备份, the copy gone.
void TestAccountCopies::accountsOfBothSidesKept_data() {
    QTest::addColumn<bool>("changedSideKeepsName");
    QTest::newRow("the changed side's store under the name") << true;
    QTest::newRow("the unchanged side's store under the name") << false;
}

void TestAccountCopies::accountsOfBothSidesKept() {
    QFETCH(bool, changedSideKeepsName);
    Computer first, second;
    SecretBytes oldKey;
    first.at([&] {
        AccountStore::ensureAccountStore();
        QVERIFY(AccountStore::addAccount("alice", secret("pw-old"), &oldKey));
        QVERIFY(EntryStore::createEntryStore("alice", oldKey)); // as registration does: a version under that key
        QVERIFY(AccountStore::addAccount("bob", secret("bob-pw")));
        QVERIFY(EntryStore::saveEntries("alice", oldKey, {entryFrom({"mail", "alice"})}));
    });
    copyFolder(first.dir.path(), second.dir.path());
    first.at([&] {
        QVERIFY(AccountStore::addAccount("carol", secret("carol-pw")));
        QVERIFY(RetiredKeys::retire("alice", secret("pw-old"), oldKey)); // as the settings window does first
        SecretBytes newKey;
        QVERIFY(AccountStore::updatePassword("alice", secret("pw-old"), secret("pw-new"), &newKey));
        QVERIFY(EntryStore::saveEntries("alice", newKey, {entryFrom({"mail", "alice"}), entryFrom({"bank", "a1"})}));
    });
    second.at([&] {
        QVERIFY(AccountStore::addAccount("dave", secret("dave-pw")));
        QVERIFY(EntryStore::saveEntries("alice", oldKey, {entryFrom({"mail", "alice"}), entryFrom({"game", "g1"})}));
    });

    // The engine's folder after the resume: one side under the names, the other's stores as conflict copies, the
    // kept versions and keys of both.
    const Computer& kept = changedSideKeepsName ? first : second;
    const Computer& lost = changedSideKeepsName ? second : first;
    TestRunDirectory synced;
    copyFolder(lost.dir.path(), synced.path());
    QVERIFY(QFile::rename(synced.filePath(u"DL.edb"_s), synced.filePath(SyncthingCopy)));
    QVERIFY(QFile::rename(synced.filePath(u"alicedata.edb"_s), synced.filePath(EntryCopy)));
    copyFolder(kept.dir.path(), synced.path());
    const QByteArray keptAccounts = readAll(synced.filePath(u"DL.edb"_s));
    const QByteArray lostAccounts = readAll(synced.filePath(SyncthingCopy));

    const AccountStore::FoldedCopies folded = AccountStore::foldInConflictCopies();
    QVERIFY(folded.status);
    QCOMPARE(folded.folded, QStringList{SyncthingCopy});
    QVERIFY(folded.left.isEmpty());
    QCOMPARE(folded.added, QList<QByteArray>{changedSideKeepsName ? "dave" : "carol"});
    QCOMPARE(folded.newerThere, changedSideKeepsName ? QList<QByteArray>{} : QList<QByteArray>{"alice"});
    const QString notice = AccountStore::foldedNotice(folded);
    QVERIFY2(notice.contains(SyncthingCopy) && notice.contains(changedSideKeepsName ? u"dave"_s : u"carol"_s),
             qPrintable(notice));
    QVERIFY(!QFileInfo::exists(synced.filePath(SyncthingCopy)));
    QList<QByteArray> backups;
    for (const BackupFolder::File& file : BackupFolder::filesNamed(u"DL-"_s))
        backups.append(readAll(file.path));
    QVERIFY(backups.contains(keptAccounts));
    QVERIFY(backups.contains(lostAccounts));

    for (const auto& [account, password] :
         {std::pair<QByteArray, QByteArray>{"bob", "bob-pw"}, {"carol", "carol-pw"}, {"dave", "dave-pw"}}) {
        int matches = 0;
        loginKey(account, password, &matches);
        QVERIFY2(matches == 1, account.constData());
    }
    int oldMatches = 0, newMatches = 0;
    loginKey("alice", "pw-old", &oldMatches);
    const SecretBytes key = loginKey("alice", "pw-new", &newMatches);
    QCOMPARE(oldMatches, 0);
    QCOMPARE(newMatches, 1);
    EntryList store;
    QVERIFY(EntryStore::loadEntries("alice", key, store)); // under today's key after the login
    QCOMPARE(categories(store), (QList<QByteArray>{"bank", "mail"}));
    const QList<ConflictCopies::Copy> copies = ConflictCopies::beside(EntryStoreFile::path("alice"));
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first().fileName == EntryCopy, changedSideKeepsName);
    EntryList theirs = readable(synced.filePath(copies.first().fileName), "alice", key, "pw-old");
    QCOMPARE(categories(theirs), (QList<QByteArray>{"game", "mail"}));

    // Folded once: a second start finds nothing more to do.
    QVERIFY(!AccountStore::foldInConflictCopies().any());
}

// A copy that is no account store of ours (damaged, made with another store password, a link) is named and left
// where it is; the store and the other copies are folded as usual.
void TestAccountCopies::unreadableCopiesLeft_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("damaged") << u"damaged"_s;
    QTest::newRow("a link") << u"link"_s;
}

void TestAccountCopies::unreadableCopiesLeft() {
    QFETCH(QString, kind);
    TestRunDirectory dir;
    QTemporaryDir elsewhere;
    AccountStore::ensureAccountStore();
    QVERIFY(AccountStore::addAccount("alice", secret("pw-alice")));
    const QByteArray accounts = readAll(AccountStore::path());
    const QString bad = dir.filePath(u"DL (conflicted copy 2027-01-04 111329).edb"_s);
    if (kind == u"damaged"_s) {
        QByteArray damaged = accounts;
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x40);
        writeAll(bad, damaged);
    } else {
        writeAll(elsewhere.filePath(u"target"_s), accounts);
        QVERIFY(QFile::link(elsewhere.filePath(u"target"_s), bad));
    }
    const auto before = folderSnapshot(dir.path());
    const AccountStore::FoldedCopies folded = AccountStore::foldInConflictCopies();
    QVERIFY(folded.folded.isEmpty());
    QCOMPARE(folded.left, QStringList{QFileInfo(bad).fileName()});
    QVERIFY(AccountStore::foldedNotice(folded).contains(QFileInfo(bad).fileName()));
    QCOMPARE(folderSnapshot(dir.path()), before);
}

QTEST_GUILESS_MAIN(TestAccountCopies)
#include "TestAccountCopies.moc"
