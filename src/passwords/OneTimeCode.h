#pragma once

#include "vault/SecretBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Time-based one-time codes (RFC 6238) from a secret kept in an entry's notes.
namespace OneTimeCode {

enum class Hash { Sha1, Sha256, Sha512 };

struct Secret {
    SecretBytes key; // the decoded base32 secret
    Hash hash = Hash::Sha1;
    int digits = 6;  // 6 to 8
    int period = 30; // seconds, at least 1
};

// What the notes hold: no secret at all, a secret, or one that cannot be used (error says why, in the
// interface's words). A secret is the first "otpauth://totp/…" address anywhere in the notes, or else a bare
// base32 secret on a line of its own after one of the labels an import writes ("TOTP: …", "login_totp: …",
// "OTPAuth: …").
struct Found {
    enum class Kind { None, Secret, Malformed };
    Kind kind = Kind::None;
    Secret secret;
    QString error;
};
Found find(QByteArrayView notes);
// Whether the notes hold something that looks like a secret, well-formed or not (no decoding).
bool mentionsSecret(QByteArrayView notes);

// RFC 4648 base32, without regard to case, spaces and trailing "=" ignored; nothing when a character is not of
// the alphabet or nothing is left.
std::optional<SecretBytes> decodeBase32(QByteArrayView text);

// The code for the moment unixSeconds, digits long with leading zeros.
QByteArray code(const Secret& secret, qint64 unixSeconds);
// Seconds until the code of that moment changes (1 to period).
int secondsLeft(const Secret& secret, qint64 unixSeconds);

// HMAC (RFC 2104) of message under key with the hash, Qt's.
QByteArray hmac(Hash hash, QByteArrayView key, QByteArrayView message);

} // namespace OneTimeCode
