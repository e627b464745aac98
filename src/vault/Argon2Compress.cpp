#include "vault/Argon2Compress.h"

#if defined(__x86_64__) || defined(_M_X64)
#define VELKARO_ARGON2_X86 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
// MSVC compiles AVX2 intrinsics in any function; the processor is asked before they run.
#define VELKARO_AVX2_TARGET
#else
#define VELKARO_AVX2_TARGET __attribute__((target("avx2")))
#endif
#endif

// G as RFC 9106 states it: R = X xor Y, read as an 8×8 matrix of 16-byte registers; the permutation P (the
// BLAKE2b round with each addition carrying 2·lo32(a)·lo32(b), BlaMka) runs over each row, then over each
// column, and G is the result xor R.

namespace {

// ---- Plain form ----

inline std::uint64_t rotr(std::uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

inline std::uint64_t blaMka(std::uint64_t a, std::uint64_t b) {
    return a + b + 2 * (a & 0xffffffffULL) * (b & 0xffffffffULL);
}

inline void gb(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d) {
    a = blaMka(a, b);
    d = rotr(d ^ a, 32);
    c = blaMka(c, d);
    b = rotr(b ^ c, 24);
    a = blaMka(a, b);
    d = rotr(d ^ a, 16);
    c = blaMka(c, d);
    b = rotr(b ^ c, 63);
}

// P over the 16 words v[0..15] of a row (words 16i..16i+15: registers 8i..8i+7) or of a column (registers j,
// 8+j, ..., 56+j: words 2j, 2j+1, 2j+16, 2j+17, ...), each word's place known when compiled.
template <bool Column> inline void permute(std::uint64_t* b) {
    constexpr auto at = [](int k) { return Column ? 16 * (k / 2) + k % 2 : k; };
    gb(b[at(0)], b[at(4)], b[at(8)], b[at(12)]);
    gb(b[at(1)], b[at(5)], b[at(9)], b[at(13)]);
    gb(b[at(2)], b[at(6)], b[at(10)], b[at(14)]);
    gb(b[at(3)], b[at(7)], b[at(11)], b[at(15)]);
    gb(b[at(0)], b[at(5)], b[at(10)], b[at(15)]);
    gb(b[at(1)], b[at(6)], b[at(11)], b[at(12)]);
    gb(b[at(2)], b[at(7)], b[at(8)], b[at(13)]);
    gb(b[at(3)], b[at(4)], b[at(9)], b[at(14)]);
}

void compressPortable(Argon2Block& out, const Argon2Block& x, const Argon2Block& y, bool xorInto, Argon2Work& work) {
    std::uint64_t* r = work.r.v;
    std::uint64_t* q = work.q.v;
    for (int k = 0; k < 128; ++k)
        q[k] = r[k] = x.v[k] ^ y.v[k];
    for (int i = 0; i < 8; ++i)
        permute<false>(q + 16 * i);
    for (int j = 0; j < 8; ++j)
        permute<true>(q + 2 * j);
    if (xorInto) {
        for (int k = 0; k < 128; ++k)
            out.v[k] ^= q[k] ^ r[k];
    } else {
        for (int k = 0; k < 128; ++k)
            out.v[k] = q[k] ^ r[k];
    }
}

#if defined(VELKARO_ARGON2_X86)

// ---- SSE2: a register holds two words, so two of P's quarter-rounds run at once ----

inline __m128i blaMka128(__m128i a, __m128i b) {
    const __m128i product = _mm_mul_epu32(a, b); // lo32(a)·lo32(b) in each 64-bit half
    return _mm_add_epi64(_mm_add_epi64(a, b), _mm_add_epi64(product, product));
}

inline __m128i rotr32(__m128i x) {
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}
inline __m128i rotr24(__m128i x) {
    return _mm_or_si128(_mm_srli_epi64(x, 24), _mm_slli_epi64(x, 40));
}
inline __m128i rotr16(__m128i x) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 3, 2, 1)), _MM_SHUFFLE(0, 3, 2, 1));
}
inline __m128i rotr63(__m128i x) {
    return _mm_or_si128(_mm_srli_epi64(x, 63), _mm_add_epi64(x, x));
}

