#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// What auto-type types for a row: a sequence of placeholders and plain text, code-page bytes as the notes hold
// them. {USERNAME} {PASSWORD} {TOTP} stand for the row's account, password and current one-time code, {TAB}
// and {ENTER} for those keys, {DELAY n} for a pause of n milliseconds; {{} and {}} type a brace. Placeholders
// are read without regard to case.
namespace AutoTypeSequence {

struct Step {
    enum class Kind { Text, Account, Password, OneTimeCode, Tab, Enter, Delay };
    Kind kind = Kind::Text;
    QByteArray text;      // Text: the bytes to type
    int milliseconds = 0; // Delay
    friend bool operator==(const Step&, const Step&) = default;
};

struct Parsed {
    QList<Step> steps;
    QString error; // in the interface's words; set, the steps are empty and nothing may be typed
    bool ok() const { return error.isEmpty(); }
};

constexpr int kMaxDelayMilliseconds = 10000;

// The steps of a sequence. An unknown or unclosed placeholder, a stray "}" or a delay out of range refuses the
// whole sequence: a part of it typed would land in the other program as text.
Parsed parse(QByteArrayView sequence);

// Account, Tab, password, Enter.
QByteArray defaultSequence();

// The row's own sequence: the rest of the first notes line that starts with the label "自动输入:" (or with a
// full-width colon), blanks around it dropped; the default sequence when no line has the label or its
// sequence is empty.
QByteArray ofNotes(QByteArrayView notes);

} // namespace AutoTypeSequence
