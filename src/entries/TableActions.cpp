#include "entries/TableActions.h"

#include "entries/EntryTable.h"
#include "text/Codepage.h"
#include "vault/SecretBytes.h"

#include <QRegularExpression>

#include <sodium.h>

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
        if (sodium_init() >= 0)
            randombytes_buf(k.data(), k.size());
        return k;
    }();
    crypto_generichash_state state;
    crypto_generichash_init(&state, key.data(), key.size(), crypto_generichash_BYTES);
    // Every text with its length before it, so that moving bytes between neighbouring cells changes the sum.
    const auto add = [&state](QByteArrayView text) {
        const quint64 length = quint64(text.size());
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&length), sizeof length);
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(text.data()),
                                  std::size_t(text.size()));
    };
    for (int row = 1; row <= table.rowCount(); ++row) {
        for (int column = 2; column <= EntryTable::AddressColumn; ++column)
            add(table.storedText(row, column));
        add(table.notes(row));
        add(table.rowId(row));
    }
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
