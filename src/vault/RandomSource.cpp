/*
 * Draws random numbers from libsodium through one shared object, built at the first call to
 * system, and gives other sources a byte fill made of their own uniform draws.
 */
#include "vault/RandomSource.h"

#include "vault/Sodium.h"

#include <sodium.h>

#include <cstdlib>

namespace {

class SodiumRandom final : public RandomSource {
public:
    SodiumRandom() {
        if (!sodiumReady())
            std::abort(); // no password may come from a source that did not start
    }
    std::uint32_t uniform(std::uint32_t upperBound) override {
        return upperBound < 2 ? 0 : randombytes_uniform(upperBound);
    }
    void fill(unsigned char* out, std::size_t size) override { randombytes_buf(out, size); }
};

} // namespace

void RandomSource::fill(unsigned char* out, std::size_t size) {
    // The bound is exclusive, so a draw is 0 to 255 and fits the byte.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(uniform(256));
}

RandomSource& RandomSource::system() {
    static SodiumRandom source;
    return source;
}
