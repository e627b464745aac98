#include "vault/GuardedMemory.h"

#include "vault/Sodium.h"

#include <QtGlobal>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace GuardedMemory {

#if defined(Q_OS_LINUX)
namespace {

// A store's block is mapped here rather than by sodium_malloc, so that it can be on huge pages (a million
// entries then fault in 70 pages, not 35,000) and is not filled before use. As there: a guard page on each
// side, locked where the system allows, kept out of core dumps.
std::size_t pageSize() {
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// The usable pages of a block of size bytes.
std::size_t usableBytes(std::size_t size) {
    const std::size_t page = pageSize();
    return (size + page - 1) / page * page;
}

constexpr std::size_t HugePage = std::size_t(2) << 20;
// Below this much a block is faulted in by the thread that asks for it; threads cost more than they save.
constexpr std::size_t PopulateAlone = std::size_t(16) << 20;
constexpr unsigned MostPopulateThreads = 8;

// Faults a stretch in, writable, as a write to each page would.
void populateStretch(char* from, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
    if (madvise(from, size, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    // A kernel before 5.14: a write to each page (of zero, as a new page holds).
    for (std::size_t at = 0; at < size; at += pageSize())
        *static_cast<volatile char*>(from + at) = 0;
}

// The pages of a large block are faulted in by several threads at once. A page taken from memory that the
// machine gave back to its host (freed in large blocks, as after another process let much memory go) costs
// far more to fault in than one in use, and those costs add up on one thread into the spikes of system time a
// login or an import showed; spread over threads the worst case stays near the usual one.
void populate(char* first, std::size_t usable) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads =
        std::min<std::size_t>({cores, MostPopulateThreads, std::max<std::size_t>(1, usable / PopulateAlone)});
    // Stretches end on huge-page boundaries, so that no two threads fault in the same huge page.
    const auto start = reinterpret_cast<std::uintptr_t>(first);
    std::vector<char*> ends;
    for (std::size_t k = 1; k < threads; ++k) {
        const std::uintptr_t end = (start + usable / threads * k + HugePage - 1) / HugePage * HugePage;
        if (end > start && end < start + usable && (ends.empty() || ends.back() < first + (end - start)))
            ends.push_back(first + (end - start));
    }
    ends.push_back(first + usable);
    std::vector<std::thread> helpers;
    helpers.reserve(ends.size());
    std::size_t next = 1; // the first stretch no helper took
    try {
        for (; next < ends.size(); ++next)
            helpers.emplace_back(populateStretch, ends[next - 1], std::size_t(ends[next] - ends[next - 1]));
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): this one does the rest as well.
    }
    populateStretch(first, std::size_t(ends.front() - first));
    for (; next < ends.size(); ++next)
        populateStretch(ends[next - 1], std::size_t(ends[next] - ends[next - 1]));
    for (std::thread& helper : helpers)
        helper.join();
}

// Locks a block; true when its pages are yet to be faulted in, which then lock as they come.
bool lock(char* first, std::size_t usable) {
#if defined(MLOCK_ONFAULT)
    if (mlock2(first, usable, MLOCK_ONFAULT) == 0)
        return true;
    if (errno != EINVAL)
        return false; // beyond the lock limit: the pages fault in as they are first written
#endif
    (void)mlock(first, usable); // faults every page in itself
    return false;
}

void* mapHuge(std::size_t size, bool faultInFirst) {
    const std::size_t page = pageSize();
    const std::size_t usable = usableBytes(size);
    void* base = mmap(nullptr, usable + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    char* const first = static_cast<char*>(base) + page;
    mprotect(base, page, PROT_NONE);
    mprotect(first + usable, page, PROT_NONE);
    (void)madvise(first, usable, MADV_HUGEPAGE);
    (void)madvise(first, usable, MADV_DONTDUMP);
    // Resident at once where it can be locked, as the lock alone would make it; otherwise as it is written.
    if (lock(first, usable) && faultInFirst)
        populate(first, usable);
    return first;
}

void unmapHuge(void* data, std::size_t used, std::size_t size) {
    sodium_memzero(data, used);
    munmap(static_cast<char*>(data) - pageSize(), usableBytes(size) + 2 * pageSize());
}

} // namespace
#endif

void* allocate(std::size_t size, Pages pages) {
    if (!sodiumReady())
        std::abort(); // no wipe can be trusted without a working library
#if defined(Q_OS_LINUX)
    if (pages != Pages::Small)
        return mapHuge(size, pages == Pages::Huge);
#else
    Q_UNUSED(pages);
#endif
    // The library's own allocator, with its canary in front of the block, which it checks when the block goes.
    void* p = sodium_malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void giveBack(void* data, std::size_t size, Pages pages) {
    if (!data || size == 0)
        return;
    sodium_memzero(data, size);
#if defined(Q_OS_LINUX)
    if (pages == Pages::Small)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + pageSize() - 1) / pageSize() * pageSize();
    const std::uintptr_t last = (start + size) / pageSize() * pageSize();
    if (last <= first)
        return;
    // A locked page cannot be given back; the lock comes back for pages the range takes if written again.
    (void)munlock(reinterpret_cast<void*>(first), last - first);
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#if defined(MLOCK_ONFAULT)
    (void)mlock2(reinterpret_cast<void*>(first), last - first, MLOCK_ONFAULT);
#endif
#else
    Q_UNUSED(pages);
#endif
}

void release(void* data, std::size_t used, std::size_t size, Pages pages) {
    if (!data)
        return;
#if defined(Q_OS_LINUX)
    if (pages != Pages::Small) {
        unmapHuge(data, used, size);
        return;
    }
#else
    Q_UNUSED(pages);
#endif
    Q_UNUSED(used);
    Q_UNUSED(size);
    sodium_free(data); // wipes the whole block before it unmaps
}

} // namespace GuardedMemory
