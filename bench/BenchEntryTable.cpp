// The entry table's bulk operations on 100,000 and 1,000,000 rows, each beside the raw work it cannot avoid:
// decrypting (or sealing) the same bytes for a read (or save), one pass over the rows for delete, freeing one
// block of the same size, and the same view painting a model that only hands out ready texts for scrolling.

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/TableActions.h"
#include "entries/TableEdit.h"
#include "entries/TableHistory.h"
#include "notebook/EntryStore.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/GuardedBuffer.h"
#include "vault/RecordStore.h"
#include "vault/RunDirectory.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int DeletedShare = 100; // one row in this many is deleted

EntryList makeEntries(int n) {
    EntryList list;
    list.reserve(n);
    const QByteArray category = cp(u"邮箱");
    const QByteArray name = cp(u"张三");
    for (int i = 0; i < n; ++i) {
        const QByteArray number = QByteArray::number(i);
        list.append(Entry{category + number, "user" + number, "pw-" + number + cp(u"密码"), "1380000" + number,
                          "user" + number + "@example.com", "11010119900101" + number, name,
                          "https://www.example.com/" + number});
    }
    return list;
}

// A run directory with one account whose entry store holds rows entries, and a table of the same rows.
struct Fixture {
    QTemporaryDir dir;
    QByteArray account = "bench";
    SecretBytes key{std::size_t(32)};
    EntryTable table;
    qint64 fileSize = 0;

    explicit Fixture(int rows) {
        RunDirectory::set(dir.path());
        KdfCost::setDefault(KdfCost::minimal());
        randombytes_buf(key.data(), key.size());
        table.appendEntries(makeEntries(rows));
        (void)EntryStore::createEntryStore(account, key);
        (void)EntryStore::saveTable(account, key, table);
        fileSize = QFileInfo(EntryStoreFile::path(account)).size();
    }
};

// One fixture at a time: a million rows take a good part of a gigabyte with their store.
Fixture& fixture(int rows) {
    static std::unique_ptr<Fixture> f;
    if (!f || f->table.rowCount() != rows) {
        f.reset();
        f = std::make_unique<Fixture>(rows);
    }
    return *f;
}

// A shown grid over its table, as on the main window.
struct Window {
    EntryTable table;
    EntryGrid grid{&table};
    Window() {
        grid.resize(1040, 416);
        grid.show();
        QApplication::processEvents();
    }
};

