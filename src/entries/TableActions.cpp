#include "entries/TableActions.h"

#include "entries/EntryTable.h"
#include "text/Codepage.h"
#include "vault/OnCores.h"
#include "vault/SecretBytes.h"
#include "vault/Sodium.h"

#include <QRegularExpression>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace TableActions {

void deleteSelectedRows(EntryTable& table) {
    table.deleteSelectedRows();
    table.refreshTable();
}

void setPassword(EntryTable& table, int row, QByteArrayView password) {
    table.setCellText(row, EntryTable::PasswordColumn, password);
}

int singleSelectedRow(const EntryTable& table) {
    if (table.selectedCount() != 1)
        return 0;
    const std::vector<bool>& flags = table.selectedFlags();
    return int(std::find(flags.begin(), flags.end(), true) - flags.begin()) + 1;
}

QByteArray fingerprint(const EntryTable& table) {
    static const SecretBytes key = [] {
        SecretBytes k(crypto_generichash_KEYBYTES);
        if (sodiumReady())
            randombytes_buf(k.data(), k.size());
        return k;
    }();
    // The rows in stretches of a fixed size, each digested on its own (a large table on several cores), then
    // the stretches' digests together with the row count: the sum depends on the rows alone.
    constexpr int kStretchRows = 4096;
    const int rows = table.rowCount();
    const int stretches = (rows + kStretchRows - 1) / kStretchRows;
    std::vector<unsigned char> sums(std::size_t(stretches) * crypto_generichash_BYTES);
    const auto digestStretch = [&table, rows](int stretch, unsigned char* out) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, key.data(), key.size(), crypto_generichash_BYTES);
        // Every text with its length before it, so that moving bytes between neighbouring cells changes the
        // sum. Gathered in guarded memory first: many small updates cost far more than the hashing.
        constexpr std::size_t kGathered = 1 << 16;
        SecretBytes gathered(kGathered);
        std::size_t used = 0;
        const auto put = [&](const void* bytes, std::size_t size) {
            if (used + size > kGathered) {
                crypto_generichash_update(&state, gathered.data(), used);
                used = 0;
            }
            if (size > kGathered) {
                crypto_generichash_update(&state, static_cast<const unsigned char*>(bytes), size);
                return;
            }
            if (size)
                std::memcpy(gathered.data() + used, bytes, size);
            used += size;
        };
        std::array<QByteArrayView, EntryTable::StoredCells> cells;
        const int end = std::min(rows, (stretch + 1) * kStretchRows);
        for (int row = stretch * kStretchRows + 1; row <= end; ++row) {
            // Shown fields, notes and identity: the order the row holds them in.
            table.storedRowCells(row, cells);
            for (const QByteArrayView cell : cells) {
                const quint64 length = quint64(cell.size());
                put(&length, sizeof length);
                put(cell.data(), std::size_t(cell.size()));
            }
        }
        crypto_generichash_update(&state, gathered.data(), used);
        crypto_generichash_final(&state, out, crypto_generichash_BYTES);
        sodium_memzero(&state, sizeof state);
    };
    onCores(stretches, [&](qsizetype stretch) {
        digestStretch(int(stretch), sums.data() + std::size_t(stretch) * crypto_generichash_BYTES);
    });
    crypto_generichash_state state;
    crypto_generichash_init(&state, key.data(), key.size(), crypto_generichash_BYTES);
    const quint64 count = quint64(rows);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&count), sizeof count);
    crypto_generichash_update(&state, sums.data(), sums.size());
    QByteArray sum(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(sum.data()), std::size_t(sum.size()));
    sodium_memzero(&state, sizeof state);
    return sum;
}

int newRow(EntryTable& table) {
    const int row = table.appendRow();
    table.refreshTable();
    return row;
}

QUrl webAddressOf(QByteArrayView text) {
    const QString written = Codepage::toUnicode(text).trimmed();
    if (written.isEmpty())
        return {};
    // No whitespace, backslash or control character: those belong to paths and command lines, never to an
    // address typed as one.
    static const QRegularExpression forbidden(u"[\\s\\\\\\x00-\\x1f\\x7f]"_s);
    if (written.contains(forbidden))
        return {};

    static const QRegularExpression withScheme(u"^([A-Za-z][A-Za-z0-9+.-]*)://"_s);
    QString candidate;
    const QRegularExpressionMatch scheme = withScheme.match(written);
    if (scheme.hasMatch()) {
        const QString name = scheme.captured(1).toLower();
        if (name != u"http"_s && name != u"https"_s)
            return {};
        candidate = written;
    } else {
        // A bare address is a host name, optionally with a port, then an optional path. A colon followed by
        // anything but a port is another scheme ("mailto:", "javascript:", "C:").
        static const QRegularExpression bare(u"^[^/?#:@]+(:[0-9]{1,5})?([/?#].*)?$"_s);
        if (!bare.match(written).hasMatch())
            return {};
        candidate = u"http://"_s + written;
    }

    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return {};
    // A bare word (no dot) is more likely a program name than a host.
    if (!scheme.hasMatch() && !url.host().contains(u'.'))
        return {};
    return url;
}

bool isCopyable(QByteArrayView text) {
    return !text.isEmpty() && !text.contains(' ');
}

} // namespace TableActions
