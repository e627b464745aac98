/*
 * Finds one-time-code material in a row's notes and returns views into the caller's bytes, so a
 * result lasts only as long as those notes do.
 */
#include "entries/CodeInNotes.h"

#include "text/Codepage.h"

namespace CodeInNotes {

namespace {

bool isSecretLabel(QByteArrayView label) {
    const QByteArray name = label.trimmed().toByteArray().toLower();
    return name == "totp" || name == "login_totp" || name == "otpauth" || name == "otp";
}

} // namespace

QByteArrayView addressIn(QByteArrayView notes) {
    const qsizetype at = notes.indexOf("otpauth://");
    if (at < 0)
        return {};
    // Stops at the end of the notes as well, so an address that closes them is returned whole.
    qsizetype end = at;
    while (end < notes.size() && notes[end] != '\n' && notes[end] != '\r' && notes[end] != ' ' && notes[end] != '\t')
        ++end;
    return notes.sliced(at, end - at);
}

QByteArrayView labelledSecret(QByteArrayView notes) {
    // Looked for by characters, so that the wide colon's two bytes never match across two other characters.
    static const QByteArray wideColon = cp(u"：");
    qsizetype start = 0;
    while (start < notes.size()) {
        qsizetype end = notes.indexOf('\n', start);
        if (end < 0)
            end = notes.size();
        const QByteArrayView line = notes.sliced(start, end - start);
        qsizetype at = Codepage::find(line, ":");
        qsizetype after = at + 1;
        const qsizetype wide = Codepage::find(line, wideColon);
        if (wide >= 0 && (at < 0 || wide < at)) {
            at = wide;
            after = wide + wideColon.size();
        }
        // The first colon alone decides: "a: totp: X" has the label "a" and is passed over. A
        // colon at position 0 has no label before it.
        if (at > 0 && isSecretLabel(line.first(at)))
            return line.sliced(after).trimmed();
        start = end + 1;
    }
    return {};
}

} // namespace CodeInNotes