void BM_Read(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        window->table.setPasswordsHidden(true);
        state.ResumeTiming();
        (void)EntryStore::loadIntoTable(f.account, f.key, window->table);
        window->table.refreshTable();
        window->grid.ensureRowVisible(window->table.rowCount());
        benchmark::DoNotOptimize(window->table.rowCount());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

// What the read button does, as the window does it: the rows read into a table of their own with the merge base
// and the file's state, then taken into the shown grid's table.
void BM_ReadAsWindow(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        window->table.setPasswordsHidden(true);
        state.ResumeTiming();
        DiskState seen;
        EntryTable read;
        StoreMerge::Base base;
        (void)EntryStore::loadIntoTable(f.account, f.key, read, &base, &seen);
        window->table.appendRowsOf(read);
        window->table.refreshTable();
        window->grid.ensureRowVisible(window->table.rowCount());
        benchmark::DoNotOptimize(window->table.rowCount());
        benchmark::DoNotOptimize(base.rowCount());
        benchmark::DoNotOptimize(seen.isMissing());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

// A random key and a body of the store file's size, for the baselines' bare sealing and opening.
struct BareSeal {
    std::vector<unsigned char> key = std::vector<unsigned char>(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    std::vector<unsigned char> nonce = std::vector<unsigned char>(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    std::vector<unsigned char> plain;
    std::vector<unsigned char> sealed;
    unsigned long long sealedSize = 0;

    explicit BareSeal(std::size_t size) : plain(size, 'x'), sealed(size + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
        randombytes_buf(key.data(), key.size());
    }
    void seal() {
        crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealedSize, plain.data(), plain.size(), nullptr, 0,
                                                   nullptr, nonce.data(), key.data());
    }
    // The body sealed into a file at path, for the read baselines to read; returns the path.
    QString writeSealed(const QString& path) {
        seal();
        QFile copy(path);
        copy.open(QIODevice::WriteOnly);
        copy.write(reinterpret_cast<const char*>(sealed.data()), qint64(sealedSize));
        return path;
    }
};

// Reading the file and opening its seal: the least a read can cost.
void BM_ReadBaseline(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    BareSeal bare(std::size_t(f.fileSize));
    const QString sealedFile = bare.writeSealed(f.dir.filePath(u"baseline.bin"_s));
    for (auto _ : state) {
        QFile file(sealedFile);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        unsigned long long openedSize = 0;
        const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
            bare.plain.data(), &openedSize, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
            std::size_t(bytes.size()), nullptr, 0, bare.nonce.data(), bare.key.data());
        benchmark::DoNotOptimize(rc);
    }
}

// The same into fresh guarded memory, as every read of a store gets it (mapped, locked, so zeroed by the kernel):
// the least a read can cost when its texts must not live anywhere else.
void BM_ReadBaselineFresh(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    BareSeal bare(std::size_t(f.fileSize));
    const QString sealedFile = bare.writeSealed(f.dir.filePath(u"baseline.bin"_s));
    for (auto _ : state) {
        QFile file(sealedFile);
        file.open(QIODevice::ReadOnly);
        GuardedBuffer block;
        block.reserve(qsizetype(bare.sealedSize));
        char* at = block.extend(qsizetype(bare.sealedSize));
        (void)file.read(at, qint64(bare.sealedSize));
        auto* bytes = reinterpret_cast<unsigned char*>(at);
        unsigned long long openedSize = 0;
        const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(bytes, &openedSize, nullptr, bytes, bare.sealedSize,
                                                                  nullptr, 0, bare.nonce.data(), bare.key.data());
        benchmark::DoNotOptimize(rc);
    }
}

void BM_Save(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        if (!EntryStore::saveTable(f.account, f.key, f.table))
            state.SkipWithError("save failed");
    }
}

// The save as the window makes it: with the table's fingerprint, the written file's state and the merge base.
void BM_SaveAsWindow(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        EntryStore::Saved saved;
        if (!EntryStore::saveTable(f.account, f.key, f.table, saved))
            state.SkipWithError("save failed");
        benchmark::DoNotOptimize(saved.base.rowCount());
    }
}

// Sealing the same number of bytes and writing them atomically.
void BM_SaveBaseline(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    BareSeal bare(std::size_t(f.fileSize));
    for (auto _ : state) {
        bare.seal();
        QSaveFile file(f.dir.filePath(u"baseline.bin"_s));
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bare.sealed.data()), qint64(bare.sealedSize));
        file.commit();
    }
}

// The same sealed into a buffer allocated for each save, as every save allocates its own.
void BM_SaveBaselineFresh(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    BareSeal bare(std::size_t(f.fileSize));
    for (auto _ : state) {
        QByteArray sealed(qsizetype(bare.plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES), Qt::Uninitialized);
        unsigned long long sealedSize = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sealed.data()), &sealedSize,
                                                   bare.plain.data(), bare.plain.size(), nullptr, 0, nullptr,
                                                   bare.nonce.data(), bare.key.data());
        QSaveFile file(f.dir.filePath(u"baseline.bin"_s));
        file.open(QIODevice::WriteOnly);
        file.write(sealed.constData(), qint64(sealedSize));
        file.commit();
    }
}

