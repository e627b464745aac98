// The entry table's bulk operations on 100,000 rows, each beside the raw work it cannot avoid: decrypting
// (or sealing) the same bytes for a read (or save), one pass over the rows for mask, unmask and delete, and
// the same view painting a model that only hands out ready texts for scrolling.

#include "platform/Codepage.h"
#include "platform/RecordStore.h"
#include "platform/RunDirectory.h"
#include "table/EntryGrid.h"
#include "table/EntryStore.h"
#include "table/EntryTable.h"
#include "table/TableActions.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Rows = 100000;
constexpr int DeletedRows = 1000;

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

// A run directory with one account whose entry store holds Rows entries.
struct Fixture {
    QTemporaryDir dir;
    QByteArray account = "bench";
    SecretBytes key{std::size_t(32)};
    EntryList entries = makeEntries(Rows);
    qint64 fileSize = 0;

    Fixture() {
        RunDirectory::set(dir.path());
        KdfCost::setDefault(KdfCost::minimal());
        randombytes_buf(key.data(), key.size());
        (void)EntryStore::createEntryStore(account, key);
        (void)EntryStore::saveEntries(account, key, entries);
        fileSize = QFileInfo(EntryStore::entryStorePath(account)).size();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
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
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        QList<QByteArray> cache;
        state.ResumeTiming();
        EntryList entries;
        (void)EntryStore::loadEntries(f.account, f.key, entries);
        TableActions::readIntoTable(window->table, std::move(entries), true, cache);
        window->grid.ensureRowVisible(window->table.rowCount());
        benchmark::DoNotOptimize(cache.size());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

// The read in its two halves: the store's load alone, and the table's part (masking, rows, view) alone.
void BM_ReadStoreOnly(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        EntryList entries;
        (void)EntryStore::loadEntries(f.account, f.key, entries);
    }
}
void BM_ReadTableOnly(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        QList<QByteArray> cache;
        EntryList entries = f.entries;
        state.ResumeTiming();
        TableActions::readIntoTable(window->table, std::move(entries), true, cache);
        window->grid.ensureRowVisible(window->table.rowCount());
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
};

// Reading the file and opening its seal: the least a read can cost.
void BM_ReadBaseline(benchmark::State& state) {
    Fixture& f = fixture();
    BareSeal bare(std::size_t(f.fileSize));
    bare.seal();
    QFile copy(f.dir.filePath(u"baseline.bin"_s));
    copy.open(QIODevice::WriteOnly);
    copy.write(reinterpret_cast<const char*>(bare.sealed.data()), qint64(bare.sealedSize));
    copy.close();
    for (auto _ : state) {
        QFile file(copy.fileName());
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        unsigned long long openedSize = 0;
        const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
            bare.plain.data(), &openedSize, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
            std::size_t(bytes.size()), nullptr, 0, bare.nonce.data(), bare.key.data());
        benchmark::DoNotOptimize(rc);
    }
}

void BM_Save(benchmark::State& state) {
    Fixture& f = fixture();
    EntryTable table;
    table.appendEntries(f.entries);
    for (auto _ : state) {
        if (!EntryStore::saveEntries(f.account, f.key, table.entries()))
            state.SkipWithError("save failed");
    }
}

// Sealing the same number of bytes and writing them atomically.
void BM_SaveBaseline(benchmark::State& state) {
    Fixture& f = fixture();
    BareSeal bare(std::size_t(f.fileSize));
    for (auto _ : state) {
        bare.seal();
        QSaveFile file(f.dir.filePath(u"baseline.bin"_s));
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bare.sealed.data()), qint64(bare.sealedSize));
        file.commit();
    }
}

void BM_Mask(benchmark::State& state) {
    Window window;
    window.table.appendEntries(fixture().entries);
    const QList<QByteArray> passwords = window.table.columnTexts(EntryTable::PasswordColumn);
    QList<QByteArray> cache;
    for (auto _ : state) {
        TableActions::maskPasswords(window.table, cache);
        state.PauseTiming();
        TableActions::unmaskPasswords(window.table, passwords);
        state.ResumeTiming();
    }
}

void BM_Unmask(benchmark::State& state) {
    Window window;
    window.table.appendEntries(fixture().entries);
    QList<QByteArray> cache;
    TableActions::maskPasswords(window.table, cache);
    for (auto _ : state) {
        TableActions::unmaskPasswords(window.table, cache);
        state.PauseTiming();
        window.table.fillColumn(EntryTable::PasswordColumn, MaskText);
        state.ResumeTiming();
    }
}

// One pass over the rows that takes each password out and puts a text in its place.
void BM_MaskBaseline(benchmark::State& state) {
    EntryList rows = fixture().entries;
    QList<QByteArray> cache;
    for (auto _ : state) {
        cache.clear();
        cache.reserve(rows.size());
        for (Entry& row : rows) {
            cache.append(row[2]);
            row[2] = MaskText;
        }
        benchmark::DoNotOptimize(cache.data());
        state.PauseTiming();
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i][2] = cache[i];
        state.ResumeTiming();
    }
}

void BM_DeleteSelected(benchmark::State& state) {
    Window window;
    QList<QByteArray> cache;
    for (auto _ : state) {
        state.PauseTiming();
        window.table.replaceRows(fixture().entries, {});
        for (int i = 0; i < DeletedRows; ++i)
            window.table.setRowSelected(1 + i * (Rows / DeletedRows), true, false);
        QApplication::processEvents();
        state.ResumeTiming();
        TableActions::deleteSelectedRows(window.table, cache);
        benchmark::DoNotOptimize(cache.size());
    }
}

// One pass over the rows keeping the unselected ones, and the column the cache is rebuilt from.
void BM_DeleteSelectedBaseline(benchmark::State& state) {
    std::vector<bool> selected(Rows, false);
    for (int i = 0; i < DeletedRows; ++i)
        selected[std::size_t(i * (Rows / DeletedRows))] = true;
    for (auto _ : state) {
        state.PauseTiming();
        EntryList rows = fixture().entries;
        rows.detach();
        state.ResumeTiming();
        qsizetype kept = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (selected[std::size_t(i)])
                continue;
            if (kept != i)
                rows[kept] = std::move(rows[i]);
            ++kept;
        }
        rows.resize(kept);
        QList<QByteArray> cache;
        cache.reserve(kept);
        for (const Entry& row : std::as_const(rows))
            cache.append(row[2]);
        benchmark::DoNotOptimize(cache.data());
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
    window.table.appendEntries(fixture().entries);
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
                row[c + 1] = Codepage::toUnicode(e[c]);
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
    ReadyTexts model(fixture().entries);
    window.grid.setModel(&model);
    QApplication::processEvents();
    scrollThrough(window.grid, state);
    window.grid.setModel(&window.table);
}

} // namespace

BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStoreOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTableOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unmask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSelected)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSelectedBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollBaseline)->Unit(benchmark::kMillisecond);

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
