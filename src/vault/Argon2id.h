#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

// Argon2id version 1.3 (RFC 9106), derived by the reference library with a thread for each lane, its blocks
// in guarded memory (out of core dumps, wiped before they are given back).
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

// Why a derivation gave no tag: a caller tells a user whose password is right but whose machine refused the
// memory or a thread from one whose password is wrong.
enum class Result {
    Derived,
    OutOfBounds, // the input breaks Argon2's limits (or the caller's bound on the cost)
    NoMemory,    // the blocks could not be had
    NoThread,    // a lane's thread could not start
};

// The tag of outSize bytes (4 or more) into out; out wiped on any other result.
Result derive(const Input& input, unsigned char* out, std::size_t outSize);

} // namespace Argon2id
