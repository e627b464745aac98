#include "vault/RandomSource.h"

#include <sodium.h>

#include <cstdlib>

namespace {

class SodiumRandom final : public RandomSource {
public:
    SodiumRandom() {
        if (sodium_init() < 0)
            std::abort(); // no password may come from a source that did not start
    }
    std::uint32_t uniform(std::uint32_t upperBound) override {
        return upperBound < 2 ? 0 : randombytes_uniform(upperBound);
    }
};

} // namespace

RandomSource& RandomSource::system() {
    static SodiumRandom source;
    return source;
}