// Hiding and showing the passwords of a shown grid; the repaint of the visible rows is the work left.
void BM_MaskAndUnmask(benchmark::State& state) {
    Window window;
    window.table.appendEntries(makeEntries(int(state.range(0))));
    for (auto _ : state) {
        window.table.setPasswordsHidden(true);
        window.grid.viewport()->repaint();
        window.table.setPasswordsHidden(false);
        window.grid.viewport()->repaint();
    }
}

// The same two repaints with nothing changed.
void BM_MaskAndUnmaskBaseline(benchmark::State& state) {
    Window window;
    window.table.appendEntries(makeEntries(int(state.range(0))));
    for (auto _ : state) {
        window.grid.viewport()->repaint();
        window.grid.viewport()->repaint();
    }
}

void selectEveryHundredth(EntryTable& table) {
    for (int row = 1; row <= table.rowCount(); row += DeletedShare)
        table.setRowSelected(row, true, false);
}

void BM_DeleteSelected(benchmark::State& state) {
    const EntryList entries = makeEntries(int(state.range(0)));
    Window window;
    for (auto _ : state) {
        state.PauseTiming();
        window.table.clearRows();
        window.table.appendEntries(entries);
        selectEveryHundredth(window.table);
        QApplication::processEvents();
        state.ResumeTiming();
        TableActions::deleteSelectedRows(window.table);
        benchmark::DoNotOptimize(window.table.rowCount());
    }
}

std::vector<int> everyHundredth(const EntryTable& table) {
    std::vector<int> rows;
    for (int row = 1; row <= table.rowCount(); row += DeletedShare)
        rows.push_back(row);
    return rows;
}

// The window's delete, as an undo step: the same rows go, their cells moved into the step's own guarded memory.
void BM_DeleteAsUndoStep(benchmark::State& state) {
    const EntryList entries = makeEntries(int(state.range(0)));
    Window window;
    for (auto _ : state) {
        state.PauseTiming();
        window.table.clearRows();
        window.table.appendEntries(entries);
        const std::vector<int> rows = everyHundredth(window.table);
        QApplication::processEvents();
        state.ResumeTiming();
        std::unique_ptr<RowsEdit> edit = RowsEdit::remove(window.table, rows);
        benchmark::DoNotOptimize(window.table.rowCount());
        state.PauseTiming();
        edit.reset();
        state.ResumeTiming();
    }
}

// The process's resident memory, in MiB.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / double(1 << 20);
}

// 清除所有 and a read after it, as the window records them in its undo history: the memory the history holds
// and the process's resident memory beyond what it was before the first read. range(1) is the history's bound
// in MiB, 0 for the machine's own (a quarter of its memory).
void BM_ClearThenRead(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    double held = 0;
    double grown = 0;
    for (auto _ : state) {
        auto window = std::make_unique<Window>();
        TableHistory history(window->table);
        if (state.range(1) > 0)
            history.setMemoryBound(qsizetype(state.range(1)) << 20);
        const double before = residentMiB();
        (void)EntryStore::loadIntoTable(f.account, f.key, window->table);
        history.record(RowsEdit::added(window->table, 1));
        std::vector<int> all(std::size_t(window->table.rowCount()));
        std::iota(all.begin(), all.end(), 1);
        history.record(RowsEdit::remove(window->table, std::move(all)));
        const int first = window->table.rowCount() + 1;
        (void)EntryStore::loadIntoTable(f.account, f.key, window->table);
        history.record(RowsEdit::added(window->table, first));
        held = double(history.heldBytes()) / double(1 << 20);
        grown = residentMiB() - before;
        state.PauseTiming();
        history.clear();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["history_MiB"] = held;
    state.counters["grown_MiB"] = grown;
}

// Its undo: the rows back at their places.
void BM_UndoDelete(benchmark::State& state) {
    const EntryList entries = makeEntries(int(state.range(0)));
    Window window;
    for (auto _ : state) {
        state.PauseTiming();
        window.table.clearRows();
        window.table.appendEntries(entries);
        std::unique_ptr<RowsEdit> edit = RowsEdit::remove(window.table, everyHundredth(window.table));
        QApplication::processEvents();
        state.ResumeTiming();
        edit->flip(window.table);
        benchmark::DoNotOptimize(window.table.rowCount());
    }
}

// One pass over the rows that keeps the unselected ones, moving each kept row's cell references once.
void BM_DeleteSelectedBaseline(benchmark::State& state) {
    const auto rows = std::size_t(state.range(0));
    std::vector<bool> selected(rows, false);
    for (std::size_t i = 0; i < rows; i += DeletedShare)
        selected[i] = true;
    struct Cells {
        qsizetype offset;
        std::array<quint32, 8> length;
    };
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Cells> kept(rows, Cells{});
        state.ResumeTiming();
        std::size_t n = 0;
        for (std::size_t i = 0; i < rows; ++i)
            if (!selected[i])
                kept[n++] = kept[i];
        kept.resize(n);
        benchmark::DoNotOptimize(kept.data());
    }
}

