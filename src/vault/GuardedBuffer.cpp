#include "vault/GuardedBuffer.h"

#include <QtGlobal>

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(Q_OS_LINUX)
// Mapped here rather than by sodium_malloc, for a block of a whole store: on huge pages where the system gives
// them (a million entries then fault in 70 pages, not 35,000) and without sodium_malloc's fill of every byte
// before use. As there: a guard page on each side, locked where the system allows, kept out of core dumps.
std::size_t pageSize() {
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t mappedBytes(qsizetype size) {
    const std::size_t page = pageSize();
    return (std::size_t(size) + page - 1) / page * page + 2 * page;
}

char* allocate(qsizetype size) {
    const std::size_t length = mappedBytes(size);
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    char* const data = static_cast<char*>(base) + pageSize();
    const std::size_t usable = length - 2 * pageSize();
    mprotect(base, pageSize(), PROT_NONE);
    mprotect(data + usable, pageSize(), PROT_NONE);
    (void)madvise(data, usable, MADV_HUGEPAGE);
    (void)madvise(data, usable, MADV_DONTDUMP);
    (void)mlock(data, usable);
    return data;
}

// Wipes the used bytes (the rest was never written, or wiped when it was let go) and unmaps.
void release(char* data, qsizetype size, qsizetype capacity) {
    sodium_memzero(data, std::size_t(size));
    munmap(data - pageSize(), mappedBytes(capacity));
}
#else
char* allocate(qsizetype size) {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        std::abort(); // no guarded memory without a working library
    auto* p = static_cast<char*>(sodium_malloc(std::size_t(size)));
    if (!p)
        throw std::bad_alloc();
    return p;
}

void release(char* data, qsizetype, qsizetype) {
    sodium_free(data); // wipes before it unmaps
}
#endif

} // namespace

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept {
    GuardedBuffer moved(std::move(other));
    swap(moved);
    return *this;
}

GuardedBuffer::~GuardedBuffer() {
    clear();
}

void GuardedBuffer::reserve(qsizetype capacity) {
    if (capacity <= m_capacity)
        return;
    char* grown = allocate(capacity);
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
        reserve(std::max({m_capacity * 2, m_size + bytes.size(), qsizetype(64 * 1024)}));
        if (own)
            bytes = QByteArrayView(m_data + from, bytes.size());
    }
    std::memmove(m_data + at, bytes.data(), std::size_t(bytes.size()));
    m_size += bytes.size();
    return at;
}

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

void GuardedBuffer::clear() {
    if (m_data)
        release(m_data, m_size, m_capacity);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void GuardedBuffer::clearSealed() {
    m_size = 0;
    clear();
}

void GuardedBuffer::swap(GuardedBuffer& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}
