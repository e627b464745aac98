#include "exchange/CsvFile.h"

#include "text/Codepage.h"
#include "vault/GuardedBuffer.h"
#include "vault/SecretBytes.h"

#include <QStringDecoder>

#include <csv.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace CsvExchange {

namespace {

// Runs work(0) to work(count - 1), each on a thread of its own where one can be had (this thread takes the
// first, and any no thread could be had for); returns once all are done, rethrowing the first failure.
void runEach(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::vector<std::exception_ptr> failures(count);
    const auto guarded = [&](std::size_t k) {
        try {
            work(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
        threads.reserve(count);
        for (; started < count; ++started)
            threads.emplace_back(guarded, started);
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): this one does the rest as well.
    }
    if (count > 0)
        guarded(0);
    for (std::size_t k = started; k < count; ++k)
        guarded(k);
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// Below this a text is read by one thread; threads cost more than they save.
constexpr qsizetype StretchFloor = 8 << 20;
constexpr unsigned MostStretches = 8;

unsigned stretchThreads() {
    return std::min(std::max(1u, std::thread::hardware_concurrency()), MostStretches);
}

// Where the next byte of the other kind starts: a byte of 0x80 or more (ascii true), or one below it.
const char* nextByte(const char* at, const char* end, bool ascii) {
    constexpr std::uint64_t high = 0x8080808080808080u;
    while (end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        if (ascii ? (word & high) != 0 : (word & high) != high)
            break;
        at += 8;
    }
    while (at < end && (static_cast<unsigned char>(*at) >= 0x80) != ascii)
        ++at;
    return at;
}

bool isAscii(QByteArrayView bytes) {
    return nextByte(bytes.data(), bytes.data() + bytes.size(), true) == bytes.data() + bytes.size();
}

// The code page's bytes of every character of the Basic Multilingual Plane from U+0080 on, made once by the
// code page's own encoder, so that a character then costs a look-up instead of a converter's call. Empty when
// the encoder's output could not be split into characters (the slow way then serves every character).
struct PlaneTable {
    std::vector<std::array<char, 4>> bytes;
    std::vector<std::uint8_t> length;
};

const PlaneTable& planeTable() {
    static const PlaneTable table = [] {
        constexpr char32_t First = 0x80;
        constexpr char32_t End = 0x10000;
        auto isSurrogate = [](char32_t c) { return c >= 0xD800 && c <= 0xDFFF; };
        QString all;
        all.reserve(End - First);
        for (char32_t c = First; c < End; ++c)
            if (!isSurrogate(c))
                all.append(QChar(char16_t(c)));
        const QByteArray encoded = Codepage::fromUnicode(all);
        PlaneTable t;
        t.bytes.resize(End);
        t.length.assign(End, 0);
        qsizetype at = 0;
        for (char32_t c = First; c < End; ++c) {
            if (isSurrogate(c))
                continue;
            // GB18030: a byte below 0x80 alone, a lead byte and a digit begin four bytes, anything else two.
            if (at >= encoded.size())
                return PlaneTable{};
            const auto lead = static_cast<unsigned char>(encoded[at]);
            const auto second = at + 1 < encoded.size() ? static_cast<unsigned char>(encoded[at + 1]) : 0;
            const int n = lead < 0x80 ? 1 : (second >= 0x30 && second <= 0x39 ? 4 : 2);
            if (at + n > encoded.size())
                return PlaneTable{};
            std::memcpy(t.bytes[c].data(), encoded.constData() + at, std::size_t(n));
            t.length[c] = std::uint8_t(n);
            at += n;
        }
        if (at != encoded.size())
            return PlaneTable{};
        return t;
    }();
    return table;
}

// Walks a piece by the table, handing put each run of ASCII and each character's code-page bytes; false where a
// character is not well-formed UTF-8 of the plane the table holds (a character beyond it, or a byte that is not
// UTF-8), which the slow way then reads as the converters do.
template <typename Put> bool walkByTable(const char* first, const char* last, Put&& put) {
    const PlaneTable& table = planeTable();
    if (table.length.empty())
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(first);
    const auto* const end = reinterpret_cast<const unsigned char*>(last);
    while (p < end) {
        if (*p < 0x80) {
            const auto* const ascii =
                reinterpret_cast<const unsigned char*>(nextByte(reinterpret_cast<const char*>(p), last, true));
            put(reinterpret_cast<const char*>(p), std::size_t(ascii - p));
            p = ascii;
            continue;
        }
        char32_t c;
        const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
        if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && continuation(p[1])) {
            c = char32_t(*p & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (*p >= 0xE0 && *p <= 0xEF && end - p >= 3 && continuation(p[1]) && continuation(p[2]) &&
                   !(*p == 0xE0 && p[1] < 0xA0) && !(*p == 0xED && p[1] > 0x9F)) {
            c = char32_t(*p & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
        } else
            return false;
        const std::uint8_t n = table.length[c];
        if (n == 0)
            return false;
        put(table.bytes[c].data(), std::size_t(n));
    }
    return true;
}

// Appends the code page's form of a piece by the table; false, with out as it was, where walkByTable fails.
bool appendByTable(QByteArray& out, const char* first, const char* last) {
    const qsizetype start = out.size();
    constexpr std::size_t Room = 4096;
    std::array<char, Room + 4> written;
    std::size_t used = 0;
    auto flush = [&] {
        out.append(written.data(), qsizetype(used));
        used = 0;
    };
    const bool read = walkByTable(first, last, [&](const char* bytes, std::size_t n) {
        if (n > 4) {
            flush();
            out.append(bytes, qsizetype(n));
            return;
        }
        std::memcpy(written.data() + used, bytes, n);
        used += n;
        if (used >= Room)
            flush();
    });
    if (read)
        flush();
    else
        out.truncate(start);
    sodium_memzero(written.data(), written.size());
    return read;
}

// UTF-8 into the code page a piece at a time, each cut after a line break (never inside a character), so that
// the text in between stays small and is wiped. Nothing when refuseInvalid and a byte is not UTF-8; otherwise
// such a byte becomes U+FFFD. ASCII reads the same in the code page, and most of a CSV file is ASCII: only
// the runs of other bytes go through the converters, all of a piece's runs in one call, each closed by a
// byte that no converted character holds.
std::optional<QByteArray> fromUtf8(QByteArrayView bytes, bool refuseInvalid) {
    constexpr qsizetype Piece = 256 * 1024;
    constexpr char RunEnd = '\x01';
    QByteArray out;
    out.reserve(bytes.size());
    QByteArray runs;
    QString piece;
    QByteArray converted;
    auto dropPiece = [&] {
        if (!piece.isEmpty() && piece.isDetached())
            sodium_memzero(piece.data(), std::size_t(piece.size()) * sizeof(QChar));
        piece.clear();
        wipe(runs);
        wipe(converted);
    };
    for (qsizetype pos = 0; pos < bytes.size();) {
        qsizetype end = std::min(pos + Piece, bytes.size());
        if (end < bytes.size()) {
            const qsizetype newline = bytes.first(end).lastIndexOf('\n');
            end = newline >= pos ? newline + 1 : bytes.size();
        }
        const char* const first = bytes.data() + pos;
        const char* const last = bytes.data() + end;
        if (appendByTable(out, first, last)) {
            pos = end;
            continue;
        }
        for (const char* at = nextByte(first, last, true); at < last;) {
            const char* const runEnd = nextByte(at, last, false);
            runs.append(at, runEnd - at);
            runs.append(RunEnd);
            at = nextByte(runEnd, last, true);
        }
        if (runs.isEmpty()) {
            out.append(first, last - first);
            pos = end;
            continue;
        }
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        piece = decoder.decode(runs);
        if (refuseInvalid && decoder.hasError()) {
            dropPiece();
            wipe(out);
            return std::nullopt;
        }
        converted = Codepage::fromUnicode(piece);
        const char* done = converted.constData();
        for (const char* at = first; at < last;) {
            const char* const run = nextByte(at, last, true);
            out.append(at, run - at);
            if (run == last)
                break;
            const char* const convertedEnd = converted.constData() + converted.size();
            const auto* runClose =
                static_cast<const char*>(std::memchr(done, RunEnd, std::size_t(convertedEnd - done)));
            if (!runClose)
                runClose = convertedEnd;
            out.append(done, runClose - done);
            done = runClose + 1;
            at = nextByte(run, last, false);
        }
        dropPiece();
        pos = end;
    }
    return out;
}

// Where a decoded text goes: room(size) gives the place for its size bytes.
using Room = std::function<char*(qsizetype)>;

// A text made elsewhere, moved to its place and wiped.
void place(QByteArray& text, const Room& room) {
    char* const to = room(text.size());
    if (!text.isEmpty())
        std::memcpy(to, text.constData(), std::size_t(text.size()));
    wipe(text);
}

// UTF-8 into the code page as fromUtf8 converts it, a large text in parts cut after line breaks, each on a
// thread of its own: the parts are measured first and then written straight to their places in one text, so
// that no part's text is copied. A part the table cannot read goes the slow way on its own. The text goes
// where room(size) says, asked once; false, with room never asked, where refuseInvalid refuses the bytes.
bool fromUtf8InParts(QByteArrayView bytes, bool refuseInvalid, const Room& room) {
    const unsigned count = stretchThreads();
    if (bytes.size() < StretchFloor || count < 2) {
        std::optional<QByteArray> text = fromUtf8(bytes, refuseInvalid);
        if (text)
            place(*text, room);
        return text.has_value();
    }
    std::vector<qsizetype> starts{0};
    for (unsigned k = 1; k < count; ++k) {
        const qsizetype newline = bytes.indexOf('\n', std::max(starts.back(), bytes.size() / count * k));
        if (newline < 0 || newline + 1 >= bytes.size())
            break;
        starts.push_back(newline + 1);
    }
    starts.push_back(bytes.size());
    const std::size_t n = starts.size() - 1;
    const auto part = [&](std::size_t k) { return bytes.sliced(starts[k], starts[k + 1] - starts[k]); };
    std::vector<qsizetype> sizes(n, 0);
    std::vector<std::optional<QByteArray>> slow(n);
    std::vector<char> refused(n, 0);
    runEach(n, [&](std::size_t k) {
        const QByteArrayView piece = part(k);
        qsizetype size = 0;
        if (walkByTable(piece.data(), piece.data() + piece.size(),
                        [&size](const char*, std::size_t m) { size += qsizetype(m); })) {
            sizes[k] = size;
            return;
        }
        slow[k] = fromUtf8(piece, refuseInvalid);
        if (slow[k])
            sizes[k] = slow[k]->size();
        else
            refused[k] = 1;
    });
    const auto dropSlow = [&] {
        for (std::optional<QByteArray>& text : slow)
            if (text)
                wipe(*text);
    };
    if (std::find(refused.begin(), refused.end(), 1) != refused.end()) {
        dropSlow();
        return false;
    }
    qsizetype total = 0;
    std::vector<qsizetype> at(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        at[k] = total;
        total += sizes[k];
    }
    char* const out = room(total);
    try {
        runEach(n, [&](std::size_t k) {
            char* to = out + at[k];
            if (slow[k]) {
                std::memcpy(to, slow[k]->constData(), std::size_t(slow[k]->size()));
                wipe(*slow[k]);
                return;
            }
            const QByteArrayView piece = part(k);
            (void)walkByTable(piece.data(), piece.data() + piece.size(), [&to](const char* from, std::size_t m) {
                std::memcpy(to, from, m);
                to += m;
            });
        });
    } catch (...) {
        dropSlow();
        throw;
    }
    return true;
}

// UTF-16 without a byte-order mark, told by where its zero bytes fall: in text that is mostly ASCII (the
// commas, quotes and line breaks of CSV at least) every such character has one zero byte, after it in
// little-endian order and before it in big-endian. The first line must show the pattern as well as the file's
// start, so that UTF-8 text that merely holds zero characters (a cell of them) is not taken for UTF-16.
std::optional<Encoding> utf16ByZeroBytes(QByteArrayView bytes) {
    if (bytes.size() % 2 != 0 || !bytes.contains('\0'))
        return std::nullopt;
    const qsizetype units = std::min<qsizetype>(bytes.size() / 2, 64 * 1024);
    for (Encoding order : {Encoding::Utf16LittleEndian, Encoding::Utf16BigEndian}) {
        const qsizetype zeroAt = order == Encoding::Utf16LittleEndian ? 1 : 0;
        const auto fits = [bytes, zeroAt](qsizetype count) {
            qsizetype zeros = 0, wrong = 0;
            for (qsizetype i = 0; i < count; ++i) {
                zeros += bytes[2 * i + zeroAt] == '\0';
                wrong += bytes[2 * i + 1 - zeroAt] == '\0';
            }
            // Chinese text has few zero bytes, but the separators alone make a good share of a CSV line.
            return count > 0 && zeros * 5 >= count && wrong * 50 <= count;
        };
        qsizetype firstLine = 1;
        while (firstLine < units &&
               !(bytes[2 * (firstLine - 1) + 1 - zeroAt] == '\n' && bytes[2 * (firstLine - 1) + zeroAt] == '\0'))
            ++firstLine;
        if (fits(units) && fits(firstLine))
            return order;
    }
    return std::nullopt;
}

// --- parsing -------------------------------------------------------------------------------------------

struct ParseState {
    QList<Record> records;
    Record current;
    int line = 1;        // the line being fed
    int recordStart = 0; // 0 while no record has begun
    int raggedLine = 0;  // the first record whose cell count differs from the header's
    qsizetype raggedCells = 0;
    qsizetype headerCells = -1; // -1 until the header has ended
    qsizetype batchSize = 0;    // 0: keep every record
    const std::function<void(QList<Record>&)>* take = nullptr;
    // A scan keeps no record: the current one's cells lie back to back in cellBytes, each ending where ends says.
    const ScanTaker* scan = nullptr;
    bool endedAtFini = false; // the last record ended at the text's end, not at a line break
    GuardedBuffer cellBytes;
    std::vector<qsizetype> ends;
    std::vector<QByteArrayView> views;
};

void fieldEnded(void* text, size_t size, void* data) {
    auto* state = static_cast<ParseState*>(data);
    if (state->recordStart == 0)
        state->recordStart = state->line;
    if (state->scan) {
        state->cellBytes.append(QByteArrayView(static_cast<const char*>(text), qsizetype(size)));
        state->ends.push_back(state->cellBytes.size());
        return;
    }
    state->current.cells.append(QByteArray(static_cast<const char*>(text), qsizetype(size)));
}

void recordEnded(int terminator, void* data) {
    auto* state = static_cast<ParseState*>(data);
    state->endedAtFini = terminator == -1;
    Record& record = state->current;
    record.line = state->recordStart;
    const qsizetype cells = state->scan ? qsizetype(state->ends.size()) : record.cells.size();
    if (state->headerCells < 0)
        state->headerCells = cells;
    else if (state->raggedLine == 0 && cells != state->headerCells) {
        state->raggedLine = record.line;
        state->raggedCells = cells;
    }
    if (state->scan) {
        if (state->raggedLine == 0) {
            state->views.clear();
            qsizetype from = 0;
            for (const qsizetype end : state->ends) {
                state->views.emplace_back(state->cellBytes.data() + from, end - from);
                from = end;
            }
            (*state->scan)(state->views, record.line);
        }
        state->cellBytes.truncate(0);
        state->ends.clear();
        state->recordStart = 0;
        return;
    }
    state->records.append(std::move(record));
    record = Record();
    record.cells.reserve(state->headerCells);
    state->recordStart = 0;
    if (state->take && state->raggedLine == 0 && state->records.size() >= state->batchSize) {
        (*state->take)(state->records);
        state->records.clear();
    }
}

// Spaces belong to the cell (a password may begin or end with one); libcsv would trim them by default.
int neverSpace(unsigned char) {
    return 0;
}

// Just past the line break that ends the line starting at pos: LF, CRLF, or a CR alone as old files have it.
qsizetype lineEnd(QByteArrayView text, qsizetype pos) {
    const char* begin = text.data() + pos;
    const auto rest = size_t(text.size() - pos);
    const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', rest));
    const size_t span = newline ? size_t(newline - begin) : rest;
    const auto* carriage = static_cast<const char*>(std::memchr(begin, '\r', span));
    if (carriage && carriage + 1 != newline)
        return carriage - text.data() + 1;
    return newline ? newline - text.data() + 1 : text.size();
}

bool isBlankLine(QByteArrayView line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; });
}

// The parser's cell buffer. libcsv asks for a fixed step more each time a cell outgrows it, which for one long
// cell (a quote left open near the top of a large file) is a copy of the whole buffer per step; this block at
// least doubles instead, so a cell of n bytes costs O(n) copying. Its capacity sits in front of it, so it
// needs nothing of the C library beyond malloc, and a block it lets go is wiped first: it held cells,
// passwords among them.
namespace CellBuffer {

constexpr std::size_t Header = alignof(std::max_align_t);

std::size_t& capacityOf(void* block) {
    return *reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(block) - Header);
}

void release(void* block) {
    if (!block)
        return;
    sodium_memzero(block, capacityOf(block));
    std::free(static_cast<unsigned char*>(block) - Header);
}

void* grow(void* block, std::size_t size) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max() - Header;
    const std::size_t old = block ? capacityOf(block) : 0;
    if (size <= old)
        return block;
    if (size > most)
        return nullptr;
    std::size_t capacity = old <= most / 2 ? std::max(size, 2 * old) : size;
    auto* raw = static_cast<unsigned char*>(std::malloc(capacity + Header));
    if (!raw && capacity > size) {
        capacity = size;
        raw = static_cast<unsigned char*>(std::malloc(capacity + Header));
    }
    if (!raw)
        return nullptr; // libcsv then asks for less, and at last reports that memory ran out
    void* grown = raw + Header;
    capacityOf(grown) = capacity;
    if (block)
        std::memcpy(grown, block, old);
    release(block);
    return grown;
}

} // namespace CellBuffer

// The parser's own buffer held the last cells, passwords among them.
struct Parser {
    Parser() {
        csv_init(&p, CSV_STRICT | CSV_STRICT_FINI);
        csv_set_space_func(&p, neverSpace);
        csv_set_realloc_func(&p, CellBuffer::grow);
        csv_set_free_func(&p, CellBuffer::release);
        // libcsv asks again at every step; a larger step asks less often.
        csv_set_blk_size(&p, 64 * 1024);
    }
    ~Parser() { csv_free(&p); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    csv_parser p{};
};

QString notRead(const QString& why) {
    return why + u"没有导入任何内容。"_s;
}

} // namespace

const QByteArray& replacementCharacter() {
    static const QByteArray bytes = Codepage::fromUnicode(u"\uFFFD");
    return bytes;
}

namespace {

void decode(QByteArrayView bytes, Encoding* used, const Room& room) {
    auto report = [used](Encoding encoding) {
        if (used)
            *used = encoding;
    };
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        report(Encoding::Utf8WithBom);
        (void)fromUtf8InParts(bytes.sliced(3), false, room);
        return;
    }
    const bool marked = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    const std::optional<Encoding> utf16 =
        marked ? (bytes.startsWith("\xFF\xFE") ? Encoding::Utf16LittleEndian : Encoding::Utf16BigEndian)
               : utf16ByZeroBytes(bytes);
    if (utf16) {
        report(*utf16);
        QStringDecoder decoder(*utf16 == Encoding::Utf16LittleEndian ? QStringConverter::Utf16LE
                                                                     : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bytes.sliced(marked ? 2 : 0));
        QByteArray converted = Codepage::fromUnicode(text);
        place(converted, room);
        return;
    }
    // Plain ASCII reads the same in every encoding here.
    const auto asItIs = [&] {
        char* const to = room(bytes.size());
        if (!bytes.isEmpty())
            std::memcpy(to, bytes.data(), std::size_t(bytes.size()));
    };
    if (isAscii(bytes)) {
        report(Encoding::Utf8);
        asItIs();
        return;
    }
    if (fromUtf8InParts(bytes, true, room)) {
        report(Encoding::Utf8);
        return;
    }
    report(Encoding::Gb18030);
    bool clean = true;
    const QString read = Codepage::toUnicode(bytes, &clean);
    if (clean) {
        asItIs();
        return;
    }
    QByteArray converted = Codepage::fromUnicode(read);
    place(converted, room);
}

} // namespace

