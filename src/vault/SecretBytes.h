#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstddef>

// Bytes of a key or a plain password, in guarded memory (GuardedMemory, its end against a guard page) and wiped
// when released.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    explicit SecretBytes(QByteArrayView bytes);
    SecretBytes(const SecretBytes& other);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes other) noexcept;
    ~SecretBytes();

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QByteArrayView view() const { return QByteArrayView(reinterpret_cast<const char*>(m_data), qsizetype(m_size)); }

    // A new secret holding this one followed by more.
    SecretBytes concatenated(QByteArrayView more) const;
    friend bool operator==(const SecretBytes& a, const SecretBytes& b);

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

// Overwrites the bytes of a QByteArray that held a secret, before it is released.
void wipe(QByteArray& bytes);
// The same for every text of a list, which ends empty. A list shared with another is only let go: its last
// holder wipes the texts.
void wipe(QList<QByteArray>& texts);
