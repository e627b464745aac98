#include "vault/DiskState.h"

#include "vault/OnCores.h"
#include "vault/PlainFile.h"
#include "vault/Sodium.h"

#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace {

constexpr qsizetype kDigestBytes = crypto_generichash_BYTES_MAX;
// The content in pieces of this size, each digested on its own (a large file's on several cores), then the
// pieces' digests together with the size: the sum depends on the bytes alone.
constexpr qsizetype kPieceBytes = qsizetype(1) << 20;

void digestPiece(const char* bytes, qsizetype size, unsigned char* out) {
    crypto_generichash(out, kDigestBytes, reinterpret_cast<const unsigned char*>(bytes), std::size_t(size), nullptr, 0);
}

QByteArray digestOfPieces(quint64 size, const std::vector<unsigned char>& pieces) {
    crypto_generichash_state hash;
    crypto_generichash_init(&hash, nullptr, 0, kDigestBytes);
    crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(&size), sizeof size);
    crypto_generichash_update(&hash, pieces.data(), pieces.size());
    QByteArray digest(kDigestBytes, Qt::Uninitialized);
    crypto_generichash_final(&hash, reinterpret_cast<unsigned char*>(digest.data()), kDigestBytes);
    return digest;
}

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
    if (!sodiumReady())
        return state;
    // Read a piece at a time: a store may be large, and a digest needs no whole copy in memory.
    QByteArray piece(kPieceBytes, Qt::Uninitialized);
    std::vector<unsigned char> pieces;
    quint64 size = 0;
    for (;;) {
        qint64 got = 0;
        while (got < kPieceBytes) {
            const qint64 more = file.read(piece.data() + got, kPieceBytes - got);
            if (more < 0)
                return state;
            if (more == 0)
                break;
            got += more;
        }
        if (got == 0)
            break;
        pieces.resize(pieces.size() + std::size_t(kDigestBytes));
        digestPiece(piece.constData(), got, pieces.data() + pieces.size() - std::size_t(kDigestBytes));
        size += quint64(got);
        if (got < kPieceBytes)
            break;
    }
    state.m_digest = digestOfPieces(size, pieces);
    state.m_kind = Kind::Present;
    return state;
}

DiskState DiskState::ofBytes(QByteArrayView bytes) {
    DiskState state;
    state.m_kind = Kind::Unreadable;
    if (!sodiumReady())
        return state;
    const qsizetype count = (bytes.size() + kPieceBytes - 1) / kPieceBytes;
    std::vector<unsigned char> pieces(std::size_t(count * kDigestBytes));
    onCores(count, [&](qsizetype p) {
        digestPiece(bytes.data() + p * kPieceBytes, std::min(kPieceBytes, bytes.size() - p * kPieceBytes),
                    pieces.data() + p * kDigestBytes);
    });
    state.m_digest = digestOfPieces(quint64(bytes.size()), pieces);
    state.m_kind = Kind::Present;
    return state;
}
