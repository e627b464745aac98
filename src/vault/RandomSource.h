#pragma once

#include <cstddef>
#include <cstdint>

// Where the generator's random numbers come from. The program draws from libsodium; a test may draw from a
// seeded stream to make a run repeatable.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A number in [0, upperBound), every value equally likely (no modulo bias); 0 when upperBound < 2.
    virtual std::uint32_t uniform(std::uint32_t upperBound) = 0;
    // size random bytes into out (by default one uniform draw per byte).
    virtual void fill(unsigned char* out, std::size_t size);

    // libsodium's randombytes_uniform and randombytes_buf.
    static RandomSource& system();
};
