#include "notebook/NotebookStore.h"

#include "TestSupport.h"
#include "notebook/EntryStore.h"
#include "session/EntryStoreFile.h"
#include "session/Session.h"

#include <QtTest>

#include <thread>

using namespace Qt::StringLiterals;

// The store as a table knows it across reads, saves and merges, on real store files: two notebooks on one
// account stand for two computers sharing the file.

namespace {

using Outcome = NotebookStore::MergeStart::Outcome;
using Finish = NotebookStore::Finish;
using StoreMerge::Choice;

// Hands the work to a thread of its own and waits for it, as the window's busy bar does; counts the hand-overs.
struct OffThread {
    int runs = 0;
    NotebookStore::Runner runner() {
        return [this](const std::function<void()>& work) {
            ++runs;
            std::thread(work).join();
        };
    }
};

struct Notebook {
    EntryTable table;
    NotebookStore store;
    explicit Notebook(const Session& session) : store(session, table) { store.lookAtStore(); }
};

// Rows written as "address:password".
void addRows(EntryTable& table, const QStringList& rows) {
    for (const QString& text : rows) {
        const int row = table.appendRow();
        table.setCellText(row, EntryTable::AddressColumn, text.section(u':', 0, 0).toUtf8());
        table.setCellText(row, EntryTable::PasswordColumn, text.section(u':', 1).toUtf8());
    }
}

QStringList rowsOf(const EntryTable& table) {
    QStringList rows;
    for (int row = 1; row <= table.rowCount(); ++row)
        rows.append(QString::fromUtf8(table.storedText(row, EntryTable::AddressColumn)) + u':' +
                    QString::fromUtf8(table.storedText(row, EntryTable::PasswordColumn)));
    return rows;
}

int rowOf(const EntryTable& table, const QString& address) {
    for (int row = 1; row <= table.rowCount(); ++row)
        if (table.storedText(row, EntryTable::AddressColumn) == address.toUtf8())
            return row;
    qFatal("no row %s", qPrintable(address));
}

// The read button's way: the rows read, taken in below the table's, then recorded.
StoreStatus readIn(Notebook& notebook, const NotebookStore::Runner& run = {}) {
    NotebookStore::Read read;
    notebook.store.read(read, run);
    if (read.status) {
        notebook.table.appendRowsOf(read.rows);
        notebook.store.tookIn(read);
    }
    return read.status;
}

// The merged rows in the table's place, as the window does, then saved.
void takeMerged(Notebook& notebook, EntryTable& merged) {
    notebook.table.clearRows();
    notebook.table.appendRowsOf(merged);
    QVERIFY(notebook.store.save());
}

QStringList passwordsOf(const EntryTable& table) {
    QStringList passwords;
    for (int row = 1; row <= table.rowCount(); ++row)
        passwords.append(QString::fromUtf8(table.storedText(row, EntryTable::PasswordColumn)));
    return passwords;
}

} // namespace

Q_DECLARE_METATYPE(StoreMerge::Choice)
Q_DECLARE_METATYPE(NotebookStore::Finish)

class TestNotebookStore : public QObject {
    Q_OBJECT
    std::optional<TestRunDirectory> m_dir;
    Session m_session;

    void makeStore(const QStringList& rows) {
        Notebook writer(m_session);
        addRows(writer.table, rows);
        QVERIFY(writer.store.save());
    }

private slots:
    void init() {
        m_dir.emplace();
        m_session.currentAccount = "bob";
        m_session.entryKey = randomKey();
        QVERIFY(EntryStore::createEntryStore(m_session.currentAccount, m_session.entryKey));
    }
    void cleanup() { m_dir.reset(); }

    // The read, the save and the fingerprint: what counts as unsaved, and the slow parts off the thread.
    void readAndSave() {
        makeStore({u"a:1"_s, u"b:2"_s});
        Notebook notebook(m_session);
        OffThread thread;
        QVERIFY(readIn(notebook, thread.runner()));
        QCOMPARE(thread.runs, 1);
        QCOMPARE(rowsOf(notebook.table), (QStringList{u"a:1"_s, u"b:2"_s}));
        QVERIFY(!notebook.store.hasUnsavedChanges());
        QVERIFY(!notebook.store.storeChangedSince(thread.runner()));

        notebook.table.setCellText(1, EntryTable::PasswordColumn, "9");
        QVERIFY(notebook.store.hasUnsavedChanges());
        QVERIFY(notebook.store.save(thread.runner()));
        QCOMPARE(thread.runs, 3);
        QVERIFY(!notebook.store.hasUnsavedChanges());
        QVERIFY(!notebook.store.storeChangedSince());

        Notebook other(m_session);
        QVERIFY(readIn(other));
        QCOMPARE(rowsOf(other.table), (QStringList{u"a:9"_s, u"b:2"_s}));
    }

