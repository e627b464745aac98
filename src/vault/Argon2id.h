#pragma once

#include "vault/Argon2Compress.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

// Argon2id version 1.3 (RFC 9106). The program carries its own so the compression function runs on the
// processor's vector units (the reference library as distributions build it has no vector form); its output
// is that of the reference implementation, which the tests compare it with.
namespace Argon2id {

struct Input {
    QByteArrayView password;
    QByteArrayView salt;       // 8 bytes or more
    QByteArrayView secret;     // the optional key K
    QByteArrayView associated; // the optional associated data X
    std::uint32_t passes = 0;
    std::uint32_t memoryKiB = 0; // at least 8 for each lane
    // Each lane is filled on a thread of its own, so the caller bounds them.
    std::uint32_t lanes = 0;
};

// The tag of outSize bytes (4 or more) into out. False, out wiped, when the input breaks Argon2's limits, or
// the memory cannot be had or a lane's thread cannot start.
bool derive(const Input& input, unsigned char* out, std::size_t outSize,
            Argon2Kernel kernel = Argon2Compress::fastest());

} // namespace Argon2id
