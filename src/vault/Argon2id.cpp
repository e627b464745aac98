#include "vault/Argon2id.h"

#include "vault/GuardedMemory.h"
#include "vault/Sodium.h"

#include <argon2.h>
#include <sodium.h>

#include <new>

namespace {

// The library's blocks come from here. It wipes them itself before it gives them back (its switch for that is
// on, and not reachable from outside the library); a second pass over a login's few hundred MiB would only
// lengthen the wait.
int allocateBlocks(uint8_t** memory, size_t bytes) {
    try {
        *memory = static_cast<uint8_t*>(GuardedMemory::allocate(bytes, GuardedMemory::Pages::HugeAsWritten));
    } catch (const std::bad_alloc&) {
        *memory = nullptr;
    }
    return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

void releaseBlocks(uint8_t* memory, size_t bytes) {
    GuardedMemory::release(memory, 0, bytes, GuardedMemory::Pages::HugeAsWritten);
}

// The library takes its inputs through pointers it does not write to unless asked by a flag (none is set).
uint8_t* bytesOf(QByteArrayView bytes) {
    return bytes.isEmpty() ? nullptr : reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
}

bool fitsLength(QByteArrayView bytes) {
    return std::uint64_t(bytes.size()) <= 0xffffffffULL;
}

} // namespace

namespace Argon2id {

Result derive(const Input& input, unsigned char* out, std::size_t outSize) {
    if (!out || outSize == 0)
        return Result::OutOfBounds;
    const bool fits = std::uint64_t(outSize) <= 0xffffffffULL && fitsLength(input.password) && fitsLength(input.salt) &&
                      fitsLength(input.secret) && fitsLength(input.associated);
    // The library's own checks cover the rest; the guarded allocator needs libsodium started.
    if (!fits || !sodiumReady()) {
        sodium_memzero(out, outSize);
        return Result::OutOfBounds;
    }
    argon2_context context{};
    context.out = out;
    context.outlen = std::uint32_t(outSize);
    context.pwd = bytesOf(input.password);
    context.pwdlen = std::uint32_t(input.password.size());
    context.salt = bytesOf(input.salt);
    context.saltlen = std::uint32_t(input.salt.size());
    context.secret = bytesOf(input.secret);
    context.secretlen = std::uint32_t(input.secret.size());
    context.ad = bytesOf(input.associated);
    context.adlen = std::uint32_t(input.associated.size());
    context.t_cost = input.passes;
    context.m_cost = input.memoryKiB;
    context.lanes = input.lanes;
    context.threads = input.lanes;
    context.version = ARGON2_VERSION_13;
    context.allocate_cbk = allocateBlocks;
    context.free_cbk = releaseBlocks;
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int code = argon2_ctx(&context, Argon2_id);
    if (code == ARGON2_OK)
        return Result::Derived;
    sodium_memzero(out, outSize);
    switch (code) {
    case ARGON2_MEMORY_ALLOCATION_ERROR:
        return Result::NoMemory;
    case ARGON2_THREAD_FAIL:
        return Result::NoThread;
    default:
        return Result::OutOfBounds;
    }
}

} // namespace Argon2id
