// Writing and reading back whole stores of eight text fields, beside the cost of only sealing and opening
// the same number of bytes, so that the store's own work shows as the difference. Stores use the cheapest
// key derivation here; one benchmark gives a single derivation at the build's cost on its own.

#include "text/Codepage.h"
#include "vault/RecordStore.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstring>

namespace {

QList<FieldDefinition> entryFields() {
    QList<FieldDefinition> fields;
    const int widths[] = {30, 20, 30, 100, 100, 100, 100, 100};
    for (int i = 0; i < 8; ++i)
        fields.append({"field" + QByteArray::number(i + 1), 10, widths[i]});
    return fields;
}

// Eight texts of the lengths a password entry has, different in every record.
QList<QByteArray> entryTexts(int n) {
    const QByteArray number = QByteArray::number(n);
    return {cp(u"网站") + number,
            "user" + number,
            "Xy7#kP2q!" + number,
            "138" + number.rightJustified(8, '0'),
            "user" + number + "@example.com",
            "11010119900307" + number.rightJustified(4, '0'),
            cp(u"张三"),
            "https://www.example.com/login?id=" + number};
}

const SecretBytes& password() {
    static const SecretBytes pw(QByteArrayView("correct horse battery"));
    return pw;
}

// The texts of that many records, made before any timing starts.
QList<QList<QByteArray>> entryRows(int records) {
    QList<QList<QByteArray>> rows;
    rows.reserve(records);
    for (int r = 0; r < records; ++r)
        rows.append(entryTexts(r));
    return rows;
}

bool writeStore(const QString& path, const QList<QList<QByteArray>>& rows) {
    RecordStore store;
    if (!store.createStore(path, entryFields()) || !store.openStore(path, SecretBytes()) ||
        !store.setStorePassword(password(), KdfCost::minimal()))
        return false;
    for (const QList<QByteArray>& values : rows)
        if (!store.appendRecord(values))
            return false;
    return store.closeStore().ok();
}

bool writeStore(const QString& path, int records) {
    return writeStore(path, entryRows(records));
}

qint64 fileSize(const QString& path) {
    return QFile(path).size();
}

void BM_StoreWrite(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.edb"));
    const int records = int(state.range(0));
    const QList<QList<QByteArray>> rows = entryRows(records);
    for (auto _ : state) {
        if (!writeStore(path, rows))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * fileSize(path));
    state.SetItemsProcessed(state.iterations() * records);
}

// Opens a store of state.range(0) records once per iteration, lets takeTexts read from it, and closes it.
template <typename TakeTexts> void openEachIteration(benchmark::State& state, TakeTexts takeTexts) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.edb"));
    const int records = int(state.range(0));
    if (!writeStore(path, records))
        state.SkipWithError("write failed");
    for (auto _ : state) {
        RecordStore store;
        if (!store.openStore(path, password())) {
            state.SkipWithError("open failed");
            break;
        }
        takeTexts(store);
        (void)store.closeStore();
    }
    state.SetBytesProcessed(state.iterations() * fileSize(path));
    state.SetItemsProcessed(state.iterations() * records);
}

// Open and close with no text taken out: the store's own load work (read, derive, decrypt, index, wipe).
void BM_StoreOpen(benchmark::State& state) {
    openEachIteration(state, [](RecordStore& store) { benchmark::DoNotOptimize(store.recordCount()); });
}

// Open, every record as a list of its texts (as the readers of whole stores take them), close.
void BM_StoreRead(benchmark::State& state) {
    openEachIteration(state, [](RecordStore& store) {
        const int count = store.recordCount();
        for (int r = 1; r <= count; ++r) {
            QList<QByteArray> values = store.record(r);
            benchmark::DoNotOptimize(values.data());
        }
    });
}

