// Keyword search over the row texts of a large table: the character-boundary search beside a plain byte
// search of the same rows, which knows nothing of double-byte characters.

#include "text/Codepage.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Row texts as the search panel builds them: eight cells, each followed by "--", Chinese and Latin mixed.
const QList<QByteArray>& rowTexts() {
    // Built once, on the first call, and shared by every benchmark here. Each fetches it before
    // its timing loop, so the building is never timed.
    static const QList<QByteArray> rows = [] {
        const QList<QByteArray> categories{cp(u"游戏"), cp(u"邮箱"), "bank", cp(u"银行卡"), "steam", cp(u"社交账号")};
        // The fixed seed gives the same rows in every run, so timings from separate runs stay
        // comparable.
        QRandomGenerator random(11);
        QList<QByteArray> out;
        for (int i = 0; i < 100000; ++i) {
            QByteArray row = categories[random.bounded(int(categories.size()))] + "--";
            row += "user" + QByteArray::number(i) + "--";
            row += "pw" + QByteArray::number(random.generate()) + "--";
            row += "138" + QByteArray::number(10000000 + i) + "--";
            row += "user" + QByteArray::number(i) + "@example.com--";
            // The sum needs 64 bits and stays at 18 digits: the last row, i = 99999, gives
            // 110101199001109999.
            row += QByteArray::number(110101199001010000LL + i) + "--";
            row += cp(u"张三丰") + "--";
            row += "https://example.com/" + QByteArray::number(i) + "--";
            out.append(row);
        }
        return out;
    }();
    return rows;
}

// Zero picks a Latin keyword that only the last row holds, in its mail cell, as the "@" rules out
// the user cell; nearly every search thus runs through a whole row in vain. Any other value picks
// a Chinese one that starts about one row in six.
QByteArray keyword(int which) {
    return which == 0 ? QByteArray("user99999@") : cp(u"社交");
}

void BM_FindOnCharacterBoundaries(benchmark::State& state) {
    const QList<QByteArray>& rows = rowTexts();
    const QByteArray needle = keyword(int(state.range(0)));
    for (auto _ : state) {
        int hits = 0;
        for (const QByteArray& row : rows)
            hits += Codepage::find(row, needle) >= 0;
        benchmark::DoNotOptimize(hits);
    }
    // Counts rows, not bytes: 100,000 for each iteration.
    state.SetItemsProcessed(state.iterations() * rows.size());
}

// Hits may also start in the middle of a double-byte character, so the count can exceed the
// boundary search's; only the times are compared.
void BM_BaselineByteSearch(benchmark::State& state) {
    const QList<QByteArray>& rows = rowTexts();
    const QByteArray needle = keyword(int(state.range(0)));
    for (auto _ : state) {
        int hits = 0;
        for (const QByteArray& row : rows)
            hits += QByteArrayView(row).indexOf(needle) >= 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
}

#ifdef __GLIBC__
// memmem is an extension to standard C, hence the guard, which also has to cover the registration
// below.
void BM_BaselineMemmem(benchmark::State& state) {
    const QList<QByteArray>& rows = rowTexts();
    const QByteArray needle = keyword(int(state.range(0)));
    for (auto _ : state) {
        int hits = 0;
        for (const QByteArray& row : rows)
            hits += memmem(row.constData(), size_t(row.size()), needle.constData(), size_t(needle.size())) != nullptr;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
}
BENCHMARK(BM_BaselineMemmem)->ArgName("chinese")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

} // namespace

// The argument goes to keyword() and shows in the reported name as chinese:0 or chinese:1.
BENCHMARK(BM_FindOnCharacterBoundaries)->ArgName("chinese")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineByteSearch)->ArgName("chinese")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
