#include "text/Codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <string.h>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace Codepage {

namespace {

constexpr char16_t Replacement = 0xFFFD;

inline unsigned char byteAt(QByteArrayView text, qsizetype pos) {
    return static_cast<unsigned char>(text[pos]);
}

inline bool isLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

inline bool isFourByteSecond(unsigned char b) {
    return b >= 0x30 && b <= 0x39;
}

// The stepping rule without bounds: how many bytes the character at pos claims.
inline qsizetype claimedLength(QByteArrayView text, qsizetype pos) {
    if (!isLead(byteAt(text, pos)))
        return 1;
    if (pos + 1 < text.size() && isFourByteSecond(byteAt(text, pos + 1)))
        return 4;
    return 2;
}

inline qsizetype stepLength(QByteArrayView text, qsizetype pos) {
    return std::min(claimedLength(text, pos), text.size() - pos);
}

inline bool eightAsciiBytes(const char* p) {
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// From a known character boundary, the first boundary at or after target. Runs of one-byte characters are
// crossed eight at a time, which keeps the boundary check of a search close to the cost of the search.
qsizetype boundaryAtOrAfter(QByteArrayView text, qsizetype boundary, qsizetype target) {
    const char* data = text.data();
    qsizetype pos = boundary;
    while (pos < target) {
        if (pos + 8 <= target && eightAsciiBytes(data + pos)) {
            pos += 8;
            continue;
        }
        pos += stepLength(text, pos);
    }
    return pos;
}

// Whether the needle's last character is cut short, so that in a longer text it would run past the match.
bool endsInsideCharacter(QByteArrayView needle) {
    qsizetype pos = 0;
    while (pos < needle.size())
        pos += claimedLength(needle, pos);
    return pos > needle.size();
}

inline char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// One search over a text, remembering the last boundary it has proven so that repeated finds (split, replace)
// step over every byte of the text once in all.
class Finder {
public:
    Finder(QByteArrayView text, QByteArrayView needle, bool ignoreAsciiCase)
        : m_text(text), m_needle(needle), m_ignoreCase(ignoreAsciiCase) {
        if (m_ignoreCase) {
            // Only bytes that are one-byte characters of the needle fold; a trail byte that happens to be a
            // letter belongs to a double-byte character and must match exactly.
            m_folded.resize(needle.size());
            m_single.resize(needle.size());
            qsizetype pos = 0;
            while (pos < needle.size()) {
                const qsizetype len = stepLength(needle, pos);
                for (qsizetype i = pos; i < pos + len; ++i) {
                    m_single[i] = len == 1;
                    m_folded[i] = len == 1 ? foldAscii(needle[i]) : needle[i];
                }
                pos += len;
            }
        }
    }

    // from must be a character boundary (0 or a value this finder returned, plus the needle's length).
    qsizetype next(qsizetype from) {
        if (m_needle.isEmpty())
            return -1;
        m_boundary = std::max(m_boundary, std::min(from, m_text.size()));
        qsizetype start = from;
        while (true) {
            const qsizetype candidate = m_ignoreCase ? candidateIgnoringCase(start) : candidateExact(start);
            if (candidate < 0)
                return -1;
            if (candidate < m_boundary) {
                // Inside a character already stepped over.
                start = m_boundary;
                continue;
            }
            m_boundary = boundaryAtOrAfter(m_text, m_boundary, candidate);
            if (m_boundary == candidate && (candidate + m_needle.size() == m_text.size() || !openEnd()))
                return candidate;
            start = std::max(m_boundary, candidate + 1);
        }
    }

private:
    bool openEnd() {
        if (m_openEnd < 0)
            m_openEnd = endsInsideCharacter(m_needle) ? 1 : 0;
        return m_openEnd == 1;
    }

    qsizetype candidateExact(qsizetype start) const {
        if (start + m_needle.size() > m_text.size())
            return -1;
#ifdef __GLIBC__
        const void* hit =
            memmem(m_text.data() + start, size_t(m_text.size() - start), m_needle.data(), size_t(m_needle.size()));
        return hit ? static_cast<const char*>(hit) - m_text.data() : -1;
#else
        return m_text.indexOf(m_needle, start);
#endif
    }

    qsizetype candidateIgnoringCase(qsizetype start) const {
        const qsizetype n = m_needle.size();
        const qsizetype last = m_text.size() - n;
        const char first = m_folded[0];
        const bool firstIsLetter = m_single[0] && first >= 'a' && first <= 'z';
        const char* data = m_text.data();
        for (qsizetype pos = start; pos <= last; ++pos) {
            if (firstIsLetter) {
                if ((data[pos] | 0x20) != first)
                    continue;
            } else {
                const void* hit = std::memchr(data + pos, first, static_cast<size_t>(last - pos + 1));
                if (!hit)
                    return -1;
                pos = static_cast<const char*>(hit) - data;
            }
            if (matchesFoldedAt(pos))
                return pos;
        }
        return -1;
    }

    bool matchesFoldedAt(qsizetype pos) const {
        for (qsizetype i = 1; i < m_needle.size(); ++i) {
            const char c = m_text[pos + i];
            if ((m_single[i] ? foldAscii(c) : c) != m_folded[i])
                return false;
        }
        return true;
    }

    QByteArrayView m_text;
    QByteArrayView m_needle;
    bool m_ignoreCase;
    // Computed on the first hit only: most searches of a row find nothing.
    int m_openEnd = -1;
    QByteArray m_folded;
    std::vector<bool> m_single;
    qsizetype m_boundary = 0;
};

// Whether the character at pos has the shape of a GB18030 character; its length is stepLength.
bool wellFormedAt(QByteArrayView text, qsizetype pos) {
    const unsigned char b = byteAt(text, pos);
    if (b < 0x80)
        return true;
    if (!isLead(b) || pos + 1 >= text.size())
        return false;
    const unsigned char b2 = byteAt(text, pos + 1);
    if (isFourByteSecond(b2))
        return pos + 3 < text.size() && isLead(byteAt(text, pos + 2)) && isFourByteSecond(byteAt(text, pos + 3));
    return (b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0x80 && b2 <= 0xFE);
}

#ifdef Q_OS_WIN
constexpr UINT Gb18030CodePage = 54936;
#endif

// Decodes well-formed bytes; false when the converter refuses them (e.g. a four-byte form past U+10FFFF).
bool decodeWellFormed(QByteArrayView bytes, QString& out) {
    if (bytes.isEmpty())
        return true;
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
#ifdef Q_OS_WIN
    if (!decoder.isValid()) {
        // A Qt without ICU has no named converters; the system's own code page 54936 is the same mapping.
        const int size = static_cast<int>(bytes.size());
        const int needed = MultiByteToWideChar(Gb18030CodePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
        if (needed <= 0)
            return false;
        QString part(needed, Qt::Uninitialized);
        MultiByteToWideChar(Gb18030CodePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                            reinterpret_cast<wchar_t*>(part.data()), needed);
        out += part;
        return true;
    }
#endif
    const QString part = decoder.decode(bytes);
    if (decoder.hasError() || part.isEmpty())
        return false;
    out += part;
    return true;
}

QByteArray encode(QStringView text) {
    if (text.isEmpty())
        return {};
    QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
#ifdef Q_OS_WIN
    if (!encoder.isValid()) {
        const int size = static_cast<int>(text.size());
        const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
        const int needed = WideCharToMultiByte(Gb18030CodePage, 0, wide, size, nullptr, 0, nullptr, nullptr);
        QByteArray bytes(needed > 0 ? needed : 0, Qt::Uninitialized);
        if (needed > 0)
            WideCharToMultiByte(Gb18030CodePage, 0, wide, size, bytes.data(), needed, nullptr, nullptr);
        return bytes;
    }
#endif
    return encoder.encode(text);
}

} // namespace

bool endsWithWholeCharacter(QByteArrayView text) {
    if (text.isEmpty())
        return true;
    const qsizetype last = boundaryAtOrAfter(text, 0, std::max<qsizetype>(text.size() - 4, 0));
    qsizetype pos = last;
    while (pos < text.size())
        pos += claimedLength(text, pos);
    return pos == text.size();
}

bool isReadable(QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (pos + 8 <= bytes.size() && eightAsciiBytes(data + pos)) {
            pos += 8;
            continue;
        }
        if (!wellFormedAt(bytes, pos))
            return false;
        const qsizetype len = stepLength(bytes, pos);
        // Every two-byte form has a mapping; only a four-byte one may lie past the last code point.
        QString decoded;
        if (len == 4 && !decodeWellFormed(bytes.sliced(pos, len), decoded))
            return false;
        pos += len;
    }
    return true;
}

QString toUnicode(QByteArrayView bytes, bool* ok) {
    QString out;
    out.reserve(bytes.size());
    bool clean = true;
    qsizetype runStart = 0;
    qsizetype pos = 0;
    // Well-formed runs go to the converter whole; a byte that starts no well-formed character becomes one
    // U+FFFD and decoding resumes at the next byte, so a stray lead byte cannot swallow the text after it.
    auto flushRun = [&](qsizetype end) {
        const QByteArrayView run = bytes.sliced(runStart, end - runStart);
        if (decodeWellFormed(run, out))
            return;
        // Some character of the run has the right shape but no mapping: go character by character.
        qsizetype p = 0;
        while (p < run.size()) {
            const qsizetype len = stepLength(run, p);
            if (decodeWellFormed(run.sliced(p, len), out)) {
                p += len;
            } else {
                out += QChar(Replacement);
                clean = false;
                ++p;
            }
        }
    };
    while (pos < bytes.size()) {
        if (wellFormedAt(bytes, pos)) {
            pos += stepLength(bytes, pos);
            continue;
        }
        flushRun(pos);
        out += QChar(Replacement);
        clean = false;
        ++pos;
        runStart = pos;
    }
    flushRun(pos);
    if (ok)
        *ok = clean;
    return out;
}

QByteArray fromUnicode(QStringView text) {
    // A lone surrogate has no encoding and the converter would drop it; show it as U+FFFD instead.
    bool lone = false;
    for (qsizetype i = 0; i < text.size() && !lone; ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            lone = true;
    }
    if (!lone)
        return encode(text);
    QString repaired;
    repaired.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            repaired += c;
            repaired += text[++i];
        } else if (c.isSurrogate()) {
            repaired += QChar(Replacement);
        } else {
            repaired += c;
        }
    }
    return encode(repaired);
}

