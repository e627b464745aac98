#include "entries/EntryTable.h"
#include "exchange/CsvExchange.h"
#include "exchange/KeepassXml.h"
#include "exchange/TextExchange.h"
#include "notebook/TableSearch.h"
#include "text/Codepage.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include <unistd.h>

// The exchange file and the search panel at 100,000 and 1,000,000 rows, each beside the plain work it cannot
// avoid: writing or reading the same bytes, one pass that finds every "--" in them, and one memmem pass over
// the same row texts.

namespace {

EntryList makeRows(int count) {
    EntryList rows;
    rows.reserve(count);
    const QByteArray mail = cp(u"邮箱"), bank = cp(u"银行卡"), name = cp(u"张三丰");
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        rows.append({i % 100 == 0 ? bank : mail, "user" + n, "Pa55-word!" + n, "138" + n.rightJustified(8, '0'),
                     "user" + n + "@example.com", "11010119900101" + n.rightJustified(4, '0'), name,
                     "https://site" + n + ".example.com/login"});
    }
    return rows;
}

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// One table of the size asked for, and its exported file, at a time.
struct Fixture {
    EntryTable table;
    QString exported;
    explicit Fixture(int rows) {
        table.appendEntries(makeRows(rows));
        exported = folder().filePath(QStringLiteral("exported.txt"));
        TextExchange::writeFile(exported, TextExchange::exportBytes(table));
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

void BM_Export(benchmark::State& state) {
    const EntryTable& table = fixture(int(state.range(0))).table;
    const QString path = folder().filePath(QStringLiteral("export.txt"));
    // Written in pieces as the export button writes; the bytes counted are the whole text's.
    const qsizetype size = TextExchange::exportBytes(table).size();
    for (auto _ : state) {
        if (!TextExchange::writeExport(path, table))
            state.SkipWithError("write failed");
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}

// The same bytes made durable, as the export's temporary file is flushed to disk before it replaces the old
// one.
void BM_ExportBaseline(benchmark::State& state) {
    const QString path = folder().filePath(QStringLiteral("baseline-sync.txt"));
    const QByteArray bytes = TextExchange::exportBytes(fixture(int(state.range(0))).table);
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush() || ::fsync(file.handle()) != 0)
            state.SkipWithError("write failed");
        file.close();
        state.SetBytesProcessed(state.bytes_processed() + bytes.size());
    }
}

// Read and parsed straight into an empty table; making and dropping the table is not timed.
void BM_Import(benchmark::State& state) {
    const int rows = int(state.range(0));
    const QString path = fixture(rows).exported;
    std::unique_ptr<EntryTable> target;
    for (auto _ : state) {
        state.PauseTiming();
        target = std::make_unique<EntryTable>();
        state.ResumeTiming();
        const std::optional<QByteArray> bytes = TextExchange::readFile(path);
        if (TextExchange::importInto(*target, bytes.value_or(QByteArray())) != rows)
            state.SkipWithError("wrong row count");
        state.SetBytesProcessed(state.bytes_processed() + (bytes ? bytes->size() : 0));
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
}

// The CSV import of the same rows from Velkaro's own export: read, decode from UTF-8, parse, map, append, as
// the text import beside it; the questions it may ask are not part of it.
void BM_ImportCsv(benchmark::State& state) {
    const int rows = int(state.range(0));
    const QString path = folder().filePath(QStringLiteral("exported.csv"));
    TextExchange::writeFile(path, CsvExchange::exportBytes(fixture(rows).table));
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
        if (target->rowCount() != rows)
            state.SkipWithError("wrong row count");
        state.SetBytesProcessed(state.bytes_processed() + (bytes ? bytes->size() : 0));
        state.PauseTiming();
        imported = {};
        target.reset();
        state.ResumeTiming();
    }
}

// The moves out and in through the KeePass 2 XML file of the same rows, beside the CSV import above: the
// export's building of the file, and the import's read, parse and append.
void BM_ExportKeepassXml(benchmark::State& state) {
    const EntryTable& table = fixture(int(state.range(0))).table;
    for (auto _ : state) {
        const QByteArray xml = KeepassXml::exportBytes(table);
        benchmark::DoNotOptimize(xml.constData());
        state.SetBytesProcessed(state.bytes_processed() + xml.size());
    }
}

void BM_ImportKeepassXml(benchmark::State& state) {
    const int rows = int(state.range(0));
    const QString path = folder().filePath(QStringLiteral("exported.xml"));
    TextExchange::writeFile(path, KeepassXml::exportBytes(fixture(rows).table));
    std::unique_ptr<EntryTable> target;
    for (auto _ : state) {
        state.PauseTiming();
        target = std::make_unique<EntryTable>();
        state.ResumeTiming();
        const std::optional<QByteArray> bytes = TextExchange::readFile(path);
        KeepassXml::Imported imported = KeepassXml::read(bytes.value_or(QByteArray()));
        target->appendEntries(imported.entries);
        if (target->rowCount() != rows)
            state.SkipWithError("wrong row count");
        state.SetBytesProcessed(state.bytes_processed() + (bytes ? bytes->size() : 0));
        state.PauseTiming();
        imported = {};
        target.reset();
        state.ResumeTiming();
    }
}

// Reading the same file and one pass that only finds its separators, with no character check.
void BM_ImportBaseline(benchmark::State& state) {
    const int rows = int(state.range(0));
    const QString path = fixture(rows).exported;
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("read failed");
        const QByteArray bytes = file.readAll();
        qsizetype separators = 0;
        const char* p = bytes.constData();
        const char* const end = p + bytes.size();
        while (const void* hit = memmem(p, size_t(end - p), "--", 2)) {
            ++separators;
            p = static_cast<const char*>(hit) + 2;
        }
        if (separators != qsizetype(rows) * 8)
            state.SkipWithError("wrong separator count");
        state.SetBytesProcessed(state.bytes_processed() + bytes.size());
    }
}

void BM_Search(benchmark::State& state) {
    const int rows = int(state.range(0));
    const EntryTable& table = fixture(rows).table;
    const QByteArray keyword = cp(u"银行卡");
    for (auto _ : state) {
        const MatchList matches = TableSearch::findRows(table, keyword);
        if (matches.size() != rows / 100)
            state.SkipWithError("wrong match count");
        benchmark::DoNotOptimize(matches.data());
    }
}

void BM_SearchBaseline(benchmark::State& state) {
    const int rows = int(state.range(0));
    const EntryTable& table = fixture(rows).table;
    QList<QByteArray> texts;
    texts.reserve(rows);
    for (int row = 1; row <= rows; ++row)
        texts.append(TextExchange::rowText(table, row));
    const QByteArray keyword = cp(u"银行卡");
    for (auto _ : state) {
        int found = 0;
        for (const QByteArray& text : texts)
            found += memmem(text.data(), size_t(text.size()), keyword.data(), size_t(keyword.size())) != nullptr;
        if (found != rows / 100)
            state.SkipWithError("wrong match count");
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

BENCHMARK(BM_Export)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportBaseline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportBaseline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBaseline)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCsv)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportKeepassXml)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportKeepassXml)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
