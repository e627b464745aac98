#pragma once

#include <cstdint>
#include <vector>

// One 1 KiB block of Argon2's memory, as 128 little-endian 64-bit words.
struct alignas(64) Argon2Block {
    std::uint64_t v[128];
};

// The compression function's working copies, kept by the caller so it can wipe them once a lane is done.
struct Argon2Work {
    Argon2Block r;
    Argon2Block q;
};

// Forms of the compression function G. All give the same blocks; the vector forms only run faster.
enum class Argon2Kernel {
    Portable, // plain C++, for every processor and compiler
    Sse2,     // x86-64 (every such processor has SSE2)
    Avx2,     // x86-64 with AVX2, chosen at run time
};

// G(x, y) into out, or out XOR G(x, y) when xorInto (the passes after the first). out is neither x nor y.
using Argon2CompressFn = void (*)(Argon2Block& out, const Argon2Block& x, const Argon2Block& y, bool xorInto,
                                  Argon2Work& work);

namespace Argon2Compress {

// The kernels this build and processor can run, the plain form first and the fastest last.
std::vector<Argon2Kernel> available();
Argon2Kernel fastest();
// The kernel's function; the plain form for a kernel this processor cannot run.
Argon2CompressFn function(Argon2Kernel kernel);

} // namespace Argon2Compress