qsizetype charLength(QByteArrayView text, qsizetype pos) {
    if (pos < 0 || pos >= text.size())
        return 0;
    return stepLength(text, pos);
}

qsizetype nextBoundary(QByteArrayView text, qsizetype boundary, qsizetype target) {
    return boundaryAtOrAfter(text, std::max<qsizetype>(boundary, 0), std::min(target, text.size()));
}

qsizetype find(QByteArrayView text, QByteArrayView needle, qsizetype from) {
    if (needle.isEmpty() || from > text.size())
        return -1;
    const qsizetype start = boundaryAtOrAfter(text, 0, std::max<qsizetype>(from, 0));
    return Finder(text, needle, false).next(start);
}

qsizetype findIgnoringAsciiCase(QByteArrayView text, QByteArrayView needle, qsizetype from) {
    if (needle.isEmpty() || from > text.size())
        return -1;
    const qsizetype start = boundaryAtOrAfter(text, 0, std::max<qsizetype>(from, 0));
    return Finder(text, needle, true).next(start);
}

QList<QByteArray> split(QByteArrayView text, QByteArrayView separator) {
    QList<QByteArray> cells;
    if (text.isEmpty())
        return cells;
    if (separator.isEmpty()) {
        cells.append(text.toByteArray());
        return cells;
    }
    Finder finder(text, separator, false);
    qsizetype cut = 0;
    for (qsizetype hit = finder.next(0); hit >= 0; hit = finder.next(cut)) {
        cells.append(text.sliced(cut, hit - cut).toByteArray());
        cut = hit + separator.size();
    }
    if (cut < text.size())
        cells.append(text.sliced(cut).toByteArray());
    return cells;
}

