#include "autotype/WindowMatch.h"

#include "entries/EntryTable.h"
#include "entries/Fields.h"
#include "text/Codepage.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace WindowMatch {

namespace {

bool isNamePart(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

// Whether the title holds needle with no name character right before or after it (when the needle itself
// starts or ends with one).
bool standsAlone(const QString& title, const QString& needle, bool wordsOnly) {
    for (qsizetype at = title.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = title.indexOf(needle, at + 1, Qt::CaseInsensitive)) {
        if (!wordsOnly)
            return true;
        const qsizetype end = at + needle.size();
        const bool freeBefore = at == 0 || !isNamePart(title[at - 1]) || !isNamePart(needle.front());
        const bool freeAfter = end == title.size() || !isNamePart(title[end]) || !isNamePart(needle.back());
        if (freeBefore && freeAfter)
            return true;
    }
    return false;
}

bool isChinese(const QString& text) {
    for (QChar c : text)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

} // namespace

QString hostOf(const QString& address) {
    QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    if (!text.contains(u"://"_s))
        text.prepend(u"http://"_s);
    QString host = QUrl(text, QUrl::StrictMode).host().toLower();
    if (host.startsWith(u"www."_s))
        host.remove(0, 4);
    return host;
}

bool matches(const QString& title, const QString& category, const QString& address) {
    if (title.trimmed().isEmpty())
        return false;
    if (const QString host = hostOf(address); !host.isEmpty() && standsAlone(title, host, true))
        return true;
    const QString word = category.trimmed();
    return !word.isEmpty() && standsAlone(title, word, !isChinese(word));
}

QList<int> matchingRows(const EntryTable& table, const QString& title) {
    QList<int> rows;
    for (int row = 1; row <= table.rowCount(); ++row) {
        const QString category = Codepage::toUnicode(table.storedText(row, Field::Category));
        const QString address = Codepage::toUnicode(table.storedText(row, Field::Address));
        if (matches(title, category, address))
            rows.append(row);
    }
    return rows;
}

} // namespace WindowMatch
