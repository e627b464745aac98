#include "exchange/CsvFile.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

// The CSV file's reading at 8 and 64 MiB: a well-formed browser export parsed whole, beside the same file with
// one stray quote at the top of its first entry, so that the whole rest of the file is one unclosed cell that
// the parser must hold before it can refuse the file. The refusal should cost no more than the parse. Linked
// with the program's scrubbing of freed memory, which turns every growth of a heap block into a copy.

namespace {

QByteArray wellFormed(qsizetype bytes) {
    QByteArray text("name,url,username,password\r\n");
    text.reserve(bytes + 128);
    for (int i = 1; text.size() < bytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        text +=
            "site" + n + ",https://site" + n + ".example.com/login,user" + n + "@example.com,Pa55-word!" + n + "\r\n";
    }
    return text;
}

QByteArray unclosed(qsizetype bytes) {
    QByteArray text = wellFormed(bytes);
    text.insert(text.indexOf('\n') + 1, '"');
    return text;
}

void BM_ParseWellFormed(benchmark::State& state) {
    const QByteArray text = wellFormed(state.range(0) << 20);
    for (auto _ : state) {
        const CsvExchange::Parsed parsed = CsvExchange::parse(text);
        if (!parsed.error.isEmpty())
            state.SkipWithError("the file was refused");
        benchmark::DoNotOptimize(parsed.records.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_RefuseUnclosedCell(benchmark::State& state) {
    const QByteArray text = unclosed(state.range(0) << 20);
    for (auto _ : state) {
        const CsvExchange::Parsed parsed = CsvExchange::parse(text);
        if (parsed.error.isEmpty())
            state.SkipWithError("the file was read");
        benchmark::DoNotOptimize(parsed.error.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

} // namespace

BENCHMARK(BM_ParseWellFormed)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseUnclosedCell)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
