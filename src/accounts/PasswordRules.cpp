/*
 * Judges names and passwords as code-page bytes, where a Chinese character takes two, and puts
 * each verdict into words. The two check functions are chains of early returns, so the order of
 * their tests decides which message an input with several faults gets. They share the password
 * limits and the Chinese-character test but rank that test differently. Nothing is kept between
 * calls.
 */
#include "accounts/PasswordRules.h"

#include <QByteArray>

namespace PasswordRules {

QString message(Verdict verdict) {
    switch (verdict) {
    case Verdict::Accepted:
        return {};
    case Verdict::ChinesePassword:
        return QStringLiteral("请输入英文数字密码");
    case Verdict::EmptyName:
        return QStringLiteral("账号不能为空");
    case Verdict::EmptyPassword:
        return QStringLiteral("密码不能为空");
    case Verdict::PasswordTooShort:
        return QStringLiteral("密码长度不能小于6位数");
    case Verdict::PasswordsDiffer:
        return QStringLiteral("两次输入的密码不相同");
    case Verdict::PasswordTooLong:
        // The limit is filled in from the constant, so that message and check cannot drift apart.
        return QStringLiteral("密码太长，最多%1个字节（一个汉字占2个字节）").arg(maxPasswordBytes);
    case Verdict::NameTooLong:
        return QStringLiteral("账号太长，最多%1个字节（一个汉字占2个字节）").arg(maxNameBytes);
    case Verdict::NameForbiddenChars:
        return QStringLiteral("账号不能包含控制字符或以下字符：\\ / : * ? \" < > |");
    }
    return {};
}

// Blanks change only the count, not the position tested. D6 D0 leaves 2 bytes and has both in
// range, so the answer is true; 20 D6 D0 also leaves 2, but its first byte 20 is below B0, so it
// is false. Empty text leaves 0 and is false.
bool startsWithChineseCharacter(QByteArrayView text) {
    // Count what remains without blanks; stepping by characters keeps A1 A1 from pairing across two.
    qsizetype remaining = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == 0x20) {
            ++i;
        } else if (b == 0xA1 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA1) {
            i += 2;
        } else {
            const qsizetype length = (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) ? 2 : 1;
            remaining += length;
            i += length;
        }
    }
    // Also the bounds check for text[1] below: a count of 2 or more means the text has at least
    // two bytes.
    if (remaining <= 1)
        return false;
    const auto first = static_cast<unsigned char>(text[0]);
    const auto second = static_cast<unsigned char>(text[1]);
    return first >= 0xB0 && first <= 0xF7 && second >= 0xA1 && second <= 0xFE;
}

bool holdsForbiddenNameCharacter(QByteArrayView name) {
    // Every byte here is below 0x80, so none can be the trail byte of a double-byte character.
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || QByteArrayView("\\/:*?\"<>|").contains(c))
            return true;
    }
    return false;
}

Verdict checkRegistration(QByteArrayView name, QByteArrayView password, QByteArrayView confirmation) {
    if (startsWithChineseCharacter(password))
        return Verdict::ChinesePassword;
    if (name.isEmpty())
        return Verdict::EmptyName;
    if (password.isEmpty())
        return Verdict::EmptyPassword;
    if (password.size() < minPasswordBytes)
        return Verdict::PasswordTooShort;
    if (password != confirmation)
        return Verdict::PasswordsDiffer;
    if (password.size() > maxPasswordBytes)
        return Verdict::PasswordTooLong;
    if (name.size() > maxNameBytes)
        return Verdict::NameTooLong;
    if (holdsForbiddenNameCharacter(name))
        return Verdict::NameForbiddenChars;
    return Verdict::Accepted;
}

// The length comes before the Chinese test here: the two bytes D6 D0 give PasswordTooShort, while
// checkRegistration answers ChinesePassword for them.
Verdict checkNewPassword(QByteArrayView password, QByteArrayView confirmation) {
    if (password.isEmpty())
        return Verdict::EmptyPassword;
    if (password.size() < minPasswordBytes)
        return Verdict::PasswordTooShort;
    if (password != confirmation)
        return Verdict::PasswordsDiffer;
    if (startsWithChineseCharacter(password))
        return Verdict::ChinesePassword;
    if (password.size() > maxPasswordBytes)
        return Verdict::PasswordTooLong;
    return Verdict::Accepted;
}

} // namespace PasswordRules
