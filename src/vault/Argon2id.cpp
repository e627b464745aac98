#include "vault/Argon2id.h"

#include "vault/Sodium.h"

#include <sodium.h>

#include <QtGlobal>

#include <barrier>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace {

constexpr std::uint32_t kVersion = 0x13;
constexpr std::uint32_t kTypeId = 2;
constexpr std::uint32_t kSlices = 4;
constexpr std::uint32_t kAddressesPerBlock = 128;
constexpr std::size_t kBlockBytes = sizeof(Argon2Block);
constexpr std::size_t kPrehashBytes = 64;

const Argon2Block kZeroBlock{};

void storeLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void blockFromBytes(Argon2Block& block, const unsigned char* bytes) {
    for (int k = 0; k < 128; ++k) {
        std::uint64_t w = 0;
        for (int i = 7; i >= 0; --i)
            w = (w << 8) | bytes[8 * k + i];
        block.v[k] = w;
    }
}

void bytesFromBlock(unsigned char* bytes, const Argon2Block& block) {
    for (int k = 0; k < 128; ++k)
        for (int i = 0; i < 8; ++i)
            bytes[8 * k + i] = static_cast<unsigned char>(block.v[k] >> (8 * i));
}

void hashUpdate(crypto_generichash_blake2b_state& state, QByteArrayView bytes) {
    if (!bytes.isEmpty())
        (void)crypto_generichash_blake2b_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                std::size_t(bytes.size()));
}

// H' of the pieces, outSize bytes: BLAKE2b for up to 64 bytes, else a chain of BLAKE2b-512 runs whose first
// halves make the output.
void hashLong(unsigned char* out, std::size_t outSize, std::initializer_list<QByteArrayView> pieces) {
    crypto_generichash_blake2b_state state;
    unsigned char length[4];
    storeLe32(length, std::uint32_t(outSize));
    const std::size_t first = outSize <= 64 ? outSize : 64;
    (void)crypto_generichash_blake2b_init(&state, nullptr, 0, first);
    hashUpdate(state, QByteArrayView(length, 4));
    for (QByteArrayView piece : pieces)
        hashUpdate(state, piece);
    if (outSize <= 64) {
        (void)crypto_generichash_blake2b_final(&state, out, outSize);
        sodium_memzero(&state, sizeof state);
        return;
    }
    unsigned char v[64];
    unsigned char next[64];
    (void)crypto_generichash_blake2b_final(&state, v, 64);
    std::memcpy(out, v, 32);
    std::size_t done = 32;
    while (outSize - done > 64) {
        (void)crypto_generichash_blake2b(next, 64, v, 64, nullptr, 0);
        std::memcpy(v, next, 64);
        std::memcpy(out + done, v, 32);
        done += 32;
    }
    (void)crypto_generichash_blake2b(out + done, outSize - done, v, 64, nullptr, 0);
    sodium_memzero(&state, sizeof state);
    sodium_memzero(v, sizeof v);
    sodium_memzero(next, sizeof next);
}

// The lanes' blocks, then one block per lane where each lane leaves its last block for the final xor.
class Blocks {
public:
    explicit Blocks(std::size_t count) {
        if (count > (SIZE_MAX - kHugePage) / kBlockBytes)
            return;
        const std::size_t bytes = count * kBlockBytes;
#if defined(Q_OS_LINUX)
        // Argon2 reads its blocks in an order no cache foresees: on huge pages its lookups miss the address
        // cache far less. The start is put on a huge-page boundary so each lane's pages are whole. Kept out of
        // core dumps; every lane is wiped before the memory is given back.
        mapped_ = bytes + kHugePage;
        void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        base_ = p;
        const auto start = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
        blocks_ = reinterpret_cast<Argon2Block*>(start);
        (void)madvise(blocks_, bytes, MADV_HUGEPAGE);
        (void)madvise(p, mapped_, MADV_DONTDUMP);
#else
        blocks_ =
            static_cast<Argon2Block*>(::operator new(bytes, std::align_val_t(alignof(Argon2Block)), std::nothrow));
#endif
    }
    ~Blocks() {
#if defined(Q_OS_LINUX)
        if (base_)
            munmap(base_, mapped_);
#else
        ::operator delete(blocks_, std::align_val_t(alignof(Argon2Block)), std::nothrow);
#endif
    }
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;

    Argon2Block* data() const {
        return blocks_;
    }

private:
    static constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    Argon2Block* blocks_ = nullptr;
#if defined(Q_OS_LINUX)
    void* base_ = nullptr;
    std::size_t mapped_ = 0;
#endif
};

