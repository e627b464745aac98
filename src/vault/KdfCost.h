#pragma once

// Argon2id cost of deriving a key from a password.
struct KdfCost {
    unsigned long long opsLimit = 0;
    unsigned long long memLimitBytes = 0;

    // The build setting, unless a test program has chosen another cost with setDefault.
    static KdfCost defaultCost();
    static KdfCost setDefault(KdfCost cost); // returns the cost replaced
    // The cheapest cost Argon2id allows; enough when the password itself holds a random 256-bit key.
    static KdfCost minimal();

    // A file or record names its own cost. Accepted are costs from Argon2id's minimum up to a few times the
    // build setting (in passes, memory and their product), so a crafted file cannot stall a login or take
    // gigabytes before it is refused. The build refuses settings this bound would not accept.
    bool acceptable() const;
    // Fewer passes or less memory than other: a record made under an older, cheaper setting.
    bool weakerThan(KdfCost other) const { return opsLimit < other.opsLimit || memLimitBytes < other.memLimitBytes; }

    friend bool operator==(const KdfCost&, const KdfCost&) = default;
};
