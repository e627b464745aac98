#pragma once

#include <QByteArrayView>
#include <QtEndian>

#include <cstddef>
#include <cstring>

// Little-endian fields of the store's header and body: a reader whose overrun marks the input bad instead of
// reading past it, and writers that return where the next field goes.
namespace StoreCodec {

class FieldReader {
public:
    FieldReader(const char* data, qsizetype size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    qsizetype pos() const { return m_pos; }
    template <typename T> T take() {
        if (!m_ok || m_size - m_pos < qsizetype(sizeof(T))) {
            m_ok = false;
            return T{};
        }
        const T value = qFromLittleEndian<T>(m_data + m_pos);
        m_pos += qsizetype(sizeof(T));
        return value;
    }
    QByteArrayView bytes(qsizetype n) {
        if (!m_ok || m_size - m_pos < n) {
            m_ok = false;
            return {};
        }
        const QByteArrayView view(m_data + m_pos, n);
        m_pos += n;
        return view;
    }
    template <std::size_t N> void copyTo(unsigned char (&out)[N]) {
        const QByteArrayView in = bytes(qsizetype(N));
        if (m_ok)
            std::memcpy(out, in.data(), N);
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

template <typename T> char* put(char* out, T value) {
    qToLittleEndian<T>(value, out);
    return out + sizeof(T);
}

inline char* putBytes(char* out, const void* bytes, std::size_t n) {
    std::memcpy(out, bytes, n);
    return out + n;
}

} // namespace StoreCodec