struct Fill {
    Argon2Block* memory = nullptr;
    Argon2Block* lastBlocks = nullptr;
    std::uint32_t lanes = 0;
    std::uint32_t laneLength = 0;
    std::uint32_t segmentLength = 0;
    std::uint32_t passes = 0;
    std::uint32_t totalBlocks = 0;
    Argon2CompressFn compress = nullptr;
    const unsigned char* prehash = nullptr;
    std::barrier<>* sync = nullptr;
    bool abandoned = false; // a lane's thread did not start: the others leave at once
};

// What a lane keeps on its thread's stack; wiped when the lane is done.
struct LaneScratch {
    Argon2Work work;
    Argon2Block address;
    Argon2Block addressInput;
    Argon2Block addressStep;
    unsigned char bytes[kBlockBytes];
};

void nextAddresses(const Fill& f, LaneScratch& s) {
    ++s.addressInput.v[6];
    f.compress(s.addressStep, kZeroBlock, s.addressInput, false, s.work);
    f.compress(s.address, kZeroBlock, s.addressStep, false, s.work);
}

void fillSegment(const Fill& f, std::uint32_t pass, std::uint32_t lane, std::uint32_t slice, LaneScratch& s) {
    // Argon2id: data-independent addresses for the first half of the first pass, data-dependent after.
    const bool independent = pass == 0 && slice < kSlices / 2;
    const std::uint32_t q = f.laneLength;
    const std::uint32_t sl = f.segmentLength;
    Argon2Block* laneStart = f.memory + std::size_t(lane) * q;
    if (independent) {
        s.addressInput = kZeroBlock;
        s.addressInput.v[0] = pass;
        s.addressInput.v[1] = lane;
        s.addressInput.v[2] = slice;
        s.addressInput.v[3] = f.totalBlocks;
        s.addressInput.v[4] = f.passes;
        s.addressInput.v[5] = kTypeId;
    }
    // The first pass's first two blocks of each lane come from the prehash.
    const std::uint32_t first = pass == 0 && slice == 0 ? 2 : 0;
    if (independent)
        nextAddresses(f, s);
    for (std::uint32_t i = first; i < sl; ++i) {
        if (independent && i % kAddressesPerBlock == 0 && i != first)
            nextAddresses(f, s);
        const std::uint32_t z = slice * sl + i;
        const Argon2Block& previous = laneStart[z == 0 ? q - 1 : z - 1];
        const std::uint64_t pseudoRandom = independent ? s.address.v[i % kAddressesPerBlock] : previous.v[0];
        const std::uint64_t j1 = pseudoRandom & 0xffffffffULL;
        const std::uint64_t j2 = pseudoRandom >> 32;
        const std::uint32_t refLane = pass == 0 && slice == 0 ? lane : std::uint32_t(j2 % f.lanes);
        const bool sameLane = refLane == lane;
        // The blocks this one may refer to: in its own lane everything finished but the previous block; in
        // another lane the finished segments, less the last block when this one starts a segment.
        const std::uint64_t finished = pass == 0 ? std::uint64_t(slice) * sl : std::uint64_t(q - sl);
        const std::uint64_t area = sameLane ? finished + i - 1 : finished - (i == 0 ? 1 : 0);
        const std::uint64_t x = (j1 * j1) >> 32;
        const std::uint64_t y = (area * x) >> 32;
        const std::uint64_t relative = area - 1 - y;
        const std::uint64_t start = pass == 0 || slice == kSlices - 1 ? 0 : std::uint64_t(slice + 1) * sl;
        const std::uint32_t refIndex = std::uint32_t((start + relative) % q);
        f.compress(laneStart[z], previous, f.memory[std::size_t(refLane) * q + refIndex], pass > 0, s.work);
    }
}

void fillLane(Fill& f, std::uint32_t lane) {
    f.sync->arrive_and_wait();
    if (f.abandoned)
        return;
    LaneScratch s;
    Argon2Block* laneStart = f.memory + std::size_t(lane) * f.laneLength;
    unsigned char index[8];
    storeLe32(index + 4, lane);
    for (std::uint32_t k = 0; k < 2; ++k) {
        storeLe32(index, k);
        hashLong(s.bytes, kBlockBytes, {QByteArrayView(f.prehash, kPrehashBytes), QByteArrayView(index, 8)});
        blockFromBytes(laneStart[k], s.bytes);
    }
    for (std::uint32_t pass = 0; pass < f.passes; ++pass) {
        for (std::uint32_t slice = 0; slice < kSlices; ++slice) {
            fillSegment(f, pass, lane, slice, s);
            // No lane starts a slice before every lane has finished the one before: it may refer to them.
            f.sync->arrive_and_wait();
        }
    }
    f.lastBlocks[lane] = laneStart[f.laneLength - 1];
    sodium_memzero(laneStart, std::size_t(f.laneLength) * kBlockBytes);
    sodium_memzero(&s, sizeof s);
}