QByteArray decode(QByteArrayView bytes, Encoding* used) {
    QByteArray text;
    decode(bytes, used, [&text](qsizetype size) {
        text = QByteArray(size, Qt::Uninitialized);
        return text.data();
    });
    return text;
}

void decode(QByteArrayView bytes, GuardedBuffer& text, Encoding* used) {
    text.clear();
    decode(bytes, used, [&text](qsizetype size) {
        // Faulted in as the parts write it.
        text.reserve(size, GuardedMemory::Pages::HugeAsWritten);
        return text.extend(size);
    });
}

Parsed parse(QByteArrayView text) {
    return parse(text, 0, {});
}

namespace {

Parsed read(QByteArrayView text, ParseState& state);

} // namespace

Parsed parse(QByteArrayView text, qsizetype batchSize, const std::function<void(QList<Record>&)>& take) {
    ParseState state;
    if (take) {
        state.batchSize = std::max<qsizetype>(batchSize, 1);
        state.take = &take;
    }
    Parsed result = read(text, state);
    if (result.error.isEmpty()) {
        if (!take)
            result.records = std::move(state.records);
        else if (!state.records.isEmpty())
            take(state.records);
    }
    return result;
}

Parsed scan(QByteArrayView text, const ScanTaker& take) {
    ParseState state;
    state.scan = &take;
    return read(text, state);
}

