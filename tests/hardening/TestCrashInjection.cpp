#include "CrashEntries.h"
#include "TestSupport.h"

#include "accounts/AccountStore.h"
#include "notebook/EntryStore.h"
#include "notebook/StoreVersions.h"
#include "session/DataFolder.h"
#include "session/SettingsFile.h"
#include "vault/AtomicFile.h"
#include "vault/RunDirectory.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

enum class Operation { EntrySave, PasswordChange };
enum class Ended { Killed, Completed, Broken };

constexpr int Rounds = 200;
constexpr int MaxRows = 1200;

struct ChildRun {
    Ended ended = Ended::Broken;
    qint64 goToDoneUs = -1; // only for a run that was not killed
};

// The kills spread over the time a run took while it was measured. A machine that slows down afterwards (other
// tests starting beside this one) can make every kill land before the new content: after each stretch of
// rounds that saw nothing but the old content the spread doubles, so that both outcomes are still reached.
qint64 widenedAfterOldOnly(qint64 widen, int round, int roundsPastTheSwitch) {
    constexpr int Stretch = 25;
    return round > 0 && round % Stretch == 0 && roundsPastTheSwitch == 0 ? widen * 2 : widen;
}

// Runs the child and kills it delayUs after it said "go"; with a negative delay it runs to its end and the
// time from "go" to "done" is measured.
ChildRun runChild(const QStringList& arguments, qint64 delayUs) {
    ChildRun run;
    QProcess child;
    child.setProgram(QStringLiteral(CRASH_CHILD));
    child.setArguments(arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForStarted(10000))
        return run;
    QByteArray out;
    while (!out.contains("go\n")) {
        if (!child.waitForReadyRead(10000))
            return run;
        out += child.readAllStandardOutput();
    }
    QElapsedTimer sinceGo;
    sinceGo.start();
    if (delayUs >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        // The child is not reaped before waitForFinished, so its pid cannot have been reused.
        ::kill(pid_t(child.processId()), SIGKILL);
    } else {
        while (!out.contains("done\n") && child.waitForReadyRead(30000))
            out += child.readAllStandardOutput();
        run.goToDoneUs = sinceGo.nsecsElapsed() / 1000;
    }
    if (!child.waitForFinished(30000))
        return run;
    out += child.readAllStandardOutput();
    if (child.exitStatus() == QProcess::CrashExit)
        run.ended = Ended::Killed;
    else if (child.exitCode() == 0 && out.contains("done\n"))
        run.ended = Ended::Completed;
    return run;
}

QByteArray hex(const SecretBytes& key) {
    return key.view().toByteArray().toHex();
}

// The folder after a round, once the next start has removed a killed writer's temporary files: only the
// stores (and the lock file) are left; a re-sealed entry store waiting beside them was settled by the login.
QStringList filesAfterCleanUp(const QString& folder) {
    AtomicFile::removeLeftovers(folder);
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QStringLiteral("DL.edb.lock"));
    names.sort();
    return names;
}

// The entry key the password opens, and how many records it matched (-1 when the store did not open).
int login(const QByteArray& account, const QByteArray& password, SecretBytes& key) {
    int matches = 0;
    const StoreStatus read =
        AccountStore::matchCredentials(account, SecretBytes(QByteArrayView(password)), [&](const SecretBytes& k) {
            key = k;
            ++matches;
        });
    return read ? matches : -1;
}

} // namespace

Q_DECLARE_METATYPE(Operation)

class TestCrashInjection : public QObject {
    Q_OBJECT
private slots:
    void killedAtRandom_data();
    void killedAtRandom();
    void registrationDuringPasswordChange();
    void saveRacingPasswordChange_data();
    void saveRacingPasswordChange();
    void killedDuringMergeSave();
    void killedDuringDataFolderMove_data();
    void killedDuringDataFolderMove();

private:
    CheapKdfCost m_cost;
};

