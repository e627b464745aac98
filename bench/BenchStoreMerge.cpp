// The merge of a save over a store changed on disk, for large tables: each side changed, added and deleted one
// row in a hundred, and the other side sorted its rows. By identity, and by row content (a store without
// identities). Beside the time: the memory the inputs hold and the peak the merge adds to it, as a ratio.

#include "notebook/StoreMerge.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <malloc.h>

namespace {

// The process's resident memory now (VmRSS) or at its peak (VmHWM), in MiB; -1 where /proc says nothing.
double residentMiB(const char* which) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(which))
            return line.mid(qsizetype(std::strlen(which))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// From here on the peak counts from the memory the process holds now.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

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
    ::malloc_trim(0); // what earlier runs freed goes back, so that it does not hide these inputs
    const double before = residentMiB("VmRSS:");
    const StoreMerge::Rows base = makeRows(count, identities);
    StoreMerge::Rows ours = edited(base, 3, identities);
    std::reverse(ours.begin(), ours.end()); // sorted the other way
    const StoreMerge::Rows theirs = edited(base, 7, identities);
    const StoreMerge::Base known = StoreMerge::Base::of(base);
    const double inputs = residentMiB("VmRSS:");
    resetPeak();
    for (auto _ : state) {
        const StoreMerge::Result result = StoreMerge::merge(known, ours, theirs);
        const StoreMerge::Rows merged = StoreMerge::resolve(result, ours, theirs, {});
        benchmark::DoNotOptimize(merged.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
    const double peak = residentMiB("VmHWM:");
    state.counters["inputs_MiB"] = inputs - before;
    state.counters["peak_MiB"] = peak - before;
    state.counters["peak_per_inputs"] = (peak - before) / (inputs - before);
}

void BM_MergeByIdentity(benchmark::State& state) {
    merge(state, true);
}
void BM_MergeByContent(benchmark::State& state) {
    merge(state, false);
}

} // namespace

BENCHMARK(BM_MergeByIdentity)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeByContent)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
