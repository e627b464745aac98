#include "platform/RecordStore.h"

#include "BuildSettings.h"

#include <sodium.h>

// Placeholder until the store lands.
namespace {
KdfCost& chosenCost() {
    static KdfCost cost{BuildSettings::kdfOpsLimit, BuildSettings::kdfMemLimitKiB * 1024ULL};
    return cost;
}
} // namespace

KdfCost KdfCost::defaultCost() {
    return chosenCost();
}

void KdfCost::setDefault(KdfCost cost) {
    chosenCost() = cost;
}

KdfCost KdfCost::minimal() {
    return KdfCost{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}
