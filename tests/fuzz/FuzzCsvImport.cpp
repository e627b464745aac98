// Any bytes as a CSV file. Decoding and parsing never fail but with a message; a parsed file is a header and
// records of its cell count, on increasing lines; every record becomes one entry or is counted as in a recycle
// bin; and the entries come back
// unchanged, with nothing left over, from Velkaro's own CSV export of them.

#include "FuzzSupport.h"

#include "exchange/CsvExchange.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const CsvExchange::Parsed parsed = CsvExchange::parse(CsvExchange::decode(input));
    FUZZ_CHECK(parsed.error.isEmpty() != parsed.records.isEmpty());
    if (parsed.records.isEmpty())
        return 0;
    const qsizetype cells = parsed.records.first().cells.size();
    int line = 0;
    for (const CsvExchange::Record& record : parsed.records) {
        FUZZ_CHECK(record.cells.size() == cells);
        FUZZ_CHECK(record.line > line);
        line = record.line;
    }

    const CsvExchange::ColumnMap map = CsvExchange::recognise(parsed.records.first().cells);
    const CsvExchange::Imported imported = CsvExchange::toEntries(parsed.records, map);
    FUZZ_CHECK(imported.entries.size() + imported.recycled == parsed.records.size() - 1);
    FUZZ_CHECK(imported.lines.size() == imported.entries.size());

    // Decoded text is always text of the code page, so the export converts it without loss.
    bool unconvertible = true;
    const QByteArray exported = CsvExchange::exportBytes(imported.entries, &unconvertible);
    FUZZ_CHECK(!unconvertible);
    const CsvExchange::Parsed again = CsvExchange::parse(CsvExchange::decode(exported));
    FUZZ_CHECK(again.error.isEmpty());
    const CsvExchange::ColumnMap own = CsvExchange::recognise(again.records.first().cells);
    FUZZ_CHECK(own.format == CsvExchange::Format::Velkaro);
    const CsvExchange::Imported back = CsvExchange::toEntries(again.records, own);
    FUZZ_CHECK(back.entries == imported.entries);
    FUZZ_CHECK(back.unplacedColumns.isEmpty());
    return 0;
}
