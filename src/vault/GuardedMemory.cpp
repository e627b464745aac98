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

// Mapped here rather than by sodium_malloc, so that a block of a whole store can be on huge pages (a million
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

// Where the usable pages of a block start, from where its data does.
char* pagesOf(void* data, std::size_t size, Pages pages) {
    auto* at = static_cast<char*>(data);
    return pages == Pages::Small ? at - (usableBytes(size) - size) : at;
}

} // namespace

void* allocate(std::size_t size, Pages pages) {
    if (!sodiumReady())
        std::abort(); // no wipe can be trusted without a working library
    const std::size_t page = pageSize();
    const std::size_t usable = usableBytes(size);
    void* base = mmap(nullptr, usable + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    char* const first = static_cast<char*>(base) + page;
    mprotect(base, page, PROT_NONE);
    mprotect(first + usable, page, PROT_NONE);
    if (pages == Pages::Huge)
        (void)madvise(first, usable, MADV_HUGEPAGE);
    (void)madvise(first, usable, MADV_DONTDUMP);
    (void)mlock(first, usable);
    return pages == Pages::Small ? first + (usable - size) : first;
}

void release(void* data, std::size_t used, std::size_t size, Pages pages) {
    if (!data)
        return;
    sodium_memzero(data, used);
    char* const first = pagesOf(data, size, pages);
    const std::size_t usable = usableBytes(size);
    munmap(first - pageSize(), usable + 2 * pageSize());
}
#else
void* allocate(std::size_t size, Pages) {
    if (!sodiumReady())
        std::abort(); // no guarded memory without a working library
    void* p = sodium_malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void release(void* data, std::size_t, std::size_t, Pages) {
    if (data)
        sodium_free(data); // wipes before it unmaps
}
#endif

} // namespace GuardedMemory
