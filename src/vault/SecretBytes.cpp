#include "vault/SecretBytes.h"

#include "vault/GuardedMemory.h"

#include <sodium.h>

#include <cstring>
#include <utility>

namespace {

unsigned char* allocate(std::size_t size) {
    if (size == 0)
        return nullptr;
    return static_cast<unsigned char*>(GuardedMemory::allocate(size, GuardedMemory::Pages::Small));
}

void release(unsigned char* data, std::size_t size) {
    GuardedMemory::release(data, size, size, GuardedMemory::Pages::Small);
}

} // namespace

SecretBytes::SecretBytes(std::size_t size) : m_data(allocate(size)), m_size(size) {
    if (m_data)
        sodium_memzero(m_data, m_size);
}

SecretBytes::SecretBytes(QByteArrayView bytes) : m_data(allocate(std::size_t(bytes.size()))), m_size(bytes.size()) {
    if (m_data)
        std::memcpy(m_data, bytes.data(), m_size);
}

SecretBytes::SecretBytes(const SecretBytes& other) : m_data(allocate(other.m_size)), m_size(other.m_size) {
    if (m_data)
        std::memcpy(m_data, other.m_data, m_size);
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    return *this;
}

SecretBytes::~SecretBytes() {
    release(m_data, m_size);
}

SecretBytes SecretBytes::concatenated(QByteArrayView more) const {
    SecretBytes result(m_size + std::size_t(more.size()));
    if (m_size)
        std::memcpy(result.m_data, m_data, m_size);
    if (!more.isEmpty())
        std::memcpy(result.m_data + m_size, more.data(), std::size_t(more.size()));
    return result;
}

bool operator==(const SecretBytes& a, const SecretBytes& b) {
    if (a.m_size != b.m_size)
        return false;
    return a.m_size == 0 || sodium_memcmp(a.m_data, b.m_data, a.m_size) == 0;
}

void wipe(QList<QByteArray>& texts) {
    if (texts.isDetached())
        for (QByteArray& text : texts)
            wipe(text);
    texts.clear();
}

void wipe(QByteArray& bytes) {
    // A shared or borrowed buffer cannot be wiped without touching the other holders; writing through data()
    // would only wipe a fresh copy. Such a buffer is merely let go.
    // capacity() counts the whole allocation, which may begin before data() (after a prepend, or text taken
    // off the front): the wipe starts where the allocation does, and also covers what was taken off.
    if (bytes.isDetached() && bytes.capacity() > 0) {
        const QByteArray::DataPointer& d = bytes.data_ptr();
        sodium_memzero(bytes.data() - d.freeSpaceAtBegin(), std::size_t(d.constAllocatedCapacity()));
    }
    bytes.clear();
}
