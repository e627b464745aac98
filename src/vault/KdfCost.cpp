/*
 * Keeps the process-wide default cost and checks a cost before a key is derived at it. The default
 * starts as the build's and changes only through setDefault, which takes a cost unchecked; derive
 * runs acceptable first, so each cost meets the same bounds there. Those bounds are measured from
 * the build's cost, so replacing the default does not move them.
 */
#include "vault/KdfCost.h"

#include "BuildSettings.h"
#include "vault/Argon2id.h"

#include <sodium.h>

#include <utility>

namespace {

// The ULL factor keeps the product from wrapping at 32 bits: 4194304 KiB is 4294967296 bytes.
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

// Passes and memory may each reach four times the build's, but so may their product: at four times
// the passes, memory can be no more than the build's own.
bool KdfCost::acceptable() const {
    // The memory and pass limits come first, so the product below cannot overflow.
    return opsLimit >= crypto_pwhash_OPSLIMIT_MIN && opsLimit <= kHeadroom * kBuildCost.opsLimit &&
           memLimitBytes >= crypto_pwhash_MEMLIMIT_MIN && memLimitBytes <= kHeadroom * kBuildCost.memLimitBytes &&
           memLimitBytes % 1024 == 0 && workOf(*this) <= kHeadroom * workOf(kBuildCost) && lanes >= 1 &&
           lanes <= kHeadroom * kBuildCost.lanes && memLimitBytes / 1024 >= 8 * lanes;
}

KdfResult KdfCost::derive(const SecretBytes& password, QByteArrayView salt, SecretBytes& out) const {
    if (!acceptable()) {
        // A refused cost leaves zeros in out, not the bytes it held before.
        if (!out.isEmpty())
            sodium_memzero(out.data(), out.size());
        return {Argon2id::Result::OutOfBounds};
    }
    Argon2id::Input input;
    input.password = password.view();
    input.salt = salt;
    input.passes = std::uint32_t(opsLimit);
    // Exact, since acceptable has refused a size that is not a whole number of KiB.
    input.memoryKiB = std::uint32_t(memLimitBytes / 1024);
    input.lanes = std::uint32_t(lanes);
    return {Argon2id::derive(input, out.data(), out.size())};
}