namespace {

bool isLineEnd(QByteArrayView text, qsizetype i) {
    return text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
}

struct Tally {
    qsizetype quotes = 0;
    int lineEnds = 0;
};

// The high bit of each byte of word that equals the byte c, and no other bit.
std::uint64_t bytesOf(std::uint64_t word, char c) {
    constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t x = word ^ (0x0101010101010101u * static_cast<unsigned char>(c));
    return ~(((x & low) + low) | x | low);
}

// Counted eight bytes at a time, since every byte of a large text passes here before its stretches are read.
Tally tally(QByteArrayView text, qsizetype from, qsizetype to) {
    Tally t;
    const char* const data = text.data();
    const auto carriageReturn = [&](qsizetype i) { t.lineEnds += i + 1 == text.size() || data[i + 1] != '\n'; };
    qsizetype i = from;
    for (; to - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        t.quotes += std::popcount(bytesOf(word, '"'));
        t.lineEnds += std::popcount(bytesOf(word, '\n'));
        for (std::uint64_t returns = bytesOf(word, '\r'); returns != 0; returns &= returns - 1)
            carriageReturn(i + (std::endian::native == std::endian::little ? std::countr_zero(returns) / 8
                                                                           : 7 - std::countr_zero(returns) / 8));
    }
    for (; i < to; ++i) {
        t.quotes += data[i] == '"';
        t.lineEnds += data[i] == '\n';
        if (data[i] == '\r')
            carriageReturn(i);
    }
    return t;
}

// The text from `from` on cut into about count stretches, each ending just past a line break outside quoted
// cells, which in a well-formed file is where a record ends. The quotes before a place tell whether it lies
// inside a quoted cell (an odd count); each part of the text is counted on a thread of its own.
std::vector<Stretch> cut(QByteArrayView text, qsizetype from, int line, unsigned count) {
    const qsizetype size = text.size() - from;
    std::vector<qsizetype> starts;
    for (unsigned k = 0; k < count; ++k)
        starts.push_back(from + size / count * k);
    std::vector<Tally> tallies(count);
    runEach(count, [&](std::size_t k) {
        tallies[k] = tally(text, starts[k], k + 1 < starts.size() ? starts[k + 1] : text.size());
    });
    std::vector<Stretch> stretches;
    Stretch current{from, from, line};
    qsizetype quotes = 0;
    int lines = line;
    for (unsigned k = 1; k < count; ++k) {
        quotes += tallies[k - 1].quotes;
        lines += tallies[k - 1].lineEnds;
        // Forward from the part's start to the first line break with an even count of quotes before it.
        qsizetype i = starts[k];
        qsizetype q = quotes;
        int l = lines;
        for (; i < text.size(); ++i) {
            if (text[i] == '"')
                ++q;
            else if (isLineEnd(text, i)) {
                ++l;
                if (q % 2 == 0)
                    break;
            }
        }
        if (i + 1 >= text.size())
            break;
        if (i + 1 <= current.from)
            continue;
        current.to = i + 1;
        stretches.push_back(current);
        current = Stretch{i + 1, i + 1, l};
    }
    current.to = text.size();
    stretches.push_back(current);
    return stretches;
}

// Wipes a stretch of a text behind its reader, and gives the pages it has wiped back to the system, so that a
// text read for the last time goes as it is read.
class Wiper {
public:
    Wiper(GuardedBuffer& text, qsizetype from) : m_text(text), m_wiped(from) {}
    // The text before at has been read.
    void readUpTo(qsizetype at) {
        if (at - m_wiped >= Step)
            wipeTo(at);
    }
    void wipeTo(qsizetype at) {
        if (at <= m_wiped)
            return;
        m_text.giveBack(m_wiped, at);
        m_wiped = at;
    }

private:
    static constexpr qsizetype Step = qsizetype(2) << 20;
    GuardedBuffer& m_text;
    qsizetype m_wiped;
};

// One stretch read as the whole text is, with the header's cell count given; false where it would not read the
// same as part of the whole (an error, or a last record that ended only at the stretch's end, before its last).
// With a wiper the stretch is wiped behind the reading, all of it by the end.
bool readStretch(QByteArrayView text, const Stretch& stretch, bool last, ParseState& state, Wiper* wiper = nullptr) {
    Parser parser;
    state.line = stretch.line;
    qsizetype pos = stretch.from;
    const auto readAll = [&] {
        while (pos < stretch.to) {
            const qsizetype end = lineEnd(text, pos);
            const QByteArrayView line = text.sliced(pos, end - pos);
            if (state.recordStart == 0 && !isBlankLine(line))
                state.recordStart = state.line;
            if (csv_parse(&parser.p, line.data(), size_t(line.size()), fieldEnded, recordEnded, &state) !=
                    size_t(line.size()) ||
                state.raggedLine != 0)
                return false;
            pos = end;
            ++state.line;
            // The parser holds what it still needs of the line in a buffer of its own.
            if (wiper)
                wiper->readUpTo(pos);
        }
        state.endedAtFini = false;
        if (csv_fini(&parser.p, fieldEnded, recordEnded, &state) != 0 || csv_error(&parser.p) == CSV_EPARSE ||
            state.raggedLine != 0)
            return false;
        return last || !state.endedAtFini;
    };
    const bool good = readAll();
    if (wiper)
        wiper->wipeTo(stretch.to);
    return good;
}

// The header row, read as the whole text's reading takes it, to first; state then knows its cell count. Where
// the text goes on after it, or -1 when it does not read (or holds no line break after it).
qsizetype readHeader(QByteArrayView text, ParseState& state, const ScanTaker& first) {
    bool gotHeader = false;
    const ScanTaker firstRecord = [&](const std::vector<QByteArrayView>& cells, int line) {
        if (!gotHeader)
            first(cells, line);
        gotHeader = true;
    };
    state.scan = &firstRecord;
    qsizetype pos = 0;
    Parser parser;
    while (pos < text.size() && !gotHeader) {
        const qsizetype end = lineEnd(text, pos);
        const QByteArrayView line = text.sliced(pos, end - pos);
        if (state.recordStart == 0 && !isBlankLine(line))
            state.recordStart = state.line;
        if (csv_parse(&parser.p, line.data(), size_t(line.size()), fieldEnded, recordEnded, &state) !=
            size_t(line.size()))
            return -1;
        pos = end;
        ++state.line;
    }
    state.scan = nullptr;
    return gotHeader && pos < text.size() ? pos : -1;
}

// Each of the stretches read by a parser on a thread of its own, to take; false when one did not read well.
// With wipe (the text's own bytes) each is wiped behind its reading. unreadable is told whether some stretch
// holds U+FFFD.
bool readStretches(QByteArrayView text, const std::vector<Stretch>& parts, qsizetype headerCells,
                   const StretchTaker& take, GuardedBuffer* wipe, bool* unreadable) {
    std::vector<ParseState> states(parts.size());
    std::vector<ScanTaker> scanners(parts.size());
    std::vector<char> wellRead(parts.size(), 0);
    std::vector<char> replaced(parts.size(), 0);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        scanners[k] = [&take, k](const std::vector<QByteArrayView>& cells, int line) { take(int(k), cells, line); };
        states[k].scan = &scanners[k];
        states[k].headerCells = headerCells;
    }
    runEach(parts.size(), [&](std::size_t k) {
        const Stretch& part = parts[k];
        // A stretch starts after a line break, which no character of the code page holds a byte of.
        if (unreadable)
            replaced[k] = Codepage::contains(text.sliced(part.from, part.to - part.from), replacementCharacter());
        std::optional<Wiper> wiper;
        if (wipe)
            wiper.emplace(*wipe, part.from);
        wellRead[k] = readStretch(text, part, k + 1 == parts.size(), states[k], wiper ? &*wiper : nullptr);
    });
    if (unreadable)
        *unreadable = std::find(replaced.begin(), replaced.end(), 1) != replaced.end();
    return std::find(wellRead.begin(), wellRead.end(), 0) == wellRead.end();
}

} // namespace