void TestCrashInjection::killedAtRandom_data() {
    QTest::addColumn<Operation>("operation");
    QTest::newRow("entry save") << Operation::EntrySave;
    QTest::newRow("password change") << Operation::PasswordChange;
}

// A writer killed at any moment of its work leaves the old content or the new one, whole: the entries open
// and equal one of the two tables; exactly one of the two passwords logs in and its key opens every entry.
void TestCrashInjection::killedAtRandom() {
    QFETCH(Operation, operation);
    TestRunDirectory dir;
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QByteArray account = "bob";
    const QByteArray bystander = "carol";

    AccountStore::ensureAccountStore();
    SecretBytes key;
    QVERIFY(AccountStore::addAccount(account, SecretBytes(QByteArrayView("pw-start")), &key));
    QVERIFY(AccountStore::addAccount(bystander, SecretBytes(QByteArrayView("carol-pw"))));
    EntryList stored = crashEntries(40, seed);
    QVERIFY(EntryStore::saveEntries(account, key, stored));
    QStringList keep{QStringLiteral("DL.edb"), QStringLiteral("bobdata.edb")};
    keep.sort();

    QByteArray password = "pw-start";
    int round = 0;
    const auto arguments = [&](int rows) {
        if (operation == Operation::EntrySave)
            return QStringList{QStringLiteral("save"),       dir.path(),
                               QString::fromLatin1(account), QString::fromLatin1(hex(key)),
                               QString::number(rows),        QString::number(seed + round)};
        return QStringList{QStringLiteral("password"), dir.path(), QString::fromLatin1(account),
                           QString::fromLatin1(password), QStringLiteral("pw-%1").arg(round)};
    };
    QByteArray accountFileBefore; // the account store as each round found it
    const auto settle = [&](const ChildRun& run, int rows, bool& changed) {
        if (operation == Operation::EntrySave) {
            EntryList now;
            QCOMPARE(EntryStore::loadEntries(account, key, now).error(), StoreError::None);
            const EntryList written = crashEntries(rows, seed + round);
            QVERIFY2(now == stored || now == written,
                     qPrintable(QStringLiteral("round %1, seed %2").arg(round).arg(seed)));
            if (run.ended == Ended::Completed)
                QVERIFY(now == written);
            changed = now == written && now != stored;
            // Every kept version opens whole, and a save that took effect kept the store it replaced.
            const QList<StoreVersions::Version> versions = StoreVersions::versionsOf(account);
            if (run.ended == Ended::Completed)
                QVERIFY(versions.size() <= StoreVersions::kKeptPerAccount);
            for (qsizetype v = 0; v < versions.size(); ++v) {
                EntryList kept;
                QCOMPARE(StoreVersions::loadVersion(versions[v], account, key, kept), StoreError::None);
                if (v == 0 && changed)
                    QVERIFY2(kept == stored, qPrintable(QStringLiteral("round %1, seed %2").arg(round).arg(seed)));
            }
            stored = now;
            return;
        }
        const QByteArray next = QStringLiteral("pw-%1").arg(round).toLatin1();
        SecretBytes oldKey, newKey;
        const int oldMatches = login(account, password, oldKey);
        const int newMatches = login(account, next, newKey);
        QVERIFY2(oldMatches + newMatches == 1,
                 qPrintable(QStringLiteral("round %1: %2 + %3 logins").arg(round).arg(oldMatches).arg(newMatches)));
        if (run.ended == Ended::Completed)
            QCOMPARE(newMatches, 1);
        EntryList now;
        QCOMPARE(EntryStore::loadEntries(account, newMatches ? newKey : oldKey, now).error(), StoreError::None);
        QVERIFY(now == stored);
        SecretBytes unused;
        QCOMPARE(login(bystander, "carol-pw", unused), 1);
        if (newMatches) {
            // The old account store brought back (a backup, a synced copy) lets the old password in again,
            // but its key opens none of the entries: not those re-sealed by the change, nor any saved after.
            stored = crashEntries(3, seed + round);
            QVERIFY(EntryStore::saveEntries(account, newKey, stored));
            const QByteArray current = readAll(AccountStore::path());
            writeAll(AccountStore::path(), accountFileBefore);
            SecretBytes revokedKey;
            QCOMPARE(login(account, password, revokedKey), 1);
            QCOMPARE(EntryStore::loadEntries(account, revokedKey, now).error(), StoreError::WrongPasswordOrDamaged);
            writeAll(AccountStore::path(), current);
            password = next;
        }
        changed = newMatches == 1;
    };

    // How long the operation takes here (the middle of three runs), empty and at its largest, so the kills spread over
    // all of it.
    qint64 shortestUs = 0, longestUs = 0;
    for (const int rows : {0, MaxRows}) {
        QList<qint64> times;
        for (int i = 0; i < 3; ++i, ++round) {
            accountFileBefore = readAll(AccountStore::path());
            const ChildRun run = runChild(arguments(rows), -1);
            QCOMPARE(run.ended, Ended::Completed);
            times.append(run.goToDoneUs);
            bool changed = false;
            settle(run, rows, changed);
            if (QTest::currentTestFailed())
                return;
        }
        std::sort(times.begin(), times.end());
        (rows == 0 ? shortestUs : longestUs) = times[1];
        if (operation == Operation::PasswordChange)
            longestUs = shortestUs = std::max(shortestUs, longestUs);
    }

    int killedOld = 0, killedNew = 0, completed = 0;
    qint64 widen = 1;
    for (int i = 0; i < Rounds || (killedNew + completed == 0 && i < 3 * Rounds); ++i, ++round) {
        widen = widenedAfterOldOnly(widen, i, killedNew + completed);
        const int rows = operation == Operation::EntrySave ? int(random.bounded(MaxRows + 1)) : 0;
        const qint64 spanUs = (shortestUs + (longestUs - shortestUs) * rows / MaxRows) * widen;
        const qint64 delayUs = qint64(random.bounded(double(spanUs) * 1.25));
        accountFileBefore = readAll(AccountStore::path());
        const ChildRun run = runChild(arguments(rows), delayUs);
        QVERIFY2(run.ended != Ended::Broken, qPrintable(QStringLiteral("round %1 did not run").arg(round)));
        bool changed = false;
        settle(run, rows, changed);
        if (QTest::currentTestFailed())
            return;
        if (run.ended == Ended::Completed)
            ++completed;
        else
            ++(changed ? killedNew : killedOld);
        QCOMPARE(filesAfterCleanUp(dir.path()), keep);
    }
    qInfo("%d rounds over %lld..%lld us (widened %lld times): %d killed before the new content, %d killed after "
          "it, %d completed",
          killedOld + killedNew + completed, shortestUs, longestUs, widen, killedOld, killedNew, completed);
    // The kills landed on both sides of the moment the new content takes over.
    QVERIFY(killedOld > 0);
    QVERIFY(killedNew + completed > 0);
}

