#pragma once

#include "vault/GuardedMemory.h"

#include <QByteArrayView>

#include <cstddef>

// One growable block of secret bytes in guarded memory (between guard pages, locked in RAM where the system
// allows, kept out of core dumps), wiped whenever its memory is given back (growth, clear, destruction); on
// Linux on huge pages where it can. Every guarded allocation costs guard pages of its own, so many texts share
// one block instead of one each.
class GuardedBuffer {
public:
    GuardedBuffer() = default;
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    GuardedBuffer(GuardedBuffer&& other) noexcept;
    GuardedBuffer& operator=(GuardedBuffer&& other) noexcept;
    ~GuardedBuffer();

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    qsizetype size() const { return m_size; }
    qsizetype capacity() const { return m_capacity; }

    // Room for at least capacity bytes without a further move; the contents stay. Throws std::bad_alloc when
    // the memory cannot be had. With HugeAsWritten the new room faults in as it is first written (by several
    // threads at once, say) instead of at once where it can be locked.
    void reserve(qsizetype capacity, GuardedMemory::Pages pages = GuardedMemory::Pages::Huge);
    // Adds bytes at the end, doubling the room when it runs out; returns where they start. The bytes may come
    // from this buffer.
    qsizetype append(QByteArrayView bytes);
    // Adds size bytes at the end for the caller to fill, growing as append does; returns where they start.
    char* extend(qsizetype size);
    // Wipes the bytes from size on and forgets them; the room stays.
    void truncate(qsizetype size);
    // Wipes the bytes [from, to) and gives the whole pages among them back to the system; the size stays.
    // Several threads may do so at once for ranges apart. A buffer wiped all over this way is let go with
    // clearSealed, since another wipe would only fault its pages in anew.
    void giveBack(qsizetype from, qsizetype to);
    // Wipes everything and gives the memory back.
    void clear();
    // Lets the block go without the wipe, for one that holds nothing secret any more (a body sealed in place).
    void clearSealed();
    void swap(GuardedBuffer& other) noexcept;

private:
    char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};
