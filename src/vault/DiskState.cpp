#include "vault/DiskState.h"

#include "vault/PlainFile.h"

#include <QFile>
#include <QFileInfo>

#include <sodium.h>

namespace {

constexpr qsizetype kDigestBytes = crypto_generichash_BYTES_MAX;

} // namespace

DiskState DiskState::of(const QString& path) {
    DiskState state;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return state;
    state.m_kind = Kind::Unreadable;
    // A link is not followed: what lies outside the folder is not read.
    QFile file;
    if (!PlainFile::openForReading(path, file))
        return state;
    // Read in pieces: a store may be large, and a digest needs no whole copy in memory.
    crypto_generichash_state hash;
    if (sodium_init() < 0 || crypto_generichash_init(&hash, nullptr, 0, kDigestBytes) != 0)
        return state;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0)
            return state;
        if (got == 0)
            break;
        crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  static_cast<unsigned long long>(got));
    }
    state.m_digest = QByteArray(kDigestBytes, Qt::Uninitialized);
    crypto_generichash_final(&hash, reinterpret_cast<unsigned char*>(state.m_digest.data()), kDigestBytes);
    state.m_kind = Kind::Present;
    return state;
}

DiskState DiskState::ofBytes(const QByteArray& bytes) {
    DiskState state;
    state.m_kind = Kind::Unreadable;
    if (sodium_init() < 0)
        return state;
    state.m_digest = QByteArray(kDigestBytes, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(state.m_digest.data()), kDigestBytes,
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()), nullptr, 0);
    state.m_kind = Kind::Present;
    return state;
}
