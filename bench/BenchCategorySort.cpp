// Sorting a large entry table by category initial, beside one stable sort of the same rows by first byte.

#include "entries/CategorySort.h"
#include "entries/EntryTable.h"
#include "text/Codepage.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Latin and Chinese categories as people type them, a few without a letter among them.
EntryList makeRows(int count) {
    const QStringList categories{u"bank"_s, u"Apple"_s, u"mail"_s,   u"QQ"_s,   u"steam"_s, u"游戏"_s,
                                 u"邮箱"_s, u"银行"_s,  u"社交"_s,   u"工作"_s, u"长辈"_s,  u"购物"_s,
                                 u"学校"_s, u"论坛"_s,  u"（旧）"_s, u"Work"_s, u"zoom"_s,  u"濮阳"_s};
    QList<QByteArray> encoded;
    for (const QString& c : categories)
        encoded.append(cp(c));
    QRandomGenerator random(7);
    EntryList rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        Entry e;
        e[Field::Category] = encoded[random.bounded(int(encoded.size()))] + QByteArray::number(i % 97);
        e[Field::Account] = "user" + QByteArray::number(i);
        e[Field::Password] = "pw-" + QByteArray::number(random.generate());
        e[Field::Phone] = "138" + QByteArray::number(10000000 + i);
        e[Field::Email] = "user" + QByteArray::number(i) + "@example.com";
        e[Field::IdNumber] = QByteArray::number(110101199001010000LL + i);
        e[Field::IdName] = cp(u"张三");
        e[Field::Address] = "https://example.com/" + QByteArray::number(i);
        rows.append(e);
    }
    return rows;
}

void BM_SortByInitial(benchmark::State& state) {
    EntryTable table;
    table.appendEntries(makeRows(int(state.range(0))));
    bool descending = false;
    for (auto _ : state) {
        sortByInitial(table, 2, descending);
        descending = !descending;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same rows, copied and stable-sorted once by the first byte of the category.
void BM_BaselineStableSortByFirstByte(benchmark::State& state) {
    const EntryList rows = makeRows(int(state.range(0)));
    for (auto _ : state) {
        EntryList copy = rows;
        std::stable_sort(copy.begin(), copy.end(), [](const Entry& a, const Entry& b) {
            return static_cast<unsigned char>(a[Field::Category].front()) <
                   static_cast<unsigned char>(b[Field::Category].front());
        });
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Only the order: row indices stable-sorted by the first byte, no cell moved. A floor, not the goal.
void BM_FloorStableSortIndicesByFirstByte(benchmark::State& state) {
    const EntryList rows = makeRows(int(state.range(0)));
    std::vector<int> order(std::size_t(rows.size()));
    for (auto _ : state) {
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return static_cast<unsigned char>(rows[a][Field::Category].front()) <
                   static_cast<unsigned char>(rows[b][Field::Category].front());
        });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_SortByInitial)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineStableSortByFirstByte)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FloorStableSortIndicesByFirstByte)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