    // A read below rows of the table's own leaves them unsaved: the saved fingerprint stays that of the empty
    // table, and the rows read count as unsaved with them. An empty table never counts as unsaved.
    void readBelowRows() {
        makeStore({u"a:1"_s});
        Notebook notebook(m_session);
        addRows(notebook.table, {u"typed:0"_s});
        QVERIFY(notebook.store.hasUnsavedChanges());
        QVERIFY(readIn(notebook));
        QCOMPARE(rowsOf(notebook.table), (QStringList{u"typed:0"_s, u"a:1"_s}));
        QVERIFY(notebook.store.hasUnsavedChanges());
        notebook.table.clearRows();
        QVERIFY(!notebook.store.hasUnsavedChanges());
    }

    void missingStore() {
        QVERIFY(QFile::remove(EntryStoreFile::path(m_session.currentAccount)));
        Notebook notebook(m_session);
        QVERIFY(readIn(notebook));
        QCOMPARE(notebook.table.rowCount(), 0);
        QVERIFY(!notebook.store.storeChangedSince());
        QCOMPARE(notebook.store.startMerge().outcome, Outcome::StoreMissing);
        QVERIFY(!notebook.store.mergePending());
        addRows(notebook.table, {u"a:1"_s});
        QVERIFY(notebook.store.save());
        QVERIFY(!notebook.store.storeChangedSince());
    }

