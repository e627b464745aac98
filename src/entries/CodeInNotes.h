#pragma once

#include <QByteArrayView>

// Where a row's notes keep its one-time code: an otpauth:// address, or a bare base32 secret after a label
// an import writes ("TOTP: …" or "TOTP：…"). The code itself and the files that carry it both look here.
namespace CodeInNotes {

// The first otpauth:// address in the notes, up to the next space or line break; empty when there is none.
QByteArrayView addressIn(QByteArrayView notes);

// The text after the first secret label on a line of the notes, trimmed; empty when no line has one.
QByteArrayView labelledSecret(QByteArrayView notes);

} // namespace CodeInNotes