void wipe(unsigned char* out, std::size_t outSize) {
    if (out && outSize > 0)
        sodium_memzero(out, outSize);
}

bool fitsLength(QByteArrayView bytes) {
    return std::uint64_t(bytes.size()) <= 0xffffffffULL;
}

} // namespace

namespace Argon2id {

bool derive(const Input& input, unsigned char* out, std::size_t outSize, Argon2Kernel kernel) {
    const bool valid = out && outSize >= 4 && std::uint64_t(outSize) <= 0xffffffffULL && input.salt.size() >= 8 &&
                       fitsLength(input.password) && fitsLength(input.salt) && fitsLength(input.secret) &&
                       fitsLength(input.associated) && input.passes >= 1 && input.lanes >= 1 &&
                       input.lanes <= 0xffffffU && std::uint64_t(input.memoryKiB) >= 8ULL * input.lanes;
    if (!valid || !sodiumReady()) {
        wipe(out, outSize);
        return false;
    }

    unsigned char prehash[kPrehashBytes];
    {
        crypto_generichash_blake2b_state state;
        (void)crypto_generichash_blake2b_init(&state, nullptr, 0, kPrehashBytes);
        unsigned char word[4];
        for (std::uint32_t v :
             {input.lanes, std::uint32_t(outSize), input.memoryKiB, input.passes, kVersion, kTypeId}) {
            storeLe32(word, v);
            hashUpdate(state, QByteArrayView(word, 4));
        }
        for (QByteArrayView piece : {input.password, input.salt, input.secret, input.associated}) {
            storeLe32(word, std::uint32_t(piece.size()));
            hashUpdate(state, QByteArrayView(word, 4));
            hashUpdate(state, piece);
        }
        (void)crypto_generichash_blake2b_final(&state, prehash, kPrehashBytes);
        sodium_memzero(&state, sizeof state);
    }

    Fill fill;
    fill.lanes = input.lanes;
    fill.segmentLength = input.memoryKiB / (kSlices * input.lanes);
    fill.laneLength = fill.segmentLength * kSlices;
    fill.totalBlocks = fill.laneLength * input.lanes;
    fill.passes = input.passes;
    fill.compress = Argon2Compress::function(kernel);
    fill.prehash = prehash;

    Blocks blocks(std::size_t(fill.totalBlocks) + input.lanes);
    bool ok = blocks.data() != nullptr;
    if (ok) {
        fill.memory = blocks.data();
        fill.lastBlocks = fill.memory + fill.totalBlocks;
        std::barrier<> sync(std::ptrdiff_t(input.lanes));
        fill.sync = &sync;
        std::vector<std::thread> threads;
        try {
            threads.reserve(input.lanes - 1);
            for (std::uint32_t lane = 1; lane < input.lanes; ++lane)
                threads.emplace_back(fillLane, std::ref(fill), lane);
        } catch (const std::system_error&) {
            ok = false;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        if (!ok) {
            // The started lanes wait for the others before they touch anything; they are let go empty-handed.
            fill.abandoned = true;
            for (std::size_t missing = input.lanes - 1 - threads.size(); missing > 0; --missing)
                sync.arrive_and_drop();
        }
        fillLane(fill, 0);
        for (std::thread& t : threads)
            t.join();
    }
    if (ok) {
        Argon2Block& last = fill.lastBlocks[0];
        for (std::uint32_t lane = 1; lane < input.lanes; ++lane)
            for (int k = 0; k < 128; ++k)
                last.v[k] ^= fill.lastBlocks[lane].v[k];
        unsigned char bytes[kBlockBytes];
        bytesFromBlock(bytes, last);
        hashLong(out, outSize, {QByteArrayView(bytes, kBlockBytes)});
        sodium_memzero(bytes, sizeof bytes);
        sodium_memzero(fill.lastBlocks, std::size_t(input.lanes) * kBlockBytes);
    } else {
        wipe(out, outSize);
    }
    sodium_memzero(prehash, sizeof prehash);
    return ok;
}

} // namespace Argon2id
