// The health check of 100,000 rows: the copy the window takes on its own thread's behalf, the whole check,
// the same check against a leaked-password list of a million lines, and one strength estimate as the
// unit the check cannot go below (it makes one per distinct password, shared out to threads).

#include "entries/EntryTable.h"
#include "passwords/LeakedPasswordList.h"
#include "passwords/PasswordHealth.h"
#include "passwords/PasswordStrength.h"
#include "text/Codepage.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

constexpr int Rows = 100000;
constexpr int LeakLines = 1000000;

// Mostly distinct passwords of 10 to 16 printable characters, every tenth row reusing an earlier one,
// every fiftieth a common word, every hundredth empty.
EntryList makeEntries(int n) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> character('!', '~');
    std::uniform_int_distribution<int> length(10, 16);
    const QByteArray category = cp(u"邮箱");
    EntryList list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        QByteArray password;
        if (i % 100 == 99)
            password.clear();
        else if (i % 50 == 49)
            password = "password" + QByteArray::number(i % 7);
        else if (i % 10 == 9)
            password = list[i / 2][Field::Password];
        else
            for (int k = length(random); k > 0; --k)
                password.append(char(character(random)));
        list.append(Entry{category, "user" + QByteArray::number(i), password, {}, {}, {}, {}, {}});
    }
    return list;
}

struct Fixture {
    EntryTable table;
    QTemporaryDir dir;
    QString leakList;

    Fixture() {
        table.appendEntries(makeEntries(Rows));
        // A sorted list in which every hundredth row's password appears.
        std::vector<QByteArray> lines;
        lines.reserve(LeakLines);
        for (int row = 1; row <= Rows; row += 100)
            lines.push_back(LeakedPasswordList::sha1Hex(table.entry(row)[Field::Password]) + ":5");
        std::mt19937 random(7);
        while (lines.size() < size_t(LeakLines)) {
            QByteArray hash(40, '0');
            for (char& c : hash)
                c = "0123456789ABCDEF"[random() % 16];
            lines.push_back(hash + ':' + QByteArray::number(int(random() % 1000) + 1));
        }
        std::sort(lines.begin(), lines.end());
        leakList = dir.filePath(QStringLiteral("pwned.txt"));
        QFile f(leakList);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        for (const QByteArray& line : lines)
            f.write(line + "\r\n");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_HealthSnapshot100k(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        PasswordHealth health(f.table);
        benchmark::DoNotOptimize(health.rows());
    }
}
BENCHMARK(BM_HealthSnapshot100k)->Unit(benchmark::kMillisecond);

void BM_HealthCheck100k(benchmark::State& state) {
    Fixture& f = fixture();
    const PasswordHealth health(f.table);
    for (auto _ : state) {
        PasswordHealth::Control control;
        const PasswordHealth::Report report = health.run(control);
        benchmark::DoNotOptimize(report.findings.size());
        state.counters["findings"] = double(report.findings.size());
        state.counters["distinct"] = double(report.distinctPasswords);
    }
}
BENCHMARK(BM_HealthCheck100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HealthCheckWithLeakList100k(benchmark::State& state) {
    Fixture& f = fixture();
    const PasswordHealth health(f.table);
    LeakedPasswordList leaks;
    if (leaks.open(f.leakList) != LeakedPasswordList::Status::Ok)
        std::abort();
    for (auto _ : state) {
        PasswordHealth::Control control;
        const PasswordHealth::Report report = health.run(control, &leaks);
        state.counters["findings"] = double(report.findings.size());
    }
}
BENCHMARK(BM_HealthCheckWithLeakList100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EstimateOne(benchmark::State& state) {
    const QByteArray password = "k9R!vQ2#wZ7@mT";
    for (auto _ : state)
        benchmark::DoNotOptimize(PasswordStrength::of(password).score());
}
BENCHMARK(BM_EstimateOne)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
