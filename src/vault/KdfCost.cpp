#include "vault/KdfCost.h"

#include "BuildSettings.h"

#include <argon2.h>
#include <sodium.h>

#include <QtGlobal>

#include <utility>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace {

constexpr KdfCost kBuildCost{BuildSettings::kdfOpsLimit, BuildSettings::kdfMemLimitKiB * 1024ULL,
                             BuildSettings::kdfLanes};
// How far above the build setting a crafted cost may go.
constexpr unsigned long long kHeadroom = 4;

static_assert(BuildSettings::kdfOpsLimit >= BuildSettings::kdfOpsLimitMin &&
                  BuildSettings::kdfOpsLimit <= BuildSettings::kdfOpsLimitMax,
              "the build's KDF passes are outside what a store accepts");
static_assert(BuildSettings::kdfMemLimitKiB >= BuildSettings::kdfMemLimitKiBMin &&
                  BuildSettings::kdfMemLimitKiB <= BuildSettings::kdfMemLimitKiBMax,
              "the build's KDF memory is outside what a store accepts");
static_assert(BuildSettings::kdfLanes >= BuildSettings::kdfLanesMin &&
                  BuildSettings::kdfLanes <= BuildSettings::kdfLanesMax,
              "the build's KDF lanes are outside what a store accepts");
// Argon2id needs 8 KiB for each lane.
static_assert(BuildSettings::kdfMemLimitKiB >= 8 * BuildSettings::kdfLanes,
              "the build's KDF memory is too small for its lanes");

KdfCost& chosenCost() {
    static KdfCost cost = kBuildCost;
    return cost;
}

unsigned long long workOf(KdfCost cost) {
    return cost.opsLimit * (cost.memLimitBytes / 1024ULL);
}

#if defined(Q_OS_LINUX)
// Argon2id reads its blocks in an order no cache foresees: on huge pages its lookups miss the address cache
// far less (a third off a login here). The block is kept out of core dumps; the library wipes it before it
// is given back.
int allocateBlocks(uint8_t** memory, size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    (void)madvise(p, bytes, MADV_HUGEPAGE);
    (void)madvise(p, bytes, MADV_DONTDUMP);
    *memory = static_cast<uint8_t*>(p);
    return ARGON2_OK;
}

void freeBlocks(uint8_t* memory, size_t bytes) {
    munmap(memory, bytes);
}
#endif

} // namespace

KdfCost KdfCost::defaultCost() {
    return chosenCost();
}

KdfCost KdfCost::setDefault(KdfCost cost) {
    return std::exchange(chosenCost(), cost);
}

KdfCost KdfCost::minimal() {
    return KdfCost{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN, 1};
}

bool KdfCost::acceptable() const {
    // The memory and pass limits come first, so the product below cannot overflow.
    return opsLimit >= crypto_pwhash_OPSLIMIT_MIN && opsLimit <= kHeadroom * kBuildCost.opsLimit &&
           memLimitBytes >= crypto_pwhash_MEMLIMIT_MIN && memLimitBytes <= kHeadroom * kBuildCost.memLimitBytes &&
           memLimitBytes % 1024 == 0 && workOf(*this) <= kHeadroom * workOf(kBuildCost) && lanes >= 1 &&
           lanes <= kHeadroom * kBuildCost.lanes && memLimitBytes / 1024 >= 8 * lanes;
}

bool KdfCost::derive(const SecretBytes& password, QByteArrayView salt, SecretBytes& out) const {
    if (!acceptable() || salt.size() < ARGON2_MIN_SALT_LENGTH || out.size() < ARGON2_MIN_OUTLEN ||
        out.size() > ARGON2_MAX_OUTLEN) {
        if (!out.isEmpty())
            sodium_memzero(out.data(), out.size());
        return false;
    }
    static uint8_t none = 0;
    argon2_context context{};
    context.out = out.data();
    context.outlen = uint32_t(out.size());
    // The library reads the password and salt only; nothing is written to them (no clear flags).
    context.pwd = password.isEmpty() ? &none : const_cast<uint8_t*>(password.data());
    context.pwdlen = uint32_t(password.size());
    context.salt = reinterpret_cast<uint8_t*>(const_cast<char*>(salt.data()));
    context.saltlen = uint32_t(salt.size());
    context.t_cost = uint32_t(opsLimit);
    context.m_cost = uint32_t(memLimitBytes / 1024);
    context.lanes = uint32_t(lanes);
    context.threads = uint32_t(lanes);
    context.version = ARGON2_VERSION_13;
    context.flags = ARGON2_DEFAULT_FLAGS;
#if defined(Q_OS_LINUX)
    context.allocate_cbk = allocateBlocks;
    context.free_cbk = freeBlocks;
#endif
    if (argon2_ctx(&context, Argon2_id) != ARGON2_OK) {
        sodium_memzero(out.data(), out.size());
        return false;
    }
    return true;
}