inline void gb128(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    a = blaMka128(a, b);
    d = rotr32(_mm_xor_si128(d, a));
    c = blaMka128(c, d);
    b = rotr24(_mm_xor_si128(b, c));
    a = blaMka128(a, b);
    d = rotr16(_mm_xor_si128(d, a));
    c = blaMka128(c, d);
    b = rotr63(_mm_xor_si128(b, c));
}

// (a's high word, b's low word)
inline __m128i highLow(__m128i a, __m128i b) {
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
}

// P over registers S0..S7 = (v0,v1), (v2,v3), ..., (v14,v15).
inline void permute128(__m128i& s0, __m128i& s1, __m128i& s2, __m128i& s3, __m128i& s4, __m128i& s5, __m128i& s6,
                       __m128i& s7) {
    gb128(s0, s2, s4, s6);
    gb128(s1, s3, s5, s7);
    // The diagonals: b = (v5,v6), (v7,v4); c = (v10,v11), (v8,v9); d = (v15,v12), (v13,v14).
    __m128i b0 = highLow(s2, s3);
    __m128i b1 = highLow(s3, s2);
    __m128i d0 = highLow(s7, s6);
    __m128i d1 = highLow(s6, s7);
    gb128(s0, b0, s5, d0);
    gb128(s1, b1, s4, d1);
    s2 = highLow(b1, b0);
    s3 = highLow(b0, b1);
    s6 = highLow(d0, d1);
    s7 = highLow(d1, d0);
}

void compressSse2(Argon2Block& out, const Argon2Block& x, const Argon2Block& y, bool xorInto, Argon2Work& work) {
    auto* r = reinterpret_cast<__m128i*>(work.r.v);
    auto* q = reinterpret_cast<__m128i*>(work.q.v);
    const auto* xs = reinterpret_cast<const __m128i*>(x.v);
    const auto* ys = reinterpret_cast<const __m128i*>(y.v);
    for (int k = 0; k < 64; ++k)
        q[k] = r[k] = _mm_xor_si128(_mm_load_si128(xs + k), _mm_load_si128(ys + k));
    for (int i = 0; i < 8; ++i) {
        __m128i* s = q + 8 * i;
        permute128(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    }
    for (int j = 0; j < 8; ++j)
        permute128(q[j], q[8 + j], q[16 + j], q[24 + j], q[32 + j], q[40 + j], q[48 + j], q[56 + j]);
    auto* o = reinterpret_cast<__m128i*>(out.v);
    for (int k = 0; k < 64; ++k) {
        __m128i z = _mm_xor_si128(q[k], r[k]);
        if (xorInto)
            z = _mm_xor_si128(z, _mm_load_si128(o + k));
        _mm_store_si128(o + k, z);
    }
}

// ---- AVX2: a register holds four words. The rows run as whole P inputs (v0..v3, v4..v7, ...); the columns
// run two at a time, each 128-bit half as in the SSE2 form, so every load is of 32 adjacent bytes. ----

VELKARO_AVX2_TARGET inline __m256i blaMka256(__m256i a, __m256i b) {
    const __m256i product = _mm256_mul_epu32(a, b);
    return _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(product, product));
}

VELKARO_AVX2_TARGET inline void gb256(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    const __m256i rot24 = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4, 5, 6, 7, 0, 1, 2,
                                           11, 12, 13, 14, 15, 8, 9, 10);
    const __m256i rot16 = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3, 4, 5, 6, 7, 0, 1,
                                           10, 11, 12, 13, 14, 15, 8, 9);
    a = blaMka256(a, b);
    d = _mm256_shuffle_epi32(_mm256_xor_si256(d, a), _MM_SHUFFLE(2, 3, 0, 1));
    c = blaMka256(c, d);
    b = _mm256_shuffle_epi8(_mm256_xor_si256(b, c), rot24);
    a = blaMka256(a, b);
    d = _mm256_shuffle_epi8(_mm256_xor_si256(d, a), rot16);
    c = blaMka256(c, d);
    b = _mm256_xor_si256(b, c);
    b = _mm256_or_si256(_mm256_srli_epi64(b, 63), _mm256_add_epi64(b, b));
}