// Two programs in one run folder, one changing a password while the other registers: the lock on the
// account store keeps both changes, every round, and each account's key opens its own entries.
void TestCrashInjection::registrationDuringPasswordChange() {
    TestRunDirectory dir;
    AccountStore::ensureAccountStore();
    SecretBytes key;
    QVERIFY(AccountStore::addAccount("bob", SecretBytes(QByteArrayView("pw-0")), &key));
    const EntryList stored = crashEntries(200, 7);
    QVERIFY(EntryStore::saveEntries("bob", key, stored));

    constexpr int Rounds = 12;
    for (int round = 0; round < Rounds; ++round) {
        const QString name = QStringLiteral("user%1").arg(round);
        QProcess change, registration;
        for (QProcess* child : {&change, &registration}) {
            child->setProgram(QStringLiteral(CRASH_CHILD));
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        change.setArguments({QStringLiteral("password"), dir.path(), QStringLiteral("bob"),
                             QStringLiteral("pw-%1").arg(round), QStringLiteral("pw-%1").arg(round + 1),
                             QStringLiteral("32768")});
        // The registration derives its key in a fraction of the time the change holds the account store, so
        // its write falls inside the change's.
        registration.setArguments({QStringLiteral("register"), dir.path(), name, QStringLiteral("pw-of-%1").arg(name),
                                   QStringLiteral("4096")});
        change.start();
        registration.start();
        for (QProcess* child : {&change, &registration}) {
            QVERIFY(child->waitForFinished(60000));
            QCOMPARE(child->exitStatus(), QProcess::NormalExit);
            QCOMPARE(child->exitCode(), 0);
        }

        SecretBytes bobKey;
        QCOMPARE(login("bob", QStringLiteral("pw-%1").arg(round + 1).toLatin1(), bobKey), 1);
        EntryList entries;
        QVERIFY(EntryStore::loadEntries("bob", bobKey, entries));
        QVERIFY(entries == stored);
        for (int earlier = 0; earlier <= round; ++earlier) {
            const QByteArray user = QStringLiteral("user%1").arg(earlier).toLatin1();
            SecretBytes userKey;
            QVERIFY2(login(user, "pw-of-" + user, userKey) == 1,
                     qPrintable(QStringLiteral("round %1: %2 lost").arg(round).arg(QString::fromLatin1(user))));
            QVERIFY(EntryStore::loadEntries(user, userKey, entries));
        }
    }
}

void TestCrashInjection::saveRacingPasswordChange_data() {
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::newRow("password changed while the save waits at its commit") << true;
    QTest::newRow("nothing in between") << false;
}

// Another program's save opened the store under the old key and is held at its commit (its new store
// written and synced beside the old one) while this one changes the password: the save then writes nothing
// and says why, instead of putting entries sealed under the retired key in the store's place. Afterwards
// exactly one password opens all entries, and they are the ones whose save reported success.
void TestCrashInjection::saveRacingPasswordChange() {
    QFETCH(bool, changedMeanwhile);
    TestRunDirectory dir;
    AccountStore::ensureAccountStore();
    SecretBytes key;
    QVERIFY(AccountStore::addAccount("bob", SecretBytes(QByteArrayView("pw-old")), &key));
    const EntryList stored = crashEntries(50, 3);
    QVERIFY(EntryStore::saveEntries("bob", key, stored));

    QProcess save;
    save.setProgram(QStringLiteral(CRASH_CHILD));
    save.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    save.setArguments({QStringLiteral("held-save"), dir.path(), QStringLiteral("bob"), QString::fromLatin1(hex(key)),
                       QStringLiteral("80"), QStringLiteral("9")});
    save.start();
    QVERIFY(save.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("held\n")) {
        QVERIFY2(save.waitForReadyRead(30000), out.constData());
        out += save.readAllStandardOutput();
    }
    if (changedMeanwhile)
        QCOMPARE(AccountStore::updatePassword("bob", SecretBytes(QByteArrayView("pw-old")),
                                              SecretBytes(QByteArrayView("pw-new"))),
                 StoreError::None);
    save.write("go\n");
    save.closeWriteChannel();
    QVERIFY(save.waitForFinished(30000));
    out += save.readAllStandardOutput();
    QCOMPARE(save.exitStatus(), QProcess::NormalExit);
    if (changedMeanwhile) {
        QCOMPARE(save.exitCode(), 1);
        QVERIFY2(out.contains("failed: key changed meanwhile\n"), out.constData());
    } else {
        QCOMPARE(save.exitCode(), 0);
        QVERIFY2(out.contains("done\n"), out.constData());
    }

    const QByteArray now = changedMeanwhile ? "pw-new" : "pw-old";
    SecretBytes nowKey, otherKey;
    QCOMPARE(login("bob", now, nowKey), 1);
    QCOMPARE(login("bob", changedMeanwhile ? "pw-old" : "pw-new", otherKey), 0);
    EntryList entries;
    QCOMPARE(EntryStore::loadEntries("bob", nowKey, entries), StoreError::None);
    QVERIFY(entries == (changedMeanwhile ? stored : crashEntries(80, 9)));
    QCOMPARE(filesAfterCleanUp(dir.path()), (QStringList{QStringLiteral("DL.edb"), QStringLiteral("bobdata.edb")}));
}

// A merge's save killed at any moment leaves the store as it was or the merged rows, whole, identities and
// all; the versions kept meanwhile open too.
void TestCrashInjection::killedDuringMergeSave() {
    TestRunDirectory dir;
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QByteArray account = "bob";
    AccountStore::ensureAccountStore();
    SecretBytes key;
    QVERIFY(AccountStore::addAccount(account, SecretBytes(QByteArrayView("pw-start")), &key));
    EntryList stored = withCrashIds(crashEntries(60, seed), seed);
    QVERIFY(EntryStore::saveEntries(account, key, stored));
    const int maxRows = MaxRows / 2;
    int round = 0;
    const auto arguments = [&](int rows) {
        return QStringList{QStringLiteral("merge"),      dir.path(),
                           QString::fromLatin1(account), QString::fromLatin1(hex(key)),
                           QString::number(rows),        QString::number(seed + round)};
    };
    const auto settle = [&](const ChildRun& run, int rows, bool& changed) {
        EntryList now;
        QCOMPARE(EntryStore::loadEntries(account, key, now).error(), StoreError::None);
        const EntryList merged = crashMerged(stored, rows, seed + round);
        QVERIFY2(now == stored || now == merged, qPrintable(QStringLiteral("round %1, seed %2").arg(round).arg(seed)));
        if (run.ended == Ended::Completed)
            QVERIFY(now == merged);
        for (const StoreVersions::Version& version : StoreVersions::versionsOf(account)) {
            EntryList kept;
            QCOMPARE(StoreVersions::loadVersion(version, account, key, kept), StoreError::None);
        }
        changed = now != stored;
        stored = now;
    };

    QList<qint64> times;
    for (int i = 0; i < 3; ++i, ++round) {
        const ChildRun run = runChild(arguments(maxRows), -1);
        QCOMPARE(run.ended, Ended::Completed);
        times.append(run.goToDoneUs);
        bool changed = false;
        settle(run, maxRows, changed);
        if (QTest::currentTestFailed())
            return;
    }
    std::sort(times.begin(), times.end());
    const qint64 measuredUs = times[1];
    int killedOld = 0, killedNew = 0, completed = 0;
    qint64 widen = 1;
    for (int i = 0; i < Rounds / 2 || (killedNew + completed == 0 && i < 3 * Rounds / 2); ++i, ++round) {
        widen = widenedAfterOldOnly(widen, i, killedNew + completed);
        const qint64 spanUs = measuredUs * widen;
        const int rows = int(random.bounded(maxRows + 1));
        const ChildRun run = runChild(arguments(rows), qint64(random.bounded(double(spanUs) * 1.25)));
        QVERIFY2(run.ended != Ended::Broken, qPrintable(QStringLiteral("round %1 did not run").arg(round)));
        bool changed = false;
        settle(run, rows, changed);
        if (QTest::currentTestFailed())
            return;
        if (run.ended == Ended::Completed)
            ++completed;
        else
            ++(changed ? killedNew : killedOld);
    }
    qInfo("%d merge rounds over %lld us (widened %lld times): %d killed before the merged rows, %d killed after, "
          "%d completed",
          killedOld + killedNew + completed, measuredUs, widen, killedOld, killedNew, completed);
    QVERIFY(killedOld > 0);
    QVERIFY(killedNew + completed > 0);
}

void TestCrashInjection::killedDuringDataFolderMove_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("moved") << QStringLiteral("move");
    QTest::newRow("copied") << QStringLiteral("copy");
}

