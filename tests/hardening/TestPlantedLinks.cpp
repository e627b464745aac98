#include "TestSupport.h"

#include "accounts/AccountStore.h"
#include "notebook/EntryStore.h"
#include "notebook/StoreVersions.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/BackupFolder.h"
#include "vault/RetiredKeys.h"

#include <QDirIterator>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Account = "bob";
const QByteArray Password = "login-pw-1";
const QByteArray NewPassword = "login-pw-2";

// What the program does with the stores, each on its own.
enum class Action { Login, Read, Versions, Save, Register, ChangePassword };
using Failing = QList<Action>;

SecretBytes secret(const QByteArray& text) {
    return SecretBytes(QByteArrayView(text));
}

EntryList entriesNamed(const QByteArray& tag) {
    return {Entry{cp(u"邮箱"), tag + "-alice", tag + "-pw", "", "", "", "", ""},
            Entry{cp(u"游戏"), tag + "-bob", tag + "-pw-2", "", "", "", "", ""}};
}

// Moves what lies at inside to the folder elsewhere and leaves a link to it in its place: what the link leads
// to is a sound store (or folder of them), so a program that follows it would find nothing wrong.
void plantLinkFor(const QString& inside, const QString& elsewhere) {
    const QString away = QDir(elsewhere).filePath(QFileInfo(inside).fileName());
    if (QFileInfo::exists(inside))
        QVERIFY2(QFile::rename(inside, away), qPrintable(inside));
    else
        writeAll(away, "a file outside the run folder");
    QVERIFY(QFile::link(away, inside));
}

struct Planted {
    QString name;                      // for the message
    std::function<QString()> inside;   // the name the link takes
    std::function<void()> before = {}; // what happens in the folder before
};

} // namespace

Q_DECLARE_METATYPE(Failing)

class TestPlantedLinks : public QObject {
    Q_OBJECT
private slots:
    void plantedLink_data();
    void plantedLink();
    void linkToNothingAtCreation_data();
    void linkToNothingAtCreation();
};

void TestPlantedLinks::plantedLink_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<Failing>("failing");
    QTest::addColumn<bool>("storeReadable"); // the entry store itself is still in its place at the end
    QTest::newRow("account store") << u"DL.edb"_s << Failing{Action::Login, Action::Register, Action::ChangePassword}
                                   << true;
    QTest::newRow("entry store") << u"bobdata.edb"_s << Failing{Action::Read, Action::Save, Action::ChangePassword}
                                 << false;
    QTest::newRow("re-sealed store of a password change") << u"bobdata.edb.rekey"_s << Failing{} << true;
    QTest::newRow("versions folder") << u"备份"_s << Failing{Action::Save, Action::ChangePassword} << true;
    QTest::newRow("a version") << u"version"_s << Failing{} << true;
    QTest::newRow("a retired key") << u"key"_s << Failing{} << true;
    QTest::newRow("temporary name of a store made anew") << u"bobdata.edb.new.vtmp"_s << Failing{} << true;
    QTest::newRow("lock file") << u"DL.edb.lock"_s << Failing{Action::Save, Action::Register, Action::ChangePassword}
                               << true;
}

