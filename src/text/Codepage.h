#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Every text the program stores, compares or writes to a file is a byte string in the system's code page:
// GBK as extended by GB18030. A character starts at a byte below 0x80 (one byte) or 0x81..0xFE (two bytes,
// or four when the second byte is 0x30..0x39). Positions and lengths count bytes; every search steps over a
// whole character, so a separator or keyword never matches inside one. Positions here are 0-based.
namespace Codepage {

// Widgets show and take QString; these are the only crossings between the two worlds.
// A byte sequence that is not valid in the code page decodes to U+FFFD for each bad byte and sets *ok
// to false; it never crashes and never disappears.
QString toUnicode(QByteArrayView bytes, bool* ok = nullptr);
// Whether the last character ends within the text, so that in a longer text it would not run on into what
// follows.
bool endsWithWholeCharacter(QByteArrayView text);

// Whether toUnicode would decode every byte (sets ok), without building the text.
bool isReadable(QByteArrayView bytes);
// Characters outside GBK keep their four-byte GB18030 form, so nothing typed is lost.
QByteArray fromUnicode(QStringView text);

// Length in bytes of the character that starts at pos (1, 2 or 4), never past the end of the text.
qsizetype charLength(QByteArrayView text, qsizetype pos);

// From a known character boundary, the first boundary at or after target (at most the text's end). Stepping on
// from the boundary found last makes a scan cross every byte once in all.
qsizetype nextBoundary(QByteArrayView text, qsizetype boundary, qsizetype target);

// First occurrence of needle at a character boundary at or after from; -1 when none. An empty needle is
// never found.
qsizetype find(QByteArrayView text, QByteArrayView needle, qsizetype from = 0);
// As find, with ASCII letters compared without regard to case; other bytes compare exactly.
qsizetype findIgnoringAsciiCase(QByteArrayView text, QByteArrayView needle, qsizetype from = 0);
inline bool contains(QByteArrayView text, QByteArrayView needle) {
    return find(text, needle) >= 0;
}

// The split rule of the exchange file: the text between separators becomes a cell even when empty; the
// remainder after the last separator only when it is not empty. An empty text or separator gives no cells
// (an empty separator gives the whole non-empty text as one cell).
QList<QByteArray> split(QByteArrayView text, QByteArrayView separator);

// Every occurrence of what (on character boundaries) replaced by with, searching from byte position from;
// count < 0 replaces all, otherwise at most count. An empty what leaves the text unchanged.
QByteArray replace(QByteArrayView text, QByteArrayView what, QByteArrayView with, qsizetype from = 0,
                   qsizetype count = -1, bool ignoreAsciiCase = false);

// The longest prefix of at most width bytes that ends on a character boundary.
QByteArray cutToWidth(QByteArrayView text, qsizetype width);

// ASCII letters a..z to A..Z; every other byte unchanged.
char asciiUpper(char c);
QByteArray asciiUpper(QByteArrayView text);

} // namespace Codepage

// Code-page bytes of a text written in this source file (UTF-8), for the program's own fixed texts.
inline QByteArray cp(QStringView text) {
    return Codepage::fromUnicode(text);
}
