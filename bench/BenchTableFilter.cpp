#include "entries/EntryTable.h"
#include "notebook/RowFilter.h"
#include "notebook/TableSearch.h"
#include "text/Codepage.h"
#include "text/LooseMatch.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>

// The filter's answer to one keystroke at 1,000,000 rows (the target is 100 ms), on the threads the program
// takes and on one, for keywords that find their rows each way and one that finds nothing, so every row is
// read to its end; beside it the copy the filter searches (made once after the table changes), a narrowed
// keystroke, and one memmem pass over the same bytes for scale.

namespace {

EntryList makeRows(int count) {
    const QByteArray categories[] = {cp(u"工商银行"), cp(u"邮箱"), cp(u"游戏"), cp(u"购物网站"), cp(u"社交软件")};
    const QByteArray names[] = {cp(u"张三丰"), cp(u"李四"), cp(u"王五"), cp(u"赵六")};
    EntryList rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        Entry entry{categories[i % 5],
                    "user" + n,
                    "Pa55-word!" + n,
                    "138" + n.rightJustified(8, '0'),
                    "user" + n + "@example.com",
                    "11010119900101" + n.rightJustified(4, '0'),
                    names[i % 4],
                    "https://site" + n + ".example.com/login"};
        if (i % 10 == 0)
            entry[Field::Notes] = cp(u"密保问题：母亲的名字。") + "PIN " + n;
        rows.append(entry);
    }
    return rows;
}

struct Fixture {
    EntryTable table;
    std::unique_ptr<FilterCopy> copy;
    explicit Fixture(int rows) {
        table.appendEntries(makeRows(rows));
        table.setPasswordsHidden(true);
        copy = std::make_unique<FilterCopy>(table, RowFilter::threadsToUse());
    }
};

Fixture& fixture(int rows) {
    static std::unique_ptr<Fixture> f;
    if (!f || f->table.rowCount() != rows) {
        f.reset();
        f = std::make_unique<Fixture>(rows);
    }
    return *f;
}

const char* const keywords[] = {"gsyh", "ICBC-none", "zsf", "pin", "user12345", "zzzq"};

// state.range(1): the keyword; range(2): threads (0: as many as the program takes).
void BM_FilterKeystroke(benchmark::State& state) {
    const Fixture& f = fixture(int(state.range(0)));
    const QByteArray keyword = keywords[state.range(1)];
    const int threads = state.range(2) == 0 ? RowFilter::threadsToUse() : int(state.range(2));
    std::atomic<unsigned> latest{1};
    std::size_t found = 0;
    for (auto _ : state) {
        // The keyword is made ready on each keystroke too.
        const SearchKeyword ready(keyword);
        const auto rows = RowFilter::matchingRows(*f.copy, ready, nullptr, latest, 1, threads);
        found = rows ? rows->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(std::string(keyword.constData()) + ": " + std::to_string(found) + " rows, " +
                   std::to_string(threads) + " threads");
}

// "zsf" typed after "zs": only the rows "zs" found are searched.
void BM_FilterNarrowed(benchmark::State& state) {
    const Fixture& f = fixture(int(state.range(0)));
    std::atomic<unsigned> latest{1};
    const auto before = RowFilter::matchingRows(*f.copy, SearchKeyword("zs"), nullptr, latest, 1, 1);
    for (auto _ : state) {
        const SearchKeyword ready("zsf");
        const auto rows = RowFilter::matchingRows(*f.copy, ready, &*before, latest, 1, RowFilter::threadsToUse());
        benchmark::DoNotOptimize(rows);
    }
    state.SetLabel(std::to_string(before->size()) + " rows searched");
}

// Made on the window's thread when the box gets text after a change of the table.
void BM_FilterCopy(benchmark::State& state) {
    const Fixture& f = fixture(int(state.range(0)));
    const int threads = state.range(1) == 0 ? RowFilter::threadsToUse() : int(state.range(1));
    state.SetLabel(std::to_string(threads) + " threads");
    for (auto _ : state) {
        FilterCopy copy(f.table, threads);
        benchmark::DoNotOptimize(copy.rowCount());
    }
}

// Making the keyword ready alone: the readings of every character against its letters.
void BM_FilterKeywordReady(benchmark::State& state) {
    for (auto _ : state) {
        LooseKeyword ready("gongshangyinhang");
        benchmark::DoNotOptimize(ready.isEmpty());
    }
}

// The search panel's 搜索 at the same size, which the window waits for: every row tried, on up to four cores,
// for the kinds its message names.
void BM_PanelSearch(benchmark::State& state) {
    const Fixture& f = fixture(int(state.range(0)));
    const QByteArray keyword = keywords[state.range(1)];
    for (auto _ : state) {
        TableSearch search;
        search.search(f.table, keyword);
        benchmark::DoNotOptimize(search.matches().size());
    }
    state.SetLabel(keyword.constData());
}

void BM_FilterBaseline(benchmark::State& state) {
    const Fixture& f = fixture(int(state.range(0)));
    const int rows = f.copy->rowCount();
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int row = 0; row < rows; ++row) {
            const QByteArrayView text = f.copy->rowText(row), notes = f.copy->notes(row);
            found += memmem(text.data(), size_t(text.size()), "zzzq", 4) != nullptr ||
                     memmem(notes.data(), size_t(notes.size()), "zzzq", 4) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

BENCHMARK(BM_FilterKeystroke)->ArgsProduct({{1000000}, {0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterNarrowed)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterCopy)->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeywordReady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelSearch)->ArgsProduct({{1000000}, {0, 5}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterBaseline)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