Parsed scanInStretches(QByteArrayView text, const ScanTaker& header, const std::function<void(int)>& stretches,
                       const StretchTaker& take, std::vector<Stretch>* cuts) {
    if (cuts)
        cuts->clear();
    const auto alone = [&] {
        if (cuts)
            cuts->clear();
        bool first = true;
        return scan(text, [&](const std::vector<QByteArrayView>& cells, int line) {
            if (first) {
                first = false;
                header(cells, line);
                stretches(1);
            } else
                take(0, cells, line);
        });
    };
    const unsigned cores = stretchThreads();
    if (text.size() < StretchFloor || cores < 2)
        return alone();

    ParseState head;
    const qsizetype pos = readHeader(text, head, header);
    if (pos < 0)
        return alone();

    const std::vector<Stretch> parts = cut(text, pos, head.line, cores);
    stretches(int(parts.size()));
    Parsed result;
    if (!readStretches(text, parts, head.headerCells, take, nullptr, &result.unreadable))
        return alone(); // read again as a whole, for the error the whole text gives
    result.unreadable = result.unreadable || Codepage::contains(text.first(pos), replacementCharacter());
    if (cuts)
        *cuts = parts;
    return result;
}

bool readAndWipe(GuardedBuffer& text, const std::vector<Stretch>& cuts, const StretchTaker& take) {
    const QByteArrayView view(text.data(), text.size());
    bool fits = !cuts.empty() && cuts.back().to == view.size();
    for (std::size_t k = 1; fits && k < cuts.size(); ++k)
        fits = cuts[k].from == cuts[k - 1].to;
    if (fits) {
        ParseState head;
        fits = readHeader(view, head, [](const std::vector<QByteArrayView>&, int) {}) == cuts.front().from;
        if (fits) {
            const bool good = readStretches(view, cuts, head.headerCells, take, &text, nullptr);
            text.giveBack(0, cuts.front().from);
            // Every stretch wiped itself: another wipe would only fault in again the pages they gave back.
            text.clearSealed();
            return good;
        }
    }
    text.clear();
    return false;
}

