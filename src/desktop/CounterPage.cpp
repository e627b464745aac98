#include "desktop/CounterPage.h"

#include "text/Codepage.h"

namespace CounterPage {

QByteArray textBetween(QByteArrayView text, QByteArrayView startMarker, QByteArrayView endMarker) {
    const qsizetype found = Codepage::findIgnoringAsciiCase(text, startMarker);
    if (found < 0)
        return {};
    const qsizetype start = found + startMarker.size();
    const qsizetype end = Codepage::findIgnoringAsciiCase(text, endMarker, start);
    if (end < 0)
        return {};
    return text.sliced(start, end - start).toByteArray();
}

UsageCounts parseUsageCounts(QByteArrayView page) {
    const qsizetype zero = page.indexOf('\0');
    const QByteArrayView text = zero < 0 ? page : page.first(zero);
    static const QByteArray endMarker = QByteArrayLiteral("&#10");
    // Each marker is looked for from the start of the page, so their order does not matter.
    return {textBetween(text, cp(u"累计访问："), endMarker), textBetween(text, cp(u"今天访问："), endMarker)};
}

} // namespace CounterPage