// Letting go of a full table: wiping its cells and giving the memory back, as clear and exit do.
void BM_Free(benchmark::State& state) {
    const EntryList entries = makeEntries(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<EntryTable>();
        table->appendEntries(entries);
        state.ResumeTiming();
        table.reset();
    }
}

// Wiping and freeing one guarded block of the same bytes.
void BM_FreeBaseline(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        GuardedBuffer block;
        block.reserve(qsizetype(f.fileSize));
        block.append(QByteArray(qsizetype(f.fileSize), 'x'));
        state.ResumeTiming();
        block.clear();
    }
}

constexpr int ScrollSteps = 200;

void scrollThrough(QTableView& view, benchmark::State& state) {
    QScrollBar* bar = view.verticalScrollBar();
    for (auto _ : state) {
        for (int step = 0; step <= ScrollSteps; ++step) {
            bar->setValue(bar->maximum() * step / ScrollSteps);
            view.viewport()->repaint();
        }
    }
}

void BM_Scroll(benchmark::State& state) {
    Window window;
    window.table.appendEntries(makeEntries(int(state.range(0))));
    QApplication::processEvents();
    scrollThrough(window.grid, state);
}

// A model that hands out texts prepared in advance, painted by the same view settings.
class ReadyTexts : public QAbstractTableModel {
public:
    explicit ReadyTexts(const EntryList& entries) {
        m_cells.reserve(entries.size());
        for (const Entry& e : entries) {
            std::array<QString, EntryTable::Columns> row;
            row[0] = QString::number(m_cells.size() + 1);
            for (std::size_t c = 0; c < e.size(); ++c)
                row[c + 1] = Codepage::toUnicode(e[Fields::at(std::size_t(c))]);
            row[9] = u"打开网址"_s;
            m_cells.push_back(row);
        }
    }
    int rowCount(const QModelIndex& = {}) const override { return int(m_cells.size()); }
    int columnCount(const QModelIndex& = {}) const override { return EntryTable::Columns; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        return m_cells[std::size_t(index.row())][std::size_t(index.column())];
    }

private:
    std::vector<std::array<QString, EntryTable::Columns>> m_cells;
};

void BM_ScrollBaseline(benchmark::State& state) {
    Window window; // the same view class and settings, then given the plain model
    ReadyTexts model(makeEntries(int(state.range(0))));
    window.grid.setModel(&model);
    QApplication::processEvents();
    scrollThrough(window.grid, state);
    window.grid.setModel(&window.table);
}

} // namespace

BENCHMARK(BM_Read)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAsWindow)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBaseline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBaselineFresh)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAsWindow)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaselineFresh)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskAndUnmask)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskAndUnmaskBaseline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSelected)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSelectedBaseline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAsUndoStep)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearThenRead)->Args({1000000, 0})->Args({1000000, 200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoDelete)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Free)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeBaseline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollBaseline)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
