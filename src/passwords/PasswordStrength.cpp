/*
 * Rates a password with zxcvbn. of copies it into SecretBytes, converts the entropy zxcvbn returns
 * into a guess count, and derives from that the score and, below 3, a reason taken from the
 * matched patterns. guessTimeWords turns a guess count into a rounded time in Chinese.
 */
#include "passwords/PasswordStrength.h"

#include "vault/SecretBytes.h"

#include <zxcvbn.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr double kGuessesPerSecond = 1e4;

int scoreOf(double guesses) {
    // zxcvbn's own margin, so a password just at a threshold does not score above it by rounding.
    constexpr double delta = 5;
    // With the margin, 1003 guesses still score 0 and 1005 score 1.
    if (guesses < 1e3 + delta)
        return 0;
    if (guesses < 1e6 + delta)
        return 1;
    if (guesses < 1e8 + delta)
        return 2;
    if (guesses < 1e10 + delta)
        return 3;
    return 4;
}

// The kind of pattern that covers most of the password; a brute-force part is no pattern.
int dominantPattern(const ZxcMatch_t* info) {
    int best = BRUTE_MATCH;
    int bestLength = 0;
    for (const ZxcMatch_t* m = info; m; m = m->Next) {
        // MULTIPLE_MATCH is a flag added to the type; left in, no comparison with a plain type
        // would hold.
        const int type = int(m->Type) & ~int(MULTIPLE_MATCH);
        if (type == BRUTE_MATCH || type == LONG_PWD_MATCH || type == NON_MATCH)
            continue;
        // On a tie the earlier match stays.
        if (m->Length > bestLength) {
            best = type;
            bestLength = m->Length;
        }
    }
    return best;
}

QString reasonFor(int pattern, qsizetype length) {
    switch (pattern) {
    case DICTIONARY_MATCH:
        return u"是常用的单词或密码"_s;
    case DICT_LEET_MATCH:
        return u"是常用词换了几个形近的字符"_s;
    case USER_MATCH:
    case USER_LEET_MATCH:
        return u"含有账号或类别"_s;
    case REPEATS_MATCH:
        return u"含有重复的字符"_s;
    case SEQUENCE_MATCH:
        return u"含有连续的字母或数字"_s;
    case SPATIAL_MATCH:
        return u"含有键盘上相连的键"_s;
    case DATE_MATCH:
    case YEAR_MATCH:
        return u"含有日期或年份"_s;
    default:
        // length is in bytes, so six double-byte characters already count as 12.
        return length < 12 ? u"太短"_s : u"字符种类太少"_s;
    }
}

} // namespace

PasswordStrength PasswordStrength::of(QByteArrayView password, const QList<QByteArray>& userWords) {
    PasswordStrength result;
    if (password.isEmpty()) {
        result.m_reason = u"密码为空"_s;
        return result;
    }

    // zxcvbn counts bytes: the code page's two bytes a character come closer to a Chinese character's
    // real odds than UTF-8's three. The terminated copy stays in guarded memory.
    SecretBytes plain(std::size_t(password.size()) + 1);
    std::memcpy(plain.data(), password.data(), std::size_t(password.size()));

    std::vector<const char*> dict;
    for (const QByteArray& w : userWords) {
        if (!w.isEmpty())
            dict.push_back(w.constData());
    }
    // ZxcvbnMatch finds the end of the word list by this null. The pointers borrow from userWords.
    dict.push_back(nullptr);

    ZxcMatch_t* info = nullptr;
    const double bits = ZxcvbnMatch(reinterpret_cast<const char*>(plain.data()), dict.data(), &info);
    // The result is in bits: 20 bits are 2^20 = 1048576 guesses, just over a million, so score 2.
    result.m_guesses = std::max(1.0, std::exp2(bits));
    result.m_score = scoreOf(result.m_guesses);
    if (result.m_score < 3)
        result.m_reason = reasonFor(dominantPattern(info), password.size());
    ZxcvbnFreeInfo(info);
    return result;
}

QString PasswordStrength::guessTime() const {
    return guessTimeWords(m_guesses);
}

QString PasswordStrength::guessTimeWords(double guesses) {
    const double seconds = guesses / kGuessesPerSecond;
    // A month is taken as 31 days and a year as 12 of them, 372 days.
    constexpr double minute = 60, hour = 60 * minute, day = 24 * hour, month = 31 * day, year = 12 * month,
                     century = 100 * year;
    struct Unit {
        double length;
        const char16_t* name;
    };
    static constexpr Unit units[] = {{1, u"秒"},   {minute, u"分钟"}, {hour, u"小时"},
                                     {day, u"天"}, {month, u"个月"},  {year, u"年"}};
    // Written as a negation so that a NaN lands here as well.
    if (!(seconds >= 1))
        return u"不到一秒"_s;
    if (seconds >= century)
        return u"上百年"_s;
    const Unit* unit = &units[0];
    // Units ascend, so the last one that fits wins. A million guesses take 100 seconds: the minute
    // fits, the hour does not, and 1.67 rounds to 2分钟.
    for (const Unit& u : units) {
        if (seconds >= u.length)
            unit = &u;
    }
    const auto count = static_cast<long long>(std::round(seconds / unit->length));
    return QString::number(count) + QString::fromUtf16(unit->name);
}