    // The store on disk against the one the table last read or saved.
    void storeChangedSince_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changed");
        QTest::newRow("untouched") << u"none"_s << false;
        QTest::newRow("written by another") << u"write"_s << true;
        QTest::newRow("removed") << u"remove"_s << true;
        QTest::newRow("an older copy put back") << u"old copy"_s << true;
        QTest::newRow("replaced by an identical copy") << u"same copy"_s << false;
    }
    void storeChangedSince() {
        QFETCH(QString, change);
        QFETCH(bool, changed);
        const QString path = EntryStoreFile::path(m_session.currentAccount);
        makeStore({u"a:1"_s});
        const QByteArray older = readAll(path);
        makeStore({u"a:2"_s});
        Notebook notebook(m_session);
        QVERIFY(readIn(notebook));
        const QByteArray read = readAll(path);
        if (change == u"write")
            makeStore({u"a:3"_s});
        else if (change == u"remove")
            QVERIFY(QFile::remove(path));
        else if (change == u"old copy")
            writeAll(path, older);
        else if (change == u"same copy")
            writeAll(path, read);
        QCOMPARE(notebook.store.storeChangedSince(), changed);
    }

    // The rows a save of the empty table would delete, asked only of an empty table.
    void rowsEmptiedBySave_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("table");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qsizetype>("emptied");
        QTest::addColumn<int>("runs");
        QTest::newRow("empty table over rows")
            << QStringList{u"a:1"_s, u"b:2"_s, u"c:3"_s} << QStringList() << true << qsizetype(3) << 1;
        QTest::newRow("empty table over none") << QStringList() << QStringList() << true << qsizetype(0) << 1;
        QTest::newRow("a table with rows")
            << QStringList{u"a:1"_s} << QStringList{u"b:2"_s} << true << qsizetype(0) << 0;
        QTest::newRow("a store that does not open")
            << QStringList{u"a:1"_s} << QStringList() << false << qsizetype(0) << 1;
    }
    void rowsEmptiedBySave() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, table);
        QFETCH(bool, readable);
        QFETCH(qsizetype, emptied);
        QFETCH(int, runs);
        makeStore(stored);
        Session session;
        session.currentAccount = m_session.currentAccount;
        session.entryKey = readable ? m_session.entryKey : randomKey();
        Notebook notebook(session);
        addRows(notebook.table, table);
        OffThread thread;
        QCOMPARE(notebook.store.rowsEmptiedBySave(thread.runner()), emptied);
        QCOMPARE(thread.runs, runs);
    }

    // Two computers change the rows they share; the merge takes both sides' changes, and asks only about a row
    // both changed differently.
    void merge_data() {
        QTest::addColumn<QString>("theirChange");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QStringList>("merged");
        QTest::newRow("other rows") << u"b:22"_s << Choice::Undecided << QStringList{u"a:11"_s, u"b:22"_s, u"c:3"_s};
        QTest::newRow("the same row, ours chosen")
            << u"a:99"_s << Choice::Ours << QStringList{u"a:11"_s, u"b:2"_s, u"c:3"_s};
        QTest::newRow("the same row, theirs chosen")
            << u"a:99"_s << Choice::Theirs << QStringList{u"a:99"_s, u"b:2"_s, u"c:3"_s};
    }
    void merge() {
        QFETCH(QString, theirChange);
        QFETCH(Choice, choice);
        QFETCH(QStringList, merged);
        makeStore({u"a:1"_s, u"b:2"_s, u"c:3"_s});
        Notebook ours(m_session);
        Notebook theirs(m_session);
        QVERIFY(readIn(ours));
        QVERIFY(readIn(theirs));
        theirs.table.setCellText(rowOf(theirs.table, theirChange.section(u':', 0, 0)), EntryTable::PasswordColumn,
                                 theirChange.section(u':', 1).toUtf8());
        QVERIFY(theirs.store.save());
        ours.table.setCellText(rowOf(ours.table, u"a"_s), EntryTable::PasswordColumn, "11");
        QVERIFY(ours.store.storeChangedSince());

        OffThread thread;
        bool asked = false;
        const NotebookStore::MergeStart start = ours.store.startMerge(thread.runner(), [&asked] {
            asked = true;
            return true;
        });
        QCOMPARE(thread.runs, 1);
        QVERIFY(!asked);
        QVERIFY(ours.store.mergePending());
        const bool conflicts = choice != Choice::Undecided;
        QCOMPARE(start.outcome, conflicts ? Outcome::Conflicts : Outcome::Decided);
        QList<Choice> choices;
        if (conflicts) {
            const QList<StoreMerge::Versions> versions = ours.store.mergeConflicts();
            QCOMPARE(versions.size(), 1);
            QVERIFY(versions[0].ours && versions[0].theirs);
            choices = {choice};
        } else {
            QVERIFY(ours.store.mergeConflicts().isEmpty());
        }
        EntryTable rows;
        QCOMPARE(ours.store.finishMerge(choices, rows), Finish::Merged);
        QVERIFY(!ours.store.mergePending());
        QCOMPARE(rowsOf(rows), merged);
        takeMerged(ours, rows);
        QVERIFY(!ours.store.hasUnsavedChanges());
        QVERIFY(!ours.store.storeChangedSince());
        QVERIFY(theirs.store.storeChangedSince());
        Notebook later(m_session);
        QVERIFY(readIn(later));
        QCOMPARE(rowsOf(later.table), merged);
    }

    // A waiting merge finishes only as it started: a change of the table or of the store meanwhile, or a
    // missing choice, gives it up with nothing merged; so does a new merge or a drop.
    void finishRefused_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<Finish>("finish");
        QTest::newRow("the table changed") << u"table"_s << Finish::Changed;
        QTest::newRow("the store changed") << u"store"_s << Finish::Changed;
        QTest::newRow("a choice missing") << u"no choice"_s << Finish::NotPending;
        QTest::newRow("dropped") << u"drop"_s << Finish::NotPending;
        QTest::newRow("a new merge started") << u"merge"_s << Finish::Merged;
    }
    void finishRefused() {
        QFETCH(QString, meanwhile);
        QFETCH(Finish, finish);
        makeStore({u"a:1"_s, u"b:2"_s});
        Notebook ours(m_session);
        Notebook theirs(m_session);
        QVERIFY(readIn(ours));
        QVERIFY(readIn(theirs));
        theirs.table.setCellText(1, EntryTable::PasswordColumn, "99");
        QVERIFY(theirs.store.save());
        ours.table.setCellText(1, EntryTable::PasswordColumn, "11");
        QCOMPARE(ours.store.startMerge().outcome, Outcome::Conflicts);
        const QStringList table = rowsOf(ours.table);
        const QString path = EntryStoreFile::path(m_session.currentAccount);
        const QByteArray store = readAll(path);

        QList<Choice> choices{Choice::Theirs};
        if (meanwhile == u"table")
            ours.table.setCellText(2, EntryTable::PasswordColumn, "22");
        else if (meanwhile == u"store")
            makeStore({u"a:1"_s});
        else if (meanwhile == u"no choice")
            choices.clear();
        else if (meanwhile == u"drop")
            ours.store.dropMerge();
        else if (meanwhile == u"merge")
            QCOMPARE(ours.store.startMerge().outcome, Outcome::Conflicts);
        EntryTable rows;
        QCOMPARE(ours.store.finishMerge(choices, rows), finish);
        QVERIFY(!ours.store.mergePending());
        if (finish == Finish::Merged) {
            QCOMPARE(rowsOf(rows), (QStringList{u"a:99"_s, u"b:2"_s}));
            return;
        }
        QCOMPARE(rows.rowCount(), 0);
        if (meanwhile != u"table")
            QCOMPARE(rowsOf(ours.table), table);
        if (meanwhile != u"store")
            QCOMPARE(readAll(path), store);
        // Given up, it finishes no more.
        QCOMPARE(ours.store.finishMerge({Choice::Theirs}, rows), Finish::NotPending);
    }

    // Rows without identities (a store saved before rows had them) merge by content only once agreed to.
    void mergeByContent_data() {
        QTest::addColumn<bool>("agreed");
        QTest::newRow("agreed") << true;
        QTest::newRow("declined") << false;
    }
    void mergeByContent() {
        QFETCH(bool, agreed);
        QVERIFY(EntryStore::saveEntries(m_session.currentAccount, m_session.entryKey,
                                        {entryFrom({"mail", "alice", "1"}), entryFrom({"bank", "bob", "2"})}));
        Notebook ours(m_session);
        QVERIFY(readIn(ours));
        ours.table.setCellText(2, EntryTable::PasswordColumn, "4");
        QVERIFY(EntryStore::saveEntries(m_session.currentAccount, m_session.entryKey,
                                        {entryFrom({"mail", "alice", "1"}), entryFrom({"bank", "bob", "3"})}));
        int asked = 0;
        const NotebookStore::MergeStart start = ours.store.startMerge({}, [&] {
            ++asked;
            return agreed;
        });
        QCOMPARE(asked, 1);
        QCOMPARE(start.outcome, agreed ? Outcome::Decided : Outcome::Declined);
        QCOMPARE(ours.store.mergePending(), agreed);
        if (!agreed)
            return;
        EntryTable rows;
        QCOMPARE(ours.store.finishMerge({}, rows), Finish::Merged);
        // The row changed on both sides is kept in both versions.
        QCOMPARE(passwordsOf(rows), (QStringList{u"1"_s, u"4"_s, u"3"_s}));
    }

    void unreadableMerge() {
        makeStore({u"a:1"_s});
        Notebook ours(m_session);
        QVERIFY(readIn(ours));
        m_session.entryKey = randomKey();
        const NotebookStore::MergeStart start = ours.store.startMerge();
        QCOMPARE(start.outcome, Outcome::Unreadable);
        QCOMPARE(start.error, StoreError::WrongPasswordOrDamaged);
        QVERIFY(!ours.store.mergePending());
    }

    // A password change seals the store again, its rows the same: the table takes the new file for the one it
    // saw only when the old one was what it saw.
    void resealed_data() {
        QTest::addColumn<bool>("changedBefore");
        QTest::newRow("the store as the table saw it") << false;
        QTest::newRow("the store changed by another before") << true;
    }
    void resealed() {
        QFETCH(bool, changedBefore);
        makeStore({u"a:1"_s});
        Notebook notebook(m_session);
        QVERIFY(readIn(notebook));
        if (changedBefore)
            makeStore({u"a:2"_s});
        const QString path = EntryStoreFile::path(m_session.currentAccount);
        const DiskState before = DiskState::of(path);
        const SecretBytes newKey = randomKey();
        QVERIFY(EntryStoreFile::resealUnderNewKey(m_session.currentAccount, m_session.entryKey, newKey, 1));
        EntryStoreFile::settleKeyChange(m_session.currentAccount, 1);
        const DiskState after = DiskState::of(path);
        QVERIFY(!(before == after));
        m_session.entryKey = newKey;
        notebook.store.storeResealed(before, after);
        QCOMPARE(notebook.store.storeChangedSince(), changedBefore);
        // The save goes through under the new key either way, and what it wrote is seen.
        QVERIFY(notebook.store.save());
        QVERIFY(!notebook.store.storeChangedSince());
    }
};

QTEST_MAIN(TestNotebookStore)
#include "TestNotebookStore.moc"
