#pragma once

#include "vault/Argon2id.h"
#include "vault/SecretBytes.h"

#include <QByteArrayView>

// A derivation's outcome: true when the key was derived, else why not, so that a login whose machine refused
// the memory does not read as a wrong password.
struct [[nodiscard]] KdfResult {
    Argon2id::Result result = Argon2id::Result::Derived;
    explicit operator bool() const { return result == Argon2id::Result::Derived; }
};

// Argon2id cost of deriving a key from a password.
struct KdfCost {
    unsigned long long opsLimit = 0;
    unsigned long long memLimitBytes = 0;
    // Each lane is filled on a thread of its own: an attacker's cost per guess is passes × memory whatever the
    // lanes, the user's wait divides by the cores.
    unsigned long long lanes = 1;

    // The build setting, unless a test program has chosen another cost with setDefault.
    static KdfCost defaultCost();
    static KdfCost setDefault(KdfCost cost); // returns the cost replaced
    // The cheapest cost Argon2id allows; enough when the password itself holds a random 256-bit key.
    static KdfCost minimal();

    // A file or record names its own cost. Accepted are costs from Argon2id's minimum up to a few times the
    // build setting (in passes, memory, their product and lanes), so a crafted file cannot stall a login, take
    // gigabytes or start a thousand threads before it is refused. The build refuses settings this bound would
    // not accept.
    bool acceptable() const;
    // Fewer passes or less memory than other: a record made under an older, cheaper setting. Fewer lanes too:
    // as hard to guess, but slower to open than it need be.
    bool weakerThan(KdfCost other) const {
        return opsLimit < other.opsLimit || memLimitBytes < other.memLimitBytes || lanes < other.lanes;
    }

    // Argon2id version 1.3 of the password and salt at this cost into out (all of its size, 4 bytes or more).
    // Otherwise out is wiped and the result says why: out of bounds (the cost is not acceptable or the salt is
    // shorter than 8 bytes), no memory or no thread. With one lane it gives what libsodium's crypto_pwhash
    // gives.
    KdfResult derive(const SecretBytes& password, QByteArrayView salt, SecretBytes& out) const;
    // The memory a derivation at this cost takes, in whole MiB, for a message.
    unsigned long long memoryMiB() const { return (memLimitBytes + (1ULL << 20) - 1) >> 20; }

    friend bool operator==(const KdfCost&, const KdfCost&) = default;
};
