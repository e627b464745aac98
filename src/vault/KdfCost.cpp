#include "vault/KdfCost.h"

#include "BuildSettings.h"

#include <sodium.h>

#include <utility>

namespace {

constexpr KdfCost kBuildCost{BuildSettings::kdfOpsLimit, BuildSettings::kdfMemLimitKiB * 1024ULL};
// How far above the build setting a crafted cost may go.
constexpr unsigned long long kHeadroom = 4;

static_assert(BuildSettings::kdfOpsLimit >= BuildSettings::kdfOpsLimitMin &&
                  BuildSettings::kdfOpsLimit <= BuildSettings::kdfOpsLimitMax,
              "the build's KDF passes are outside what a store accepts");
static_assert(BuildSettings::kdfMemLimitKiB >= BuildSettings::kdfMemLimitKiBMin &&
                  BuildSettings::kdfMemLimitKiB <= BuildSettings::kdfMemLimitKiBMax,
              "the build's KDF memory is outside what a store accepts");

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
    return KdfCost{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

bool KdfCost::acceptable() const {
    // The memory and pass limits come first, so the product below cannot overflow.
    return opsLimit >= crypto_pwhash_OPSLIMIT_MIN && opsLimit <= kHeadroom * kBuildCost.opsLimit &&
           memLimitBytes >= crypto_pwhash_MEMLIMIT_MIN && memLimitBytes <= kHeadroom * kBuildCost.memLimitBytes &&
           memLimitBytes % 1024 == 0 && workOf(*this) <= kHeadroom * workOf(kBuildCost);
}
