#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class GuardedBuffer;

// Comma-separated files as other password managers and browsers write and read them. A file is decoded
// whole into the code page first (every character fits there, and the code page never puts a quote or a
// comma inside a multibyte character), then parsed by libcsv in strict RFC 4180 mode.
namespace CsvExchange {

enum class Encoding { Utf8, Utf8WithBom, Utf16LittleEndian, Utf16BigEndian, Gb18030 };

// A file's text in the code page. UTF-16 is told by its byte-order mark, or without one by its zero bytes
// (every other byte of ASCII text, the first line's too); otherwise text that is valid UTF-8 is read as UTF-8
// and anything else as GB18030. Bytes the encoding cannot read become U+FFFD.
QByteArray decode(QByteArrayView fileBytes, Encoding* used = nullptr);
// The same text into guarded memory, the buffer's contents replaced.
void decode(QByteArrayView fileBytes, GuardedBuffer& text, Encoding* used = nullptr);

struct Record {
    QList<QByteArray> cells;
    int line = 0; // where the record starts in the file, from 1
};
// The records of a file, the header row first. On a malformed file (a quote left open or out of place, a row
// whose cell count differs from the header's) records is empty and error says where, in the interface's
// words. Unquoted cells keep their spaces; line breaks inside quoted cells stay.
struct Parsed {
    QList<Record> records;
    QString error;
    bool unreadable = false; // some cell holds U+FFFD; when false no cell needs looking at
};
Parsed parse(QByteArrayView codepageText);
// The same reading with the records handed to take as they come instead of kept, at most batchSize at a time
// in file order (the header row first); take may move them away. A malformed file may have given some batches
// before its error; the result's records are always empty.
Parsed parse(QByteArrayView codepageText, qsizetype batchSize, const std::function<void(QList<Record>&)>& take);

// The same reading keeping nothing: take gets each record's cells as views, valid only during the call, and the
// line where the record starts, in file order (the header row first); no record is made. A malformed file may
// have given some records before its error; the result's records are always empty.
using ScanTaker = std::function<void(const std::vector<QByteArrayView>& cells, int line)>;
Parsed scan(QByteArrayView codepageText, const ScanTaker& take);

// Where a reading in stretches cut a text: from and to in bytes, line that of its first byte.
struct Stretch {
    qsizetype from = 0;
    qsizetype to = 0;
    int line = 1;
};

// The scan of a large text on several threads at once. header gets the header row first, on this thread; the
// rest of the text is cut at line breaks outside quoted cells into stretches, numbered from 0 in file order,
// each read by a parser on a thread of its own, and take gets each of a stretch's records, in file order, on
// the stretch's thread. stretches(n) is told how many there are, on this thread, after the header and before
// any take. A text that does not read as a whole (a malformed file) is read again on this thread as scan reads
// it, so that its error is the same: header and stretches (with 1) are then told again, and every record
// comes again, to stretch 0. cuts, when given, is told where the stretches were when they read well (and left
// empty when the text was read on this thread alone).
using StretchTaker = std::function<void(int stretch, const std::vector<QByteArrayView>& cells, int line)>;
Parsed scanInStretches(QByteArrayView codepageText, const ScanTaker& header, const std::function<void(int)>& stretches,
                       const StretchTaker& take, std::vector<Stretch>* cuts = nullptr);

// The last reading of a text that scanInStretches read well in cuts: the same records after the header go to
// take, each stretch on a thread of its own, and each stretch wipes the text behind it as it reads, giving its
// pages back to the system, so that the text's memory goes while what is made of it grows. The text ends
// wiped and empty. False, with the text gone all the same, where a stretch did not read as before (which a
// text read well in those cuts never does).
bool readAndWipe(GuardedBuffer& codepageText, const std::vector<Stretch>& cuts, const StretchTaker& take);

// The code page's U+FFFD, which stands for every byte that the file's encoding could not read.
const QByteArray& replacementCharacter();

} // namespace CsvExchange
