/*
 * Derives from an entry what a KeePass file has to hold: its group path, its notes with the bound
 * fields added, and the address of its one-time code. The function that adds the bound fields and
 * the one that recognises the result walk the same field list with the same separators, so a
 * change to one needs the same change in the other. In the same way the address built for a bare
 * secret states the defaults that the comparison of two addresses assumes, which keeps a built
 * address equal to a shorter one for the same code.
 */
#include "exchange/KeepassEntry.h"

#include "entries/CodeInNotes.h"
#include "text/Codepage.h"

#include <QUrl>
#include <QUrlQuery>

#include <cctype>
#include <optional>

using namespace Qt::StringLiterals;

namespace KeepassEntry {

namespace {

const QByteArray& colon() {
    static const QByteArray wide = cp(u"：");
    return wide;
}

} // namespace

QByteArray groupPath(const Entry& entry) {
    const QByteArray& group = entry[Field::Group];
    return group.isEmpty() ? kRootGroup.toByteArray() : kRootGroup.toByteArray() + '/' + group;
}

QByteArray notesWithBoundFields(const Entry& entry) {
    QByteArray notes = entry[Field::Notes];
    for (const Field field : kBoundFields) {
        const QByteArray& value = entry[field];
        if (value.isEmpty())
            continue;
        // The line feed only separates, so empty notes begin straight with the first filled field.
        if (!notes.isEmpty())
            notes += '\n';
        notes += Fields::storeName(field) + colon() + value;
    }
    return notes;
}

bool areNotesWithBoundFields(QByteArrayView notes, const Entry& entry) {
    // Matches notes from pos to their end against the lines of the filled fields. first means that
    // nothing stands before pos, so no line feed is expected there. Text left over after the last
    // field fails the match.
    auto boundFrom = [&entry, notes](qsizetype pos, bool first) {
        auto take = [&notes, &pos](QByteArrayView part) {
            if (!notes.sliced(pos).startsWith(part))
                return false;
            // pos moves only past bytes that matched, so it stays within notes and sliced() stays
            // in range.
            pos += part.size();
            return true;
        };
        for (const Field field : kBoundFields) {
            const QByteArray& value = entry[field];
            if (value.isEmpty())
                continue;
            if (!(first || take("\n")) || !take(Fields::storeName(field)) || !take(colon()) || !take(value))
                return false;
            first = false;
        }
        return pos == notes.size();
    };
    const QByteArray& own = entry[Field::Notes];
    // The prefix test has to come first: it proves that own.size() lies within notes before
    // boundFrom slices there.
    return (notes.startsWith(own) && boundFrom(own.size(), own.isEmpty())) || boundFrom(0, true);
}

QByteArray codeAddress(const Entry& entry) {
    const QByteArray& notes = entry[Field::Notes];
    if (const QByteArrayView address = CodeInNotes::addressIn(notes); !address.isEmpty())
        return address.toByteArray();
    const QByteArrayView secret = CodeInNotes::labelledSecret(notes);
    if (secret.isEmpty())
        return {};
    // Only a base32 secret makes an address; anything else stays in the notes alone.
    QByteArray clean;
    // "jbsw y3dp-ehpk" becomes "JBSWY3DPEHPK", while a single 0, 1, 8 or 9 refuses the whole
    // secret.
    for (const char c : secret) {
        if (c == ' ' || c == '\t' || c == '-')
            continue;
        // toupper is undefined for a negative char, hence the cast for bytes above 0x7F.
        const char upper = char(std::toupper(static_cast<unsigned char>(c)));
        if (!((upper >= 'A' && upper <= 'Z') || (upper >= '2' && upper <= '7') || upper == '='))
            return {};
        clean += upper;
    }
    if (clean.isEmpty())
        return {};
    // The label names the entry, as authenticator programs show it; the defaults are the ones a bare secret
    // is read with (SHA-1, six digits, thirty seconds), stated for readers that assume others.
    const QString label = Codepage::toUnicode(entry[Field::Category].isEmpty() ? "Velkaro"_ba : entry[Field::Category]);
    // The label is percent-encoded so that a "/", "?" or "#" in it cannot end the path early.
    return "otpauth://totp/" + QUrl::toPercentEncoding(label) + "?secret=" + clean + "&period=30&digits=6";
}

namespace {

// All four parts are compared as text, so digits "06" and "6" count as different.
struct CodeSettings {
    QString secret, hash, digits, period;
    bool operator==(const CodeSettings&) const = default;
};
std::optional<CodeSettings> settingsOf(QByteArrayView address) {
    const QUrl url(QString::fromUtf8(address));
    if (!url.isValid() || url.scheme() != u"otpauth"_s || url.host().compare(u"totp"_s, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QUrlQuery query(url);
    // A parameter that is missing or blank takes the default, so an address without digits equals
    // one with digits=6.
    auto value = [&query](const QString& name, const QString& otherwise) {
        const QString v = query.queryItemValue(name, QUrl::FullyDecoded).trimmed();
        return v.isEmpty() ? otherwise : v;
    };
    // Brings spellings of one secret together: "abcd-efgh==" and "ABCD EFGH" both give "ABCDEFGH".
    QString secret = value(u"secret"_s, {}).toUpper().remove(u' ').remove(u'-');
    while (secret.endsWith(u'='))
        secret.chop(1);
    if (secret.isEmpty())
        return std::nullopt;
    return CodeSettings{secret, value(u"algorithm"_s, u"SHA1"_s).toUpper(), value(u"digits"_s, u"6"_s),
                        value(u"period"_s, u"30"_s)};
}

} // namespace

bool sameCode(QByteArrayView a, QByteArrayView b) {
    const std::optional<CodeSettings> first = settingsOf(a);
    // Two empty optionals compare equal, so without the test of first two texts that are no
    // addresses would pass as the same code.
    return first && first == settingsOf(b);
}

void appendNote(QByteArray& notes, QByteArrayView label, QByteArrayView text) {
    if (!notes.isEmpty() && !notes.endsWith('\n'))
        notes += '\n';
    notes += label;
    notes += text.contains('\n') ? QByteArrayView(":\n") : QByteArrayView(": ");
    notes += text;
}

} // namespace KeepassEntry
