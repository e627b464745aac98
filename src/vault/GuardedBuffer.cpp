/*
 * Grows one block by moving it: append and extend ask reserve for room, which copies the used
 * bytes to a new block, then wipes and frees the old one. Pointers into the buffer are therefore
 * stale after growth, while offsets such as those append returns stay good. A release wipes only
 * the first m_size bytes, so truncate wipes what it drops itself.
 */
#include "vault/GuardedBuffer.h"

#include "vault/GuardedMemory.h"

#include <QtGlobal>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace {

char* allocate(qsizetype size, GuardedMemory::Pages pages) {
    return static_cast<char*>(GuardedMemory::allocate(std::size_t(size), pages));
}

// Wipes the used bytes (the rest was never written, or wiped when it was let go) and gives the block back.
void release(char* data, qsizetype size, qsizetype capacity) {
    // The kind must match the allocation: on Linux this path unmaps, whereas a Small block comes
    // from sodium_malloc, so reserve never asks for one.
    GuardedMemory::release(data, std::size_t(size), std::size_t(capacity), GuardedMemory::Pages::Huge);
}

} // namespace

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

// The old block ends up in the temporary and is wiped when that is destroyed; a self-move keeps
// the contents.
GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept {
    GuardedBuffer moved(std::move(other));
    swap(moved);
    return *this;
}

GuardedBuffer::~GuardedBuffer() {
    clear();
}

// The new block is allocated before anything changes, so a throw leaves the buffer as it was.
void GuardedBuffer::reserve(qsizetype capacity, GuardedMemory::Pages pages) {
    if (capacity <= m_capacity)
        return;
    // Both kinds of large block are released alike.
    char* grown = allocate(capacity, pages == GuardedMemory::Pages::Small ? GuardedMemory::Pages::Huge : pages);
    if (m_size > 0)
        std::memcpy(grown, m_data, std::size_t(m_size));
    if (m_data)
        release(m_data, m_size, m_capacity);
    m_data = grown;
    m_capacity = capacity;
}

qsizetype GuardedBuffer::append(QByteArrayView bytes) {
    const qsizetype at = m_size;
    if (bytes.isEmpty())
        return at;
    if (m_size + bytes.size() > m_capacity) {
        // Bytes of this buffer itself move with it.
        const bool own = m_data && !std::less<>()(bytes.data(), m_data) && std::less<>()(bytes.data(), m_data + m_size);
        const qsizetype from = own ? bytes.data() - m_data : 0;
        // With 65536 bytes full, appending 100000 reserves 165536, since doubling gives only
        // 131072; a first small append gets 65536.
        reserve(std::max({m_capacity * 2, m_size + bytes.size(), qsizetype(64 * 1024)}));
        if (own)
            bytes = QByteArrayView(m_data + from, bytes.size());
    }
    std::memmove(m_data + at, bytes.data(), std::size_t(bytes.size()));
    m_size += bytes.size();
    return at;
}

// The new bytes count towards m_size at once but are not initialised here.
char* GuardedBuffer::extend(qsizetype size) {
    if (m_size + size > m_capacity)
        reserve(std::max({m_capacity * 2, m_size + size, qsizetype(64 * 1024)}));
    char* at = m_data + m_size;
    m_size += size;
    return at;
}

void GuardedBuffer::truncate(qsizetype size) {
    if (size < 0 || size >= m_size)
        return;
    sodium_memzero(m_data + size, std::size_t(m_size - size));
    m_size = size;
}

void GuardedBuffer::giveBack(qsizetype from, qsizetype to) {
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, m_size);
    if (to > from)
        GuardedMemory::giveBack(m_data + from, std::size_t(to - from), GuardedMemory::Pages::Huge);
}

void GuardedBuffer::clear() {
    if (m_data)
        release(m_data, m_size, m_capacity);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void GuardedBuffer::clearSealed() {
    // A used size of zero leaves the release in clear nothing to wipe.
    m_size = 0;
    clear();
}

void GuardedBuffer::swap(GuardedBuffer& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}