// The same through the field-by-field walk: readField for each field, then skip.
void BM_StoreReadFields(benchmark::State& state) {
    openEachIteration(state, [](RecordStore& store) {
        const int count = store.recordCount();
        for (int r = 1; r <= count; ++r) {
            for (int f = 1; f <= 8; ++f) {
                QByteArray text = store.readField(f);
                benchmark::DoNotOptimize(text.data());
            }
            (void)store.skip();
        }
    });
}

// The floor under a store of that many records: a body of the same size sealed and written atomically, and
// read and opened, with nothing else.
struct Baseline {
    QTemporaryDir dir;
    QString path;
    QByteArray plain;
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    QByteArray header = QByteArray(64, 'h');

    explicit Baseline(int records) {
        path = dir.filePath(QStringLiteral("bench.edb"));
        writeStore(path, records);
        const qint64 bodySize = fileSize(path) - header.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES;
        plain = QByteArray(bodySize, Qt::Uninitialized);
        randombytes_buf(plain.data(), size_t(plain.size()));
        crypto_aead_xchacha20poly1305_ietf_keygen(key);
    }
    bool seal() {
        randombytes_buf(nonce, sizeof nonce);
        QByteArray file(header.size() + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, Qt::Uninitialized);
        std::memcpy(file.data(), header.constData(), size_t(header.size()));
        unsigned long long sealed = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            reinterpret_cast<unsigned char*>(file.data() + header.size()), &sealed,
            reinterpret_cast<const unsigned char*>(plain.constData()), size_t(plain.size()),
            reinterpret_cast<const unsigned char*>(header.constData()), size_t(header.size()), nullptr, nonce, key);
        QSaveFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(file) == file.size() && out.commit();
    }
    bool open(QByteArray& opened) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray file = in.readAll();
        opened.resize(file.size() - header.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
        unsigned long long size = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
        return crypto_aead_xchacha20poly1305_ietf_decrypt(
                   reinterpret_cast<unsigned char*>(opened.data()), &size, nullptr, bytes + header.size(),
                   size_t(file.size() - header.size()), bytes, size_t(header.size()), nonce, key) == 0;
    }
};

void BM_BaselineSeal(benchmark::State& state) {
    Baseline baseline(int(state.range(0)));
    for (auto _ : state) {
        if (!baseline.seal())
            state.SkipWithError("seal failed");
    }
    state.SetBytesProcessed(state.iterations() * fileSize(baseline.path));
}

void BM_BaselineOpen(benchmark::State& state) {
    Baseline baseline(int(state.range(0)));
    if (!baseline.seal())
        state.SkipWithError("seal failed");
    for (auto _ : state) {
        QByteArray opened;
        if (!baseline.open(opened))
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened.data());
    }
    state.SetBytesProcessed(state.iterations() * fileSize(baseline.path));
}

// One derivation of a store key at the build's cost: what every open of a protected store pays first.
void BM_KeyDerivationDefaultCost(benchmark::State& state) {
    const KdfCost cost = KdfCost::defaultCost();
    unsigned char salt[crypto_pwhash_SALTBYTES];
    randombytes_buf(salt, sizeof salt);
    SecretBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    for (auto _ : state) {
        if (!cost.derive(password(), QByteArrayView(reinterpret_cast<const char*>(salt), sizeof salt), key))
            state.SkipWithError("derivation failed");
    }
    state.counters["MiB"] = double(cost.memLimitBytes) / (1024.0 * 1024.0);
    state.counters["passes"] = double(cost.opsLimit);
    state.counters["lanes"] = double(cost.lanes);
}

void recordCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_StoreWrite)->Apply(recordCounts);
BENCHMARK(BM_StoreOpen)->Apply(recordCounts);
BENCHMARK(BM_StoreRead)->Apply(recordCounts);
BENCHMARK(BM_StoreReadFields)->Apply(recordCounts);
BENCHMARK(BM_BaselineSeal)->Apply(recordCounts);
BENCHMARK(BM_BaselineOpen)->Apply(recordCounts);
// By the clock: the lanes run on threads of their own.
BENCHMARK(BM_KeyDerivationDefaultCost)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
