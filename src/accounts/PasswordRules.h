#pragma once

#include <QByteArrayView>
#include <QString>

// The rules a new account name and a login password must meet, as code-page bytes. Each check answers with
// the first rule that fails, in the order the user is told about them.
namespace PasswordRules {

// Longest name the account store keeps whole; a name is also part of a file name.
inline constexpr int maxNameBytes = 20;
// Only a verifier is stored, so a long password costs nothing; the cap keeps pasted junk out.
inline constexpr int maxPasswordBytes = 256;
inline constexpr int minPasswordBytes = 6;

enum class Verdict {
    Accepted,
    ChinesePassword,    // "请输入英文数字密码"
    EmptyName,          // "账号不能为空"
    EmptyPassword,      // "密码不能为空"
    PasswordTooShort,   // "密码长度不能小于6位数"
    PasswordsDiffer,    // "两次输入的密码不相同"
    PasswordTooLong,    // the password exceeds maxPasswordBytes
    NameTooLong,        // the name exceeds maxNameBytes
    NameForbiddenChars, // a character a file name cannot hold
};

// The message shown for a verdict (empty for Accepted).
QString message(Verdict verdict);

// True when the text, blanks (32 and the full-width A1 A1) aside, is longer than one byte and its first two
// bytes, blanks included, are a GB2312 Chinese character (B0..F7, A1..FE).
bool startsWithChineseCharacter(QByteArrayView text);

// A character Windows file names cannot hold: \ / : * ? " < > | or a control byte.
bool holdsForbiddenNameCharacter(QByteArrayView name);

// Registration: the Chinese rule, the empty name, the empty password, the short password and the differing
// confirmation in that order, then the password cap and the name's length and characters.
Verdict checkRegistration(QByteArrayView name, QByteArrayView password, QByteArrayView confirmation);

// The new password of a password change, after the old one was verified: empty, short, differing
// confirmation, Chinese rule (in that order), then the cap.
Verdict checkNewPassword(QByteArrayView password, QByteArrayView confirmation);

} // namespace PasswordRules
