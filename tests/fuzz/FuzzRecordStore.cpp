// Any bytes as a store file, through the store codec alone (header, key check, seal, body), opened with a
// known password. The first byte says how the rest reaches the reader:
//   even: the file itself, as an attacker or a damaged disk leaves it;
//   odd:  the plain body of a store, sealed here under the known key in the file's own layout, so that the
//         body reader behind the seal is reached as well (random bytes never pass the seal).
// A body that opens must give back only texts within their field widths, and must come back the same (its
// deleted marks too) after a record is added and it is sealed and opened again.

#include "FuzzCheck.h"
#include "text/Codepage.h"
#include "vault/SecretBytes.h"
#include "vault/Sodium.h"
#include "vault/StoreSeal.h"

#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace StoreCodec;

namespace {

constexpr char Password[] = "known-store-password";

// The key of every input, derived once: a file names its own cost and salt, but deriving at each input
// would leave no time for the rest of the reader (the cost bound itself is tested by the store's tests).
struct Keyed {
    Header header;
    SecretBytes key;

    Keyed() {
        header.cost = KdfCost::minimal();
        std::memset(header.salt, 0x5a, sizeof header.salt);
        if (!deriveKey(SecretBytes(QByteArrayView(Password)), header, key))
            std::abort();
    }

    // The body bytes sealed as a writer would seal them.
    QByteArray seal(QByteArrayView body) const {
        Header h = header;
        randombytes_buf(h.nonce, sizeof h.nonce);
        h.sealedBytes = quint64(body.size() + kTagBytes);
        computeKeyCheck(key, h.keyCheck);
        QByteArray file = encodeHeader(h);
        file.resize(kHeaderBytes + body.size() + kTagBytes);
        unsigned long long sealed = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(file.data() + kHeaderBytes),
                                                   &sealed, reinterpret_cast<const unsigned char*>(body.data()),
                                                   std::size_t(body.size()),
                                                   reinterpret_cast<const unsigned char*>(file.constData()),
                                                   std::size_t(kHeaderBytes), nullptr, h.nonce, key.data());
        return file;
    }
};

// The file opened under the known key; the header must decode and its key check must match.
StoreStatus openFile(const Keyed& keyed, QByteArrayView file, Body& body) {
    const auto header = decodeHeader(file);
    if (!header)
        return StoreStatus(StoreError::WrongPasswordOrDamaged);
    FUZZ_CHECK(header->cost.acceptable());
    auto copy = std::make_unique_for_overwrite<char[]>(std::size_t(std::max<qsizetype>(file.size(), 1)));
    if (!file.isEmpty())
        std::memcpy(copy.get(), file.data(), std::size_t(file.size()));
    return open(std::move(copy), file.size(), *header, keyed.key, body);
}

QByteArrayView viewOf(const GuardedBuffer& file) {
    return QByteArrayView(file.data(), file.size());
}

QList<QByteArray> recordOf(const Body& body, qsizetype r) {
    QList<QByteArray> values;
    for (qsizetype f = 0; f < body.fieldCount(); ++f)
        values.append(body.text(body.cell(r, f)).toByteArray());
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!sodiumReady())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const Keyed keyed;
    const QByteArrayView rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QByteArray file = (data[0] & 1) ? keyed.seal(rest) : rest.toByteArray();

    Body body;
    const StoreStatus opened = openFile(keyed, file, body);
    if (!opened) {
        FUZZ_CHECK(opened.error() == StoreError::WrongPasswordOrDamaged);
        return 0;
    }
    FUZZ_CHECK(validDefinitions(body.fields));
    QList<QList<QByteArray>> before;
    for (qsizetype r = 0; r < body.recordCount(); ++r) {
        before.append(recordOf(body, r));
        for (qsizetype f = 0; f < body.fieldCount(); ++f)
            FUZZ_CHECK(before.last()[f].size() <= body.fields[f].width);
    }

    // A record added, sealed and opened again: the old records as they were, the new one cut to the widths
    // at whole characters.
    QList<QByteArray> added;
    for (qsizetype f = 0; f < body.fieldCount(); ++f)
        added.append(rest.isEmpty() ? QByteArray() : rest.sliced(f % rest.size()).toByteArray());
    FUZZ_CHECK(body.appendRecord(added));
    for (qsizetype f = 0; f < body.fieldCount(); ++f)
        added[f] = Codepage::cutToWidth(added[f], body.fields[f].width);
    GuardedBuffer resealed;
    FUZZ_CHECK(seal(body, keyed.header, keyed.key, resealed));

    Body again;
    FUZZ_CHECK(openFile(keyed, viewOf(resealed), again));
    FUZZ_CHECK(again.recordCount() == before.size() + 1);
    for (qsizetype r = 0; r < before.size(); ++r)
        FUZZ_CHECK(recordOf(again, r) == before[r] && again.flags[std::size_t(r)] == body.flags[std::size_t(r)]);
    FUZZ_CHECK(recordOf(again, before.size()) == added);
    FUZZ_CHECK(again.fieldCount() == body.fieldCount());
    for (qsizetype f = 0; f < body.fieldCount(); ++f)
        FUZZ_CHECK(again.fields[f].name == body.fields[f].name && again.fields[f].type == body.fields[f].type &&
                   again.fields[f].width == body.fields[f].width);

    // Every record marked deleted and purged: an empty body that still seals and opens.
    for (quint8& flag : again.flags)
        flag |= kDeletedFlag;
    again.purgeDeleted();
    FUZZ_CHECK(again.recordCount() == 0 && again.liveBytes == 0);
    GuardedBuffer emptied;
    FUZZ_CHECK(seal(again, keyed.header, keyed.key, emptied));
    Body empty;
    FUZZ_CHECK(openFile(keyed, viewOf(emptied), empty) && empty.recordCount() == 0);
    return 0;
}
