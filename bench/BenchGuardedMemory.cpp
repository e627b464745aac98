#include "vault/GuardedMemory.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// A block of a login's size (384 MiB) mapped for a store, written once and given back, as the program does
// it, beside the way a lock alone faults it in on one thread, for comparison. Run it beside another process's
// memory churn (build/release/bin/velkaro-churn 3 &) and compare the slowest of the repetitions ("max") with
// their median: pages of memory the machine gave back to its host cost far more to fault in.

namespace {

constexpr std::size_t Block = std::size_t(384) << 20;

void writeAll(char* block) {
    for (std::size_t at = 0; at < Block; at += 4096)
        block[at] = 1;
    benchmark::DoNotOptimize(block[Block - 1]);
}

void BM_GuardedBlock(benchmark::State& state) {
    for (auto _ : state) {
        auto* block = static_cast<char*>(GuardedMemory::allocate(Block, GuardedMemory::Pages::Huge));
        writeAll(block);
        GuardedMemory::release(block, Block, Block, GuardedMemory::Pages::Huge);
    }
}

void BM_LockedOnOneThread(benchmark::State& state) {
    for (auto _ : state) {
        void* mapped = mmap(nullptr, Block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            state.SkipWithError("no memory");
            return;
        }
        auto* block = static_cast<char*>(mapped);
        (void)madvise(block, Block, MADV_HUGEPAGE);
        (void)mlock(block, Block);
        writeAll(block);
        std::memset(block, 0, Block);
        munmap(block, Block);
    }
}

double slowest(const std::vector<double>& times) {
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

} // namespace

BENCHMARK(BM_GuardedBlock)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("max", slowest)
    ->UseRealTime();
BENCHMARK(BM_LockedOnOneThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("max", slowest)
    ->UseRealTime();

BENCHMARK_MAIN();
