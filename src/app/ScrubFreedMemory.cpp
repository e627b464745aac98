// Freed heap memory is overwritten before the allocator takes it back. Qt's strings and widgets copy what
// they show and take (a cell's text, a password box's contents, an editor's undo steps) into buffers the
// program never sees, and a plain free leaves those bytes in the heap until something else happens to reuse
// them. Compiled into the program itself, where its definitions take the place of the C library's.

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
void __libc_free(void* block);

void free(void* block) noexcept {
    if (block)
        explicit_bzero(block, malloc_usable_size(block));
    __libc_free(block);
}

// The C library's realloc would release a moved block without passing through free.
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
    void* moved = __libc_malloc(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, usable);
    free(block);
    return moved;
}

} // extern "C"

#endif
