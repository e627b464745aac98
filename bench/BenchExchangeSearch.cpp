#include "platform/Codepage.h"
#include "table/CsvExchange.h"
#include "table/EntryTable.h"
#include "table/TableSearch.h"
#include "table/TextExchange.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include <unistd.h>

// 100,000 rows of the exchange file and the search panel, each beside the plain work it cannot avoid: writing
// or reading the same bytes, and one memmem pass over the same row texts.

namespace {

constexpr int Rows = 100000;

EntryList makeRows() {
    EntryList rows;
    rows.reserve(Rows);
    const QByteArray mail = cp(u"邮箱"), bank = cp(u"银行卡"), name = cp(u"张三丰");
    for (int i = 1; i <= Rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        rows.append({i % 100 == 0 ? bank : mail, "user" + n, "Pa55-word!" + n, "138" + n.rightJustified(8, '0'),
                     "user" + n + "@example.com", "11010119900101" + n.rightJustified(4, '0'), name,
                     "https://site" + n + ".example.com/login"});
    }
    return rows;
}

const EntryList& rows() {
    static const EntryList r = makeRows();
    return r;
}

const EntryTable& table() {
    static EntryTable* t = [] {
        auto* created = new EntryTable;
        created->appendEntries(rows());
        return created;
    }();
    return *t;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QString exportedFile() {
    static const QString path = [] {
        const QString p = folder().filePath(QStringLiteral("exported.txt"));
        TextExchange::writeFile(p, TextExchange::exportBytes(table()));
        return p;
    }();
    return path;
}

void BM_Export(benchmark::State& state) {
    const QString path = folder().filePath(QStringLiteral("export.txt"));
    for (auto _ : state) {
        const QByteArray bytes = TextExchange::exportBytes(table());
        if (!TextExchange::writeFile(path, bytes))
            state.SkipWithError("write failed");
        state.SetBytesProcessed(state.bytes_processed() + bytes.size());
    }
}

void BM_ExportBaseline_WriteSameBytes(benchmark::State& state) {
    const QString path = folder().filePath(QStringLiteral("baseline.txt"));
    const QByteArray bytes = TextExchange::exportBytes(table());
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            state.SkipWithError("write failed");
        file.close();
        state.SetBytesProcessed(state.bytes_processed() + bytes.size());
    }
}

// The same write made durable: the export's temporary file is flushed to disk before it replaces the old one.
void BM_ExportBaseline_WriteSameBytesAndSync(benchmark::State& state) {
    const QString path = folder().filePath(QStringLiteral("baseline-sync.txt"));
    const QByteArray bytes = TextExchange::exportBytes(table());
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush() || ::fsync(file.handle()) != 0)
            state.SkipWithError("write failed");
        file.close();
        state.SetBytesProcessed(state.bytes_processed() + bytes.size());
    }
}

// Read, parse, and append in one batch to an empty table; making and dropping the table is not timed.
void BM_Import(benchmark::State& state) {
    const QString path = exportedFile();
    std::unique_ptr<EntryTable> target;
    EntryList entries;
    for (auto _ : state) {
        state.PauseTiming();
        target = std::make_unique<EntryTable>();
        state.ResumeTiming();
        const std::optional<QByteArray> bytes = TextExchange::readFile(path);
        entries = TextExchange::parseImport(bytes.value_or(QByteArray()));
        target->appendEntries(entries);
        if (target->rowCount() != Rows)
            state.SkipWithError("wrong row count");
        state.SetBytesProcessed(state.bytes_processed() + (bytes ? bytes->size() : 0));
        state.PauseTiming();
        entries.clear();
        target.reset();
        state.ResumeTiming();
    }
}

QString exportedCsvFile() {
    static const QString path = [] {
        const QString p = folder().filePath(QStringLiteral("exported.csv"));
        TextExchange::writeFile(p, CsvExchange::exportBytes(table()));
        return p;
    }();
    return path;
}

// The CSV import of the same rows from Velkaro's own export: read, decode from UTF-8, parse, map, append, as
// the text import beside it; the questions it may ask are not part of it.
void BM_ImportCsv(benchmark::State& state) {
    const QString path = exportedCsvFile();
    std::unique_ptr<EntryTable> target;
    CsvExchange::Imported imported;
    for (auto _ : state) {
        state.PauseTiming();
        target = std::make_unique<EntryTable>();
        state.ResumeTiming();
        const std::optional<QByteArray> bytes = TextExchange::readFile(path);
        const CsvExchange::Parsed parsed = CsvExchange::parse(CsvExchange::decode(bytes.value_or(QByteArray())));
        if (parsed.records.isEmpty()) {
            state.SkipWithError("not parsed");
            break;
        }
        imported = CsvExchange::toEntries(parsed.records, CsvExchange::recognise(parsed.records.first().cells));
        if (parsed.unreadable)
            state.SkipWithError("unreadable cells");
        target->appendEntries(imported.entries);
        if (target->rowCount() != Rows)
            state.SkipWithError("wrong row count");
        state.SetBytesProcessed(state.bytes_processed() + (bytes ? bytes->size() : 0));
        state.PauseTiming();
        imported = {};
        target.reset();
        state.ResumeTiming();
    }
}

void BM_ImportBaseline_ReadSameBytes(benchmark::State& state) {
    const QString path = exportedFile();
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("read failed");
        const QByteArray bytes = file.readAll();
        benchmark::DoNotOptimize(bytes.data());
        state.SetBytesProcessed(state.bytes_processed() + bytes.size());
    }
}

void BM_Search(benchmark::State& state) {
    const QByteArray keyword = cp(u"银行卡");
    for (auto _ : state) {
        const MatchList matches = TableSearch::findRows(table(), keyword);
        if (matches.size() != Rows / 100)
            state.SkipWithError("wrong match count");
        benchmark::DoNotOptimize(matches.data());
    }
}

void BM_SearchBaseline_MemmemOverRowTexts(benchmark::State& state) {
    QList<QByteArray> texts;
    texts.reserve(Rows);
    for (int row = 1; row <= Rows; ++row)
        texts.append(TextExchange::rowText(table(), row));
    const QByteArray keyword = cp(u"银行卡");
    for (auto _ : state) {
        int found = 0;
        for (const QByteArray& text : texts)
            found += memmem(text.data(), size_t(text.size()), keyword.data(), size_t(keyword.size())) != nullptr;
        if (found != Rows / 100)
            state.SkipWithError("wrong match count");
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportBaseline_WriteSameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportBaseline_WriteSameBytesAndSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBaseline_ReadSameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBaseline_MemmemOverRowTexts)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
