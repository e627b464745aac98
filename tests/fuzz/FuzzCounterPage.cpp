// Any bytes as the hit counter's page. The figures must be what lies between each marker and the next end
// marker, found on whole characters, as a plain walk over the page's characters finds them; the search
// behind it is checked against the same walk with a needle cut from the page itself.

#include "FuzzSupport.h"

#include "desktop/CounterPage.h"
#include "text/Codepage.h"

#include <cstdint>
#include <vector>

namespace {

char folded(char c, bool ignoreCase) {
    return ignoreCase && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The first place at or after from where needle covers whole characters of the text, starting and ending on
// character boundaries: every boundary is tried in turn.
qsizetype walkFind(QByteArrayView text, QByteArrayView needle, qsizetype from, bool ignoreCase) {
    if (needle.isEmpty())
        return -1;
    std::vector<bool> boundary(std::size_t(text.size()) + 1, false);
    for (qsizetype pos = 0; pos < text.size(); pos += Codepage::charLength(text, pos))
        boundary[std::size_t(pos)] = true;
    boundary[std::size_t(text.size())] = true;
    for (qsizetype pos = std::max<qsizetype>(from, 0); pos + needle.size() <= text.size(); ++pos) {
        if (!boundary[std::size_t(pos)] || !boundary[std::size_t(pos + needle.size())])
            continue;
        qsizetype i = 0;
        while (i < needle.size() && folded(text[pos + i], ignoreCase) == folded(needle[i], ignoreCase))
            ++i;
        if (i == needle.size())
            return pos;
    }
    return -1;
}

QByteArray walkBetween(QByteArrayView text, QByteArrayView start, QByteArrayView end) {
    const qsizetype s = walkFind(text, start, 0, true);
    if (s < 0)
        return {};
    const qsizetype e = walkFind(text, end, s + start.size(), true);
    return e < 0 ? QByteArray() : text.sliced(s + start.size(), e - s - start.size()).toByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView page(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype zero = page.indexOf('\0');
    const QByteArrayView text = zero < 0 ? page : page.first(zero);

    const CounterPage::UsageCounts counts = CounterPage::parseUsageCounts(page);
    FUZZ_CHECK(counts.total == walkBetween(text, cp(u"累计访问："), "&#10"));
    FUZZ_CHECK(counts.today == walkBetween(text, cp(u"今天访问："), "&#10"));

    if (page.size() < 3)
        return 0;
    // A needle of up to 16 bytes from a place the first two bytes choose, searched from a third.
    const qsizetype at = data[0] % page.size();
    const QByteArrayView needle = page.sliced(at, std::min<qsizetype>(page.size() - at, 1 + data[1] % 16));
    const qsizetype from = data[2] % (page.size() + 1);
    FUZZ_CHECK(Codepage::find(page, needle, from) == walkFind(page, needle, from, false));
    // Without regard to case only ASCII needles are unambiguous: a match then covers one-byte characters.
    QByteArray ascii = needle.toByteArray();
    for (char& c : ascii)
        c = char(c & 0x7f);
    FUZZ_CHECK(Codepage::findIgnoringAsciiCase(page, ascii, from) == walkFind(page, ascii, from, true));
    return 0;
}