// P over one row: a = (v0..v3), b = (v4..v7), c = (v8..v11), d = (v12..v15).
VELKARO_AVX2_TARGET inline void permuteRow256(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    gb256(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1)); // (v5, v6, v7, v4)
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2)); // (v10, v11, v8, v9)
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3)); // (v15, v12, v13, v14)
    gb256(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

// Within each 128-bit half: (a's high word, b's low word).
VELKARO_AVX2_TARGET inline __m256i highLow256(__m256i a, __m256i b) {
    return _mm256_castpd_si256(_mm256_shuffle_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), 0x5));
}

// P over two columns at once, as permute128 in each half.
VELKARO_AVX2_TARGET inline void permuteColumns256(__m256i& s0, __m256i& s1, __m256i& s2, __m256i& s3, __m256i& s4,
                                                  __m256i& s5, __m256i& s6, __m256i& s7) {
    gb256(s0, s2, s4, s6);
    gb256(s1, s3, s5, s7);
    __m256i b0 = highLow256(s2, s3);
    __m256i b1 = highLow256(s3, s2);
    __m256i d0 = highLow256(s7, s6);
    __m256i d1 = highLow256(s6, s7);
    gb256(s0, b0, s5, d0);
    gb256(s1, b1, s4, d1);
    s2 = highLow256(b1, b0);
    s3 = highLow256(b0, b1);
    s6 = highLow256(d0, d1);
    s7 = highLow256(d1, d0);
}

VELKARO_AVX2_TARGET void compressAvx2(Argon2Block& out, const Argon2Block& x, const Argon2Block& y, bool xorInto,
                                      Argon2Work& work) {
    auto* r = reinterpret_cast<__m256i*>(work.r.v);
    auto* q = reinterpret_cast<__m256i*>(work.q.v);
    const auto* xs = reinterpret_cast<const __m256i*>(x.v);
    const auto* ys = reinterpret_cast<const __m256i*>(y.v);
    for (int k = 0; k < 32; ++k)
        q[k] = r[k] = _mm256_xor_si256(_mm256_load_si256(xs + k), _mm256_load_si256(ys + k));
    for (int i = 0; i < 8; ++i)
        permuteRow256(q[4 * i], q[4 * i + 1], q[4 * i + 2], q[4 * i + 3]);
    // Columns j and j+1 (j even): register 8k+j and its neighbour are words 16k+2j..16k+2j+3.
    for (int h = 0; h < 4; ++h)
        permuteColumns256(q[h], q[4 + h], q[8 + h], q[12 + h], q[16 + h], q[20 + h], q[24 + h], q[28 + h]);
    auto* o = reinterpret_cast<__m256i*>(out.v);
    for (int k = 0; k < 32; ++k) {
        __m256i z = _mm256_xor_si256(q[k], r[k]);
        if (xorInto)
            z = _mm256_xor_si256(z, _mm256_load_si256(o + k));
        _mm256_store_si256(o + k, z);
    }
}

bool hasAvx2() {
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4];
    __cpuid(info, 0);
    if (info[0] < 7)
        return false;
    __cpuid(info, 1);
    const bool osSavesYmm = (info[2] & (1 << 27)) != 0 && (_xgetbv(0) & 0x6) == 0x6; // OSXSAVE, XMM and YMM state
    if (!osSavesYmm)
        return false;
    __cpuidex(info, 7, 0);
    return (info[1] & (1 << 5)) != 0;
#else
    return __builtin_cpu_supports("avx2");
#endif
}

#endif // VELKARO_ARGON2_X86

} // namespace

namespace Argon2Compress {

std::vector<Argon2Kernel> available() {
    std::vector<Argon2Kernel> kernels{Argon2Kernel::Portable};
#if defined(VELKARO_ARGON2_X86)
    kernels.push_back(Argon2Kernel::Sse2);
    if (hasAvx2())
        kernels.push_back(Argon2Kernel::Avx2);
#endif
    return kernels;
}

Argon2Kernel fastest() {
    static const Argon2Kernel best = available().back();
    return best;
}

Argon2CompressFn function(Argon2Kernel kernel) {
#if defined(VELKARO_ARGON2_X86)
    if (kernel == Argon2Kernel::Sse2)
        return compressSse2;
    if (kernel == Argon2Kernel::Avx2 && hasAvx2())
        return compressAvx2;
#endif
    (void)kernel;
    return compressPortable;
}

} // namespace Argon2Compress
