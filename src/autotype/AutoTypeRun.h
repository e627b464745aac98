#pragma once

#include "autotype/DesktopKeyboard.h"
#include "vault/SecretBytes.h"

#include <QString>

#include <functional>

class EntryTable;

// Typing one row: its texts taken out of the table and its sequence typed through a keyboard.
namespace AutoTypeRun {

// The row's account, password and notes in guarded memory, taken at once so that the table may change (or a
// lock empty it) while the typing waits for the target window. Empty for a row outside the table.
struct RowTexts {
    SecretBytes account;
    SecretBytes password;
    SecretBytes notes;
};
RowTexts take(const EntryTable& table, int row);

// The current code of notes, false with a message when they hold no usable secret.
using CodeOf = std::function<bool(QByteArrayView notes, SecretBytes& code, QString& error)>;

// Types the row's sequence (its own from the notes, or the default) into target, the window that has the focus.
// Refused before the first key, with error set, when the sequence is malformed or asks for a code the notes
// cannot give; stopped, with error set, as soon as another window has the focus (keys meant for a login must
// not land elsewhere), or when a key could not be sent. The texts go to the keyboard as UTF-8 in guarded
// memory, wiped after.
bool type(const RowTexts& row, DesktopKeyboard& keyboard, DesktopKeyboard::WindowId target, const CodeOf& codeOf,
          QString& error);

} // namespace AutoTypeRun
