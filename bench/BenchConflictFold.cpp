// The fold of a sync engine's conflict copy into a large store: the copy opened, the state both sides came
// from found among the kept versions and read, the three-way merge and its rows. Each side changed, added and
// deleted one row in a hundred of 100,000. The save that follows is the ordinary save (BenchEntryTable).

#include "entries/EntryTable.h"
#include "notebook/ConflictFold.h"
#include "notebook/EntryStore.h"
#include "notebook/NotebookStore.h"
#include "session/EntryStoreFile.h"
#include "session/Session.h"
#include "vault/KdfCost.h"
#include "vault/RunDirectory.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sodium.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Times the folding of a conflict copy into an entry store, over a directory built once per run.
// The fixture saves a common set of rows, lets two sides edit it separately, keeps one result as
// the copy and the other as the live store, then loads the live one into a table. Each timed pass
// opens the copy, starts the fold and finishes it into a fresh table, so the rows loaded by the
// fixture are not the target.
EntryList makeEntries(int n) {
    EntryList list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QByteArray number = QByteArray::number(i);
        Entry e{"category" + QByteArray::number(i % 97),
                "user" + number,
                "pw-" + number,
                "1380000" + number,
                "user" + number + "@example.com",
                "11010119900101" + number,
                "name",
                "https://www.example.com/" + number};
        e[Field::RowId] = StoreMerge::newIdentity();
        list.append(std::move(e));
    }
    return list;
}

// Every hundredth row changed, another deleted, one added per hundred, at offset.
EntryList edited(const EntryList& rows, int offset) {
    // With offset 7, rows 7, 107, 207 and so on are changed, rows 57, 157 are left out, and a new
    // row follows rows 8, 108. The offset must stay below 50, or the remainder could never equal
    // offset + 50 and nothing would be deleted.
    EntryList out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i % 100 == offset + 50)
            continue;
        // The copied row keeps its RowId, so a changed row still carries the identity it has in
        // the common rows.
        Entry e = rows[i];
        if (i % 100 == offset)
            e[Field::Password] += "-changed";
        out.append(e);
        if (i % 100 == offset + 1) {
            Entry added = rows[i];
            added[Field::Account] += "-new";
            // Without a fresh identity the added row would share the RowId of the row it was
            // copied from.
            added[Field::RowId] = StoreMerge::newIdentity();
            out.append(std::move(added));
        }
    }
    return out;
}

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
    QFile::remove(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Both computers saved over one store of rows entries; the window shows this side's, the copy holds the other's.
struct Fixture {
    // Declared first, so it is destroyed last, and the directory outlives the other members.
    QTemporaryDir dir;
    Session session;
    EntryTable table;
    std::unique_ptr<NotebookStore> store;
    ConflictFold::Copy copy;

    explicit Fixture(int rows) {
        RunDirectory::set(dir.path());
        KdfCost::setDefault(KdfCost::minimal());
        session.currentAccount = "bench";
        session.entryKey = SecretBytes(std::size_t(32));
        randombytes_buf(session.entryKey.data(), session.entryKey.size());
        const QByteArray& account = session.currentAccount;
        const QString path = EntryStoreFile::path(account);
        const EntryList common = makeEntries(rows);
        (void)EntryStore::createEntryStore(account, session.entryKey);
        (void)EntryStore::saveEntries(account, session.entryKey, common);
        const QByteArray commonBytes = bytesOf(path);
        (void)EntryStore::saveEntries(account, session.entryKey, edited(common, 7));
        const QByteArray copyBytes = bytesOf(path);
        // The common state goes back before this side saves, so that both edits start from the
        // same rows and neither builds on the other. Offsets 7 and 3 touch different rows, so no
        // row is edited by both sides.
        put(path, commonBytes);
        (void)EntryStore::saveEntries(account, session.entryKey, edited(common, 3));
        const QString name = u"benchdata.sync-conflict-20270104-111329-JZ2WTEU.edb"_s;
        copy = ConflictFold::Copy{QDir(dir.path()).filePath(name), name, ConflictCopies::Engine::Syncthing};
        put(copy.path, copyBytes);
        store = std::make_unique<NotebookStore>(session, table);
        NotebookStore::Read read;
        store->read(read);
        // The table gets the rows of the same read that is then passed to tookIn.
        table.appendRowsOf(read.rows);
        store->tookIn(read);
    }
};

void BM_FoldCopy(benchmark::State& state) {
    Fixture f(int(state.range(0)));
    // The list points at the fixture's own key, so the fixture must outlive it.
    const QList<const SecretBytes*> keys{&f.session.entryKey};
    for (auto _ : state) {
        ConflictFold::Opened opened = ConflictFold::open(f.copy, f.session.currentAccount, keys);
        const NotebookStore::MergeStart start = f.store->startFold(f.copy.path, opened.entries, keys);
        EntryTable merged;
        const NotebookStore::Finish finish = f.store->finishMerge({}, merged);
        if (opened.refusal != ConflictFold::Refusal::None ||
            start.outcome != NotebookStore::MergeStart::Outcome::Decided || finish != NotebookStore::Finish::Merged)
            state.SkipWithError("the fold did not merge");
        benchmark::DoNotOptimize(merged.rowCount());
    }
    state.counters["added"] = f.store->lastMerge().added;
    // Counts the common rows per pass, not the rows of the merged table.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// At 1000 rows each side changes, deletes and adds 10; at 100,000 it is 1000 of each.
BENCHMARK(BM_FoldCopy)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