QByteArray replace(QByteArrayView text, QByteArrayView what, QByteArrayView with, qsizetype from, qsizetype count,
                   bool ignoreAsciiCase) {
    if (what.isEmpty() || count == 0 || from > text.size())
        return text.toByteArray();
    const qsizetype start = boundaryAtOrAfter(text, 0, std::max<qsizetype>(from, 0));
    Finder finder(text, what, ignoreAsciiCase);
    QByteArray out;
    qsizetype copied = 0;
    qsizetype done = 0;
    for (qsizetype hit = finder.next(start); hit >= 0; hit = finder.next(copied)) {
        out.append(text.sliced(copied, hit - copied));
        out.append(with);
        copied = hit + what.size();
        if (count > 0 && ++done == count)
            break;
    }
    if (copied == 0)
        return text.toByteArray();
    out.append(text.sliced(copied));
    return out;
}

QByteArray cutToWidth(QByteArrayView text, qsizetype width) {
    if (width <= 0)
        return {};
    if (width >= text.size())
        return text.toByteArray();
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype len = stepLength(text, pos);
        if (pos + len > width)
            break;
        pos += len;
    }
    return text.first(pos).toByteArray();
}

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

QByteArray asciiUpper(QByteArrayView text) {
    // A letter-valued trail byte is part of a double-byte character and stays as it is.
    QByteArray out = text.toByteArray();
    qsizetype pos = 0;
    while (pos < out.size()) {
        const qsizetype len = stepLength(text, pos);
        if (len == 1)
            out[pos] = asciiUpper(out[pos]);
        pos += len;
    }
    return out;
}

} // namespace Codepage