namespace {

Parsed read(QByteArrayView text, ParseState& state) {
    Parsed result;
    if (text.isEmpty()) {
        result.error = notRead(u"CSV文件是空的，"_s);
        return result;
    }
    Parser parser;
    // Fed line by line, so that every record and every error knows its line.
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype end = lineEnd(text, pos);
        const QByteArrayView line = text.sliced(pos, end - pos);
        if (state.recordStart == 0 && !isBlankLine(line))
            state.recordStart = state.line;
        if (csv_parse(&parser.p, line.data(), size_t(line.size()), fieldEnded, recordEnded, &state) !=
            size_t(line.size())) {
            result.error =
                csv_error(&parser.p) == CSV_EPARSE
                    ? notRead(u"CSV文件第%1行的引号用法不对（引号没有成对，或引号外还有字符），"_s.arg(state.line))
                    : notRead(u"CSV文件太大，无法读入，"_s);
            return result;
        }
        if (state.raggedLine != 0)
            break;
        pos = end;
        ++state.line;
    }
    if (state.raggedLine == 0) {
        const int openedAt = state.recordStart;
        if (csv_fini(&parser.p, fieldEnded, recordEnded, &state) != 0 || csv_error(&parser.p) == CSV_EPARSE) {
            result.error = notRead(u"CSV文件第%1行开始的单元格缺少结束的引号，"_s.arg(openedAt));
            return result;
        }
    }
    if (state.raggedLine != 0) {
        result.error = notRead(u"CSV文件第%1行有%2个单元格，而标题行有%3个，"_s.arg(state.raggedLine)
                                   .arg(state.raggedCells)
                                   .arg(state.headerCells));
        return result;
    }
    if (state.headerCells < 0) {
        result.error = notRead(u"CSV文件是空的，"_s);
        return result;
    }
    result.unreadable = Codepage::contains(text, replacementCharacter());
    return result;
}

} // namespace

} // namespace CsvExchange
