// The merge of a save over a store changed on disk, for large tables: each side changed, added and deleted one
// row in a hundred, and the other side sorted its rows. By identity, and by row content (a store without
// identities).

#include "notebook/StoreMerge.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <algorithm>

namespace {

StoreMerge::Rows makeRows(int count, bool identities) {
    QRandomGenerator random(11);
    StoreMerge::Rows rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        StoreMerge::Row row;
        if (identities)
            row.identity = StoreMerge::newIdentity();
        const QByteArray n = QByteArray::number(i);
        row.cells = {"category" + QByteArray::number(i % 97),
                     "user" + n,
                     "pw-" + QByteArray::number(random.generate()),
                     "138" + n,
                     "user" + n + "@example.com",
                     "",
                     "",
                     "https://example.com/" + n,
                     ""};
        rows.append(std::move(row));
    }
    return rows;
}

// Every hundredth row changed, every hundredth (another) deleted, one new row per hundred.
StoreMerge::Rows edited(StoreMerge::Rows rows, int offset, bool identities) {
    StoreMerge::Rows out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i % 100 == offset + 50)
            continue;
        StoreMerge::Row row = rows[i];
        if (i % 100 == offset)
            row.cells[2] += "-changed";
        out.append(std::move(row));
        if (i % 100 == offset + 1) {
            StoreMerge::Row added{identities ? StoreMerge::newIdentity() : QByteArray(), rows[i].cells};
            added.cells[1] += "-new" + QByteArray::number(offset);
            out.append(std::move(added));
        }
    }
    return out;
}

void merge(benchmark::State& state, bool identities) {
    const int count = int(state.range(0));
    const StoreMerge::Rows base = makeRows(count, identities);
    StoreMerge::Rows ours = edited(base, 3, identities);
    std::reverse(ours.begin(), ours.end()); // sorted the other way
    const StoreMerge::Rows theirs = edited(base, 7, identities);
    const StoreMerge::Base known = StoreMerge::Base::of(base);
    for (auto _ : state) {
        const StoreMerge::Result result = StoreMerge::merge(known, ours, theirs);
        const StoreMerge::Rows merged = StoreMerge::resolve(result, ours, theirs, {});
        benchmark::DoNotOptimize(merged.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_MergeByIdentity(benchmark::State& state) {
    merge(state, true);
}
void BM_MergeByContent(benchmark::State& state) {
    merge(state, false);
}

} // namespace

BENCHMARK(BM_MergeByIdentity)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeByContent)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
