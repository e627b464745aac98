// Any bytes as a store file, opened with the password the program would use. The first byte says how the
// rest reaches the reader:
//   even: the file itself, as an attacker or a damaged disk leaves it;
//   odd:  the plain body of a store, sealed here under the known password in the file's own layout, so that
//         the body reader behind the seal is reached as well (random bytes never pass the seal).
// A store that opens must give back only texts within their field widths, and must come back the same after
// a change is written and the file opened again.

#include "FuzzSupport.h"

#include "platform/Codepage.h"
#include "platform/RecordStore.h"
#include "platform/SecretBytes.h"

#include <QtEndian>

#include <sodium.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr char Password[] = "known-store-password";
constexpr qsizetype HeaderBytes = 64;
constexpr qsizetype CostOffset = 12; // after magic, version and algorithm

QString storePath() {
    return scratchFolder().filePath(QStringLiteral("fuzz.edb"));
}

// A file names its own key-derivation cost, bounded by the reader to about a second. That bound is checked
// by the store's tests; here every file is kept at the cheapest cost so the search spends its time on the
// rest of the reader.
void cheapenCost(QByteArray& file) {
    static const QByteArray magic("VLKSTOR\x1a", 8);
    if (file.size() < HeaderBytes || !file.startsWith(magic))
        return;
    const KdfCost cheap = KdfCost::minimal();
    char* cost = file.data() + CostOffset;
    if (qFromLittleEndian<quint32>(cost) > cheap.opsLimit)
        qToLittleEndian<quint32>(quint32(cheap.opsLimit), cost);
    if (qFromLittleEndian<quint64>(cost + 4) > 64 * 1024)
        qToLittleEndian<quint64>(quint64(cheap.memLimitBytes), cost + 4);
}

// The header and key of every sealed input: fixed salt and nonce, so the key is derived once.
struct Sealer {
    QByteArray header;
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];

    Sealer() {
        const KdfCost cost = KdfCost::minimal();
        header = QByteArray(HeaderBytes, '\0');
        char* out = header.data();
        std::memcpy(out, "VLKSTOR\x1a", 8);
        qToLittleEndian<quint16>(1, out + 8);  // format version
        qToLittleEndian<quint16>(2, out + 10); // Argon2id 1.3
        qToLittleEndian<quint32>(quint32(cost.opsLimit), out + 12);
        qToLittleEndian<quint64>(quint64(cost.memLimitBytes), out + 16);
        std::memset(out + 24, 0x5a, 16); // salt; the nonce after it stays zero
        const auto* salt = reinterpret_cast<const unsigned char*>(out + 24);
        if (crypto_pwhash(key, sizeof key, Password, std::strlen(Password), salt, cost.opsLimit,
                          std::size_t(cost.memLimitBytes), crypto_pwhash_ALG_ARGON2ID13) != 0)
            std::abort();
    }

    QByteArray seal(QByteArrayView body) const {
        QByteArray file = header;
        file.resize(HeaderBytes + body.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
        const auto* nonce = reinterpret_cast<const unsigned char*>(header.constData() + 40);
        unsigned long long sealed = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            reinterpret_cast<unsigned char*>(file.data() + HeaderBytes), &sealed,
            reinterpret_cast<const unsigned char*>(body.data()), std::size_t(body.size()),
            reinterpret_cast<const unsigned char*>(header.constData()), std::size_t(HeaderBytes), nullptr, nonce, key);
        return file;
    }
};

QList<QList<QByteArray>> allRecords(const RecordStore& store) {
    QList<QList<QByteArray>> records;
    for (int r = 1; r <= store.recordCount(); ++r)
        records.append(store.record(r));
    return records;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (sodium_init() < 0)
        std::abort();
    useScratchRunDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const Sealer sealer;
    const QByteArrayView rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QByteArray file = (data[0] & 1) ? sealer.seal(rest) : rest.toByteArray();
    cheapenCost(file);
    writeWhole(storePath(), file);

    const SecretBytes password{QByteArrayView(Password)};
    RecordStore store;
    if (!store.openStore(storePath(), password)) {
        FUZZ_CHECK(store.lastError() == StoreError::WrongPasswordOrDamaged);
        // A refused open leaves no store current.
        FUZZ_CHECK(store.recordCount() == 0 && !store.appendBlankRecord() && !store.skip());
        return 0;
    }

    const QList<FieldDefinition> fields = store.fields();
    FUZZ_CHECK(!fields.isEmpty());
    const QList<QList<QByteArray>> before = allRecords(store);
    for (const QList<QByteArray>& record : before) {
        FUZZ_CHECK(record.size() == fields.size());
        for (qsizetype f = 0; f < fields.size(); ++f)
            FUZZ_CHECK(record[f].size() <= fields[f].width);
    }
    // The walk by current record and by field name sees what the whole-record reader sees.
    for (const QList<QByteArray>& record : before) {
        for (qsizetype f = 0; f < fields.size(); ++f) {
            FUZZ_CHECK(store.readField(int(f + 1)) == record[f]);
            FUZZ_CHECK(store.readField(fields[f].name) == record[f]);
        }
        FUZZ_CHECK(store.skip());
    }
    FUZZ_CHECK(!store.skip());

    // A change written back and read again: the old records as they were, and a new one cut to the widths at
    // whole characters.
    QList<QByteArray> added;
    for (qsizetype f = 0; f < fields.size(); ++f)
        added.append(rest.isEmpty() ? QByteArray() : rest.sliced(f % rest.size()).toByteArray());
    FUZZ_CHECK(store.appendRecord(added));
    for (qsizetype f = 0; f < fields.size(); ++f)
        added[f] = Codepage::cutToWidth(added[f], fields[f].width);
    FUZZ_CHECK(store.closeStore(storePath()));

    RecordStore again;
    FUZZ_CHECK(again.openStore(storePath(), password));
    const QList<QList<QByteArray>> after = allRecords(again);
    FUZZ_CHECK(after.size() == before.size() + 1);
    FUZZ_CHECK(after.first(before.size()) == before);
    FUZZ_CHECK(after.last() == added);
    const QList<FieldDefinition> fieldsAfter = again.fields();
    FUZZ_CHECK(fieldsAfter.size() == fields.size());
    for (qsizetype f = 0; f < fields.size(); ++f)
        FUZZ_CHECK(fieldsAfter[f].name == fields[f].name && fieldsAfter[f].type == fields[f].type &&
                   fieldsAfter[f].width == fields[f].width);
    // Deleting and purging leaves an empty store that still opens.
    FUZZ_CHECK(again.deleteAllRecords() && again.purgeDeleted() && again.recordCount() == 0);
    FUZZ_CHECK(again.closeStore());
    RecordStore emptied;
    FUZZ_CHECK(emptied.openStore(storePath(), password) && emptied.recordCount() == 0);
    emptied.closeStore();
    return 0;
}
