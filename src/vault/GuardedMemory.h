#pragma once

#include <cstddef>

// The memory every secret lives in: a block between guard pages, locked in RAM where the system allows, kept
// out of core dumps, and wiped when it is given back.
namespace GuardedMemory {

enum class Pages {
    // A small secret (a key, a password), from libsodium's allocator: its end against the guard page after it,
    // so an overrun faults at its first byte, and a canary before it that the library checks when it goes.
    Small,
    // A block of a whole store: on huge pages where the system gives them, and not filled before use.
    Huge,
    // The same, for a block that several threads fill at once (the key derivation's lanes): its pages fault in
    // as they are first written, locked as they come, so that their cost is spread over the writers and paid
    // beside their work instead of before it.
    HugeAsWritten,
};

// A block of size bytes (at least 1). Throws std::bad_alloc when the memory cannot be had.
void* allocate(std::size_t size, Pages pages);
// Wipes size bytes at data, inside a block from allocate with the same pages, and gives the whole pages among
// them back to the system (unlocked; they read as zeros if touched again), where the pages allow it. Pages
// given back are better not wiped again: a wipe would only fault them in anew.
void giveBack(void* data, std::size_t size, Pages pages);
// Wipes a block of size bytes from allocate with the same pages and gives it back: of a store's block the
// first used bytes (the rest never written, or wiped already), of a small one all of it.
void release(void* data, std::size_t used, std::size_t size, Pages pages);

} // namespace GuardedMemory
