#include "vault/Sodium.h"

#include <sodium.h>

bool sodiumReady() {
    // A function-local static starts once even when threads race to it.
    static const bool ready = sodium_init() >= 0;
    return ready;
}