// A link planted at any name the program reads or writes in its folder: each action either refuses or works
// on the folder's own files; what the link leads to is neither read into the program nor changed; nothing
// reports success that did not happen, and afterwards exactly one password opens all entries.
void TestPlantedLinks::plantedLink() {
    QFETCH(QString, planted);
    QFETCH(Failing, failing);
    QFETCH(bool, storeReadable);
    TestRunDirectory run;
    QTemporaryDir elsewhere;

    // A registered account with a saved store, one kept version and one retired key.
    QCOMPARE(AccountStore::ensureAccountStore(), AccountStore::Ensured::Created);
    SecretBytes key;
    QCOMPARE(AccountStore::addAccount(Account, secret(Password), &key), StoreError::None);
    QCOMPARE(EntryStore::saveEntries(Account, key, entriesNamed("first")), StoreError::None);
    QCOMPARE(EntryStore::saveEntries(Account, key, entriesNamed("kept")), StoreError::None);
    QCOMPARE(RetiredKeys::retire(Account, secret(Password), key), StoreError::None);
    const QList<BackupFolder::File> versions = StoreVersions::versionsOf(Account);
    const QList<BackupFolder::File> keys = BackupFolder::filesNamed(u"bobkey-"_s);
    QCOMPARE(versions.size(), 1);
    QCOMPARE(keys.size(), 1);

    QString inside = run.filePath(planted);
    if (planted == u"version"_s)
        inside = versions[0].path;
    else if (planted == u"key"_s)
        inside = keys[0].path;
    else if (planted == u"bobdata.edb.new.vtmp"_s) {
        // Copied away, the store removed behind the program's back: the save makes it anew under this name.
        QVERIFY(QFile::copy(EntryStoreFile::path(Account), inside));
        QVERIFY(QFile::remove(EntryStoreFile::path(Account)));
    } else if (planted == u"bobdata.edb.rekey"_s)
        QVERIFY(QFile::copy(EntryStoreFile::path(Account), inside));
    plantLinkFor(inside, elsewhere.path());
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> outside = folderSnapshot(elsewhere.path());
    const bool storeRemoved = planted == u"bobdata.edb.new.vtmp"_s;

    QMap<Action, StoreStatus> done;
    SecretBytes loginKey;
    done[Action::Login] =
        AccountStore::matchCredentials(Account, secret(Password), [&](const SecretBytes& k) { loginKey = k; });
    if (done[Action::Login] && loginKey.size() == 0)
        done[Action::Login] = StoreStatus(StoreError::NotFound, u"no match"_s);
    EntryList read;
    done[Action::Read] = EntryStore::loadEntries(Account, key, read);
    if (done[Action::Read])
        QCOMPARE(read, storeRemoved ? EntryList() : entriesNamed("kept"));
    for (const StoreVersions::Version& version : StoreVersions::versionsOf(Account)) {
        EntryList entries;
        QCOMPARE(StoreVersions::loadVersion(version, Account, key, entries), StoreError::None);
        QCOMPARE(entries, entriesNamed("first"));
        QVERIFY(version.path != inside);
    }
    // A link in a version's place, handed to the reader all the same, is not read through.
    if (planted == u"version"_s) {
        EntryList entries;
        QCOMPARE(StoreVersions::loadVersion({inside, versions[0].madeAt}, Account, key, entries), StoreError::NotAFile);
    }
    done[Action::Save] = EntryStore::saveEntries(Account, key, entriesNamed("saved"));
    done[Action::Register] = AccountStore::addAccount("amy", secret("amy-pw-1"));
    done[Action::ChangePassword] = RetiredKeys::retire(Account, secret(Password), key);
    if (done[Action::ChangePassword])
        done[Action::ChangePassword] = AccountStore::updatePassword(Account, secret(Password), secret(NewPassword));

    for (auto it = done.begin(); it != done.end(); ++it) {
        const bool fails = failing.contains(it.key());
        QVERIFY2(it.value().ok() != fails,
                 qPrintable(u"action %1: %2 %3"_s.arg(int(it.key()))
                                .arg(QString::fromLatin1(storeErrorName(it.value().error())), it.value().detail())));
        // A refusal names the link, not a damaged file or a full disk.
        if (fails)
            QCOMPARE(it.value().error(), StoreError::NotAFile);
    }

    QVERIFY2(folderSnapshot(elsewhere.path()) == outside, "a file outside the run folder changed");
    const QFileInfo link(inside);
    QVERIFY2(!link.exists() || link.isSymLink(), "a link was replaced by a store written through it");

    // Exactly one password opens the account, and its key opens all entries.
    const bool changed = done[Action::ChangePassword].ok();
    if (planted == u"DL.edb"_s)
        QVERIFY(QFile::remove(AccountStore::path()) &&
                QFile::rename(QDir(elsewhere.path()).filePath(planted), AccountStore::path()));
    SecretBytes now;
    QVERIFY(AccountStore::verifyPassword(Account, secret(changed ? NewPassword : Password), &now));
    QVERIFY(!AccountStore::verifyPassword(Account, secret(changed ? Password : NewPassword)));
    if (storeReadable) {
        EntryList stored;
        QCOMPARE(EntryStore::loadEntries(Account, now, stored), StoreError::None);
        QCOMPARE(stored, done[Action::Save] ? entriesNamed("saved") : entriesNamed("kept"));
    }
}

void TestPlantedLinks::linkToNothingAtCreation_data() {
    QTest::addColumn<QString>("planted");
    QTest::newRow("account store at the first start") << u"DL.edb"_s;
    QTest::newRow("entry store of a new account") << u"bobdata.edb"_s;
}

// A link to a name that does not exist yet, planted where a store is about to be made: the store is not made
// through it (which would put it outside the folder), and the link stays as it is.
void TestPlantedLinks::linkToNothingAtCreation() {
    QFETCH(QString, planted);
    TestRunDirectory run;
    QTemporaryDir elsewhere;
    const QString inside = run.filePath(planted);
    const QString away = QDir(elsewhere.path()).filePath(planted);
    if (planted != u"DL.edb"_s)
        QCOMPARE(AccountStore::ensureAccountStore(), AccountStore::Ensured::Created);
    QVERIFY(QFile::link(away, inside));

    if (planted == u"DL.edb"_s) {
        // Left for the login, which names the link.
        QCOMPARE(AccountStore::ensureAccountStore(), AccountStore::Ensured::Existed);
        QCOMPARE(AccountStore::addAccount(Account, secret(Password)), StoreError::NotAFile);
        QCOMPARE(AccountStore::matchCredentials(Account, secret(Password), [](const SecretBytes&) {}),
                 StoreError::NotAFile);
    } else {
        QVERIFY(AccountStore::entryStoreNameTaken(inside));
        QCOMPARE(EntryStore::createEntryStore(Account, randomEntryKey()), StoreError::NotAFile);
    }
    QVERIFY(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QVERIFY(QFileInfo(inside).isSymLink());
}

QTEST_GUILESS_MAIN(TestPlantedLinks)
#include "TestPlantedLinks.moc"
