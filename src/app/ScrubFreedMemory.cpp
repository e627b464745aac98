// Freed heap memory is overwritten before the allocator takes it back. Qt's strings and widgets copy what
// they show and take (a cell's text, a password box's contents, an editor's undo steps) into buffers the
// program never sees, and a plain free leaves those bytes in the heap until something else happens to reuse
// them. Compiled into the program itself, where its definitions take the place of the C library's.
//
// With the GNU C library the allocator stays the library's own: these two reach it through its exported
// entry points __libc_malloc, __libc_realloc and __libc_free, and read a block's size with
// malloc_usable_size; explicit_bzero is the wipe no compiler drops. Replacing free and realloc alone is
// enough because only those give a block back: every function that hands one out (malloc, calloc,
// memalign, posix_memalign, aligned_alloc, valloc, pvalloc) makes a block of the library's own allocator,
// which this free wipes and releases; the library's own code (reallocarray, getline, the streams) and the C++
// runtime's delete call free and realloc through the symbols a program may replace, so they come here too.

#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)

// The sanitizer's allocator stands in for the C library's, and fills freed blocks itself when told to.
extern "C" const char* __asan_default_options() {
    return "max_free_fill_size=2147483647:free_fill_byte=0";
}

#elif defined(__GLIBC__)

#include <malloc.h>

extern "C" {

void* __libc_malloc(std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);

void free(void* block) noexcept {
    if (block)
        explicit_bzero(block, malloc_usable_size(block));
    __libc_free(block);
}

namespace {

// A large block is a mapping of its own (the allocator's chunk header says so in its second-lowest bit). The
// C library grows such a block by moving its pages (mremap): nothing is copied, and no page of the old
// contents is left behind in the process. When that fails it copies and unmaps the old pages, which leaves
// nothing readable either. Smaller blocks lie in the heap, where a moved block would be freed unwiped.
bool isOwnMapping(void* block) {
    constexpr std::size_t mapped = 0x2;
    return (static_cast<const std::size_t*>(block)[-1] & mapped) != 0;
}

} // namespace

// The C library's realloc would release a moved heap block without passing through free; a mapped block it
// may grow itself, and without that, every growth of a large buffer is a full copy.
void* realloc(void* block, std::size_t size) noexcept {
    if (!block)
        return __libc_malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const std::size_t usable = malloc_usable_size(block);
    if (size <= usable)
        return block;
    if (isOwnMapping(block))
        return __libc_realloc(block, size);
    void* moved = __libc_malloc(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, usable);
    free(block);
    return moved;
}

} // extern "C"

#endif
