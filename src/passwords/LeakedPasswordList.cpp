#include "passwords/LeakedPasswordList.h"

#include "text/Codepage.h"
#include "vault/SecretBytes.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

constexpr int kHashLength = 40;
// Longer than any line of the list (a hash, a colon, a count and CR LF).
constexpr qint64 kReadSize = 128;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

LeakedPasswordList::Status LeakedPasswordList::open(const QString& path) {
    m_file.close();
    m_file.setFileName(path);
    // Each probe reads a few bytes at a new place: a read-ahead buffer would fetch kilobytes for nothing.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Status::CannotOpen;
    m_size = m_file.size();
    const Line first = lineAt(0);
    const Line last = lastLine();
    // A cheap look at the order: a list sorted by hash ends with a larger hash than it starts with.
    if (!first.valid || !last.valid || last.hash < first.hash) {
        m_file.close();
        return Status::NotAList;
    }
    return Status::Ok;
}

QByteArray LeakedPasswordList::sha1Hex(QByteArrayView password) {
    // The list hashes UTF-8 text; the copies in between are wiped.
    QString text = Codepage::toUnicode(password);
    QByteArray utf8 = text.toUtf8();
    text.fill(QChar(u' '));
    QByteArray hash = QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex().toUpper();
    wipe(utf8);
    return hash;
}

qint64 LeakedPasswordList::timesSeen(QByteArrayView password) {
    return timesSeenHash(sha1Hex(password));
}

LeakedPasswordList::Line LeakedPasswordList::lineAt(qint64 start) {
    Line line;
    if (start >= m_size || !m_file.seek(start))
        return line;
    const QByteArray bytes = m_file.read(std::min(kReadSize, m_size - start));
    qsizetype end = bytes.indexOf('\n');
    if (end < 0) {
        // Only the last line may lack its line break.
        if (start + bytes.size() < m_size)
            return line;
        end = bytes.size();
    }
    line.start = start;
    line.next = start + end + 1;
    QByteArrayView text = QByteArrayView(bytes).first(end);
    if (text.endsWith('\r'))
        text.chop(1);
    if (text.size() < kHashLength || !std::all_of(text.begin(), text.begin() + kHashLength, isHex))
        return line;
    line.hash = text.first(kHashLength).toByteArray().toUpper();
    const QByteArrayView rest = text.sliced(kHashLength);
    if (rest.isEmpty()) {
        line.count = 1;
    } else {
        bool ok = false;
        line.count = rest.startsWith(':') ? rest.sliced(1).toLongLong(&ok) : 0;
        if (!ok)
            return line;
    }
    line.valid = true;
    return line;
}

LeakedPasswordList::Line LeakedPasswordList::lineAtOrAfter(qint64 offset) {
    if (offset <= 0)
        return lineAt(0);
    // The line that starts after the first line break at or after offset - 1.
    if (!m_file.seek(offset - 1))
        return {};
    const QByteArray bytes = m_file.read(std::min(kReadSize, m_size - offset + 1));
    const qsizetype brk = bytes.indexOf('\n');
    if (brk < 0)
        return {};
    return lineAt(offset + brk);
}

LeakedPasswordList::Line LeakedPasswordList::lastLine() {
    const qint64 from = std::max<qint64>(0, m_size - kReadSize);
    if (!m_file.seek(from))
        return {};
    QByteArray tail = m_file.read(m_size - from);
    while (tail.endsWith('\n') || tail.endsWith('\r'))
        tail.chop(1);
    const qsizetype brk = tail.lastIndexOf('\n');
    if (brk < 0 && from > 0)
        return {};
    return lineAt(from + brk + 1);
}

qint64 LeakedPasswordList::timesSeenHash(QByteArrayView hexHash) {
    if (!m_file.isOpen() || hexHash.size() != kHashLength)
        return -1;
    const QByteArray target = hexHash.toByteArray().toUpper();
    // Every line starting before lo has a smaller hash; the first line at or after hi, if any, is not
    // smaller. The search narrows on byte offsets, then walks the few lines left.
    qint64 lo = 0;
    qint64 hi = m_size;
    while (hi - lo > kReadSize) {
        const qint64 mid = lo + (hi - lo) / 2;
        const Line line = lineAtOrAfter(mid);
        if (line.start >= 0 && !line.valid)
            return -1;
        if (line.start < 0 || line.hash >= target)
            hi = mid;
        else
            lo = mid;
    }
    for (Line line = lineAtOrAfter(lo); line.start >= 0; line = lineAt(line.next)) {
        if (!line.valid)
            return -1;
        if (line.hash == target)
            return line.count;
        if (line.hash > target)
            return 0;
    }
    return 0;
}
