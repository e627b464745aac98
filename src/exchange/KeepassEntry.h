#pragma once

#include "entries/Entry.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>

// An entry as the KeePass family and the managers that read its files see it: its group, its notes and its
// one-time code. Velkaro has fields they have no place for (the bound fields); these go into the notes.
namespace KeepassEntry {

// The shown fields that have a place of their own in the KeePass family (Title, UserName, Password, URL).
inline constexpr std::array<Field, 4> kStandardFields{Field::Category, Field::Account, Field::Password, Field::Address};
// The other shown fields, in schema order.
inline constexpr std::array<Field, Fields::kShownCount - kStandardFields.size()> kBoundFields = [] {
    std::array<Field, Fields::kShownCount - kStandardFields.size()> bound{};
    std::size_t n = 0;
    for (const Field field : Fields::kShown) {
        bool standard = false;
        for (const Field s : kStandardFields)
            standard = standard || s == field;
        if (!standard)
            bound[n++] = field;
    }
    return bound;
}();

// The name of the root group our files give the database, as the KeePass family's own export writes it.
inline constexpr QByteArrayView kRootGroup = "Root";

// The group path with the root group first: "Root" for an entry that came in with none.
QByteArray groupPath(const Entry& entry);

// The entry's own notes, then a line "title：value" for each bound field that is filled.
QByteArray notesWithBoundFields(const Entry& entry);
// Whether notes are what notesWithBoundFields gives, or the bound-field lines alone (as earlier exports wrote
// them), without building them.
bool areNotesWithBoundFields(QByteArrayView notes, const Entry& entry);

// The otpauth:// address of the entry's one-time code: the first such address in its notes, or one made of a
// bare base32 secret on a line after a label an import writes ("TOTP: …"); empty when the notes hold neither.
QByteArray codeAddress(const Entry& entry);
// Whether two otpauth:// addresses give the same codes: the same secret, hash, digits and period, whatever
// their labels, issuers and the order or case of their parts. False when either is no such address.
bool sameCode(QByteArrayView a, QByteArrayView b);

// Adds a line "label: text" to notes an import builds (a text of several lines starts on the line after
// "label:"), for what the entry has no field of its own for.
void appendNote(QByteArray& notes, QByteArrayView label, QByteArrayView text);

} // namespace KeepassEntry
