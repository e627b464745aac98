#include "vault/GuardedMemory.h"

#include "vault/Sodium.h"

#include <QtGlobal>

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <new>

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

void* mapHuge(std::size_t size) {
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
    (void)mlock(first, usable);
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
    if (pages == Pages::Huge)
        return mapHuge(size);
#else
    Q_UNUSED(pages);
#endif
    // The library's own allocator, with its canary in front of the block, which it checks when the block goes.
    void* p = sodium_malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void release(void* data, std::size_t used, std::size_t size, Pages pages) {
    if (!data)
        return;
#if defined(Q_OS_LINUX)
    if (pages == Pages::Huge) {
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