// A move of the stores to a new data folder killed at any moment: the next start uses the old folder or the new
// one, and the one it uses holds every store and kept version as it was; after a move, the other holds none
// that a later move would have to leave alone.
void TestCrashInjection::killedDuringDataFolderMove() {
    QFETCH(QString, how);
    TestRunDirectory dir;
    QTemporaryDir target;
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QByteArray account = "bob";
    AccountStore::ensureAccountStore();
    SecretBytes key;
    QVERIFY(AccountStore::addAccount(account, SecretBytes(QByteArrayView("pw-start")), &key));
    for (int save = 0; save < 4; ++save)
        QVERIFY(EntryStore::saveEntries(account, key, crashEntries(MaxRows, seed + quint32(save))));
    // The store files of a folder by name, without the lock files, the settings and what a start removes.
    const auto stores = [](const QString& folder) {
        QMap<QString, QByteArray> files = folderSnapshot(folder);
        files.removeIf([](const QMap<QString, QByteArray>::iterator& file) {
            return !file.key().endsWith(QStringLiteral(".edb")) || file.key().contains(AtomicFile::temporarySuffix());
        });
        return files;
    };
    const QMap<QString, QByteArray> original = stores(dir.path());
    QCOMPARE(original.size(), 5); // the two stores and three versions
    const auto reset = [&] {
        for (const QString& folder : {dir.path(), target.path()})
            for (const QString& name : folderSnapshot(folder).keys())
                if (name != QStringLiteral("M配置.ini"))
                    QFile::remove(QDir(folder).filePath(name));
        QDir(target.path()).rmdir(QStringLiteral("备份"));
        QDir(dir.path()).mkdir(QStringLiteral("备份"));
        for (auto file = original.cbegin(); file != original.cend(); ++file)
            writeAll(dir.filePath(file.key()), file.value());
        QVERIFY(SettingsFile::writeValue(DataFolder::settingKey(), QByteArray()));
    };
    const QStringList arguments{QStringLiteral("datafolder"), dir.path(), target.path(), how};
    // What the next start finds: the folder it takes holds every store as it was.
    const auto settle = [&](bool& moved) {
        QCOMPARE(DataFolder::takeAtStart(), DataFolder::Verdict::Usable);
        const QString used = RunDirectory::dataPath();
        moved = used == target.path();
        QVERIFY2(moved || used == dir.path(), qPrintable(used));
        QVERIFY2(stores(used) == original, qPrintable(QStringLiteral("seed %1, in %2").arg(seed).arg(used)));
        QVERIFY2(!DataFolder::holdsStores(moved ? dir.path() : target.path()),
                 qPrintable(QStringLiteral("seed %1").arg(seed)));
        DataFolder::release();
    };

    QList<qint64> times;
    for (int i = 0; i < 3; ++i) {
        reset();
        const ChildRun run = runChild(arguments, -1);
        QCOMPARE(run.ended, Ended::Completed);
        times.append(run.goToDoneUs);
        bool moved = false;
        settle(moved);
        QVERIFY(moved);
    }
    std::sort(times.begin(), times.end());
    int killedOld = 0, killedNew = 0, completed = 0;
    qint64 widen = 1;
    for (int i = 0; i < Rounds / 2 || (killedNew + completed == 0 && i < 3 * Rounds); ++i) {
        widen = widenedAfterOldOnly(widen, i, killedNew + completed);
        reset();
        const ChildRun run = runChild(arguments, qint64(random.bounded(double(times[1] * widen) * 1.25)));
        QVERIFY2(run.ended != Ended::Broken, qPrintable(QStringLiteral("round %1 did not run").arg(i)));
        bool moved = false;
        settle(moved);
        if (QTest::currentTestFailed())
            return;
        if (run.ended == Ended::Completed)
            ++completed;
        else
            ++(moved ? killedNew : killedOld);
    }
    qInfo("over %lld us: %d killed in the old folder, %d in the new one, %d completed", times[1], killedOld, killedNew,
          completed);
    QVERIFY(killedOld > 0);
    QVERIFY(killedNew + completed > 0);
}

QTEST_GUILESS_MAIN(TestCrashInjection)
#include "TestCrashInjection.moc"
