// Login (verify the password and unseal the entry key) and registration at the build's key-derivation cost,
// against an account store of a few accounts in a fresh folder; and the derivation alone. Timed by the clock:
// the lanes run on threads of their own, which the main thread's processor time would not count. Run under
// `taskset -c 0,1` for a two-core machine.

#include "accounts/AccountStore.h"
#include "notebook/EntryStore.h"
#include "session/EntryStoreFile.h"
#include "vault/Argon2id.h"
#include "vault/RecordStore.h"
#include "vault/RunDirectory.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

SecretBytes secret(const char* text) {
    return SecretBytes(QByteArrayView(text));
}

// A store with a few accounts; the account logging in is the last, so every record is visited first.
struct Folder {
    QTemporaryDir dir;
    Folder() {
        RunDirectory::set(dir.path());
        AccountStore::ensureAccountStore();
        for (int i = 0; i < 4; ++i)
            (void)AccountStore::addAccount("user" + QByteArray::number(i), secret("other-password"));
        (void)AccountStore::addAccount("bob", secret("correct horse"));
    }
    ~Folder() { RunDirectory::set(QString()); }
};

void reportCost(benchmark::State& state) {
    const KdfCost cost = KdfCost::defaultCost();
    state.counters["MiB"] = double(cost.memLimitBytes) / (1024.0 * 1024.0);
    state.counters["passes"] = double(cost.opsLimit);
    state.counters["lanes"] = double(cost.lanes);
}

void BM_Login(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        SecretBytes key;
        const StoreStatus read =
            AccountStore::matchCredentials("bob", secret("correct horse"), [&](const SecretBytes& k) { key = k; });
        if (!read || key.isEmpty())
            state.SkipWithError("login failed");
        benchmark::DoNotOptimize(key.data());
    }
    reportCost(state);
}

void BM_LoginWrongPassword(benchmark::State& state) {
    Folder folder;
    for (auto _ : state) {
        int matches = 0;
        const StoreStatus read =
            AccountStore::matchCredentials("bob", secret("wrong horse"), [&](const SecretBytes&) { ++matches; });
        if (!read || matches != 0)
            state.SkipWithError("wrong password accepted");
    }
    reportCost(state);
}

// Argon2id alone at the build's cost.
void BM_Derive(benchmark::State& state) {
    const KdfCost cost = KdfCost::defaultCost();
    const QByteArray salt(16, 's');
    Argon2id::Input input;
    input.password = "correct horse";
    input.salt = salt;
    input.passes = std::uint32_t(cost.opsLimit);
    input.memoryKiB = std::uint32_t(cost.memLimitBytes / 1024);
    input.lanes = std::uint32_t(cost.lanes);
    unsigned char out[32];
    for (auto _ : state) {
        if (Argon2id::derive(input, out, sizeof out) != Argon2id::Result::Derived)
            state.SkipWithError("no memory or no thread");
        benchmark::DoNotOptimize(out);
    }
    reportCost(state);
}

// What a registration does to the files: the existence checks, the new record, the empty entry store.
void BM_Register(benchmark::State& state) {
    Folder folder;
    int n = 0;
    for (auto _ : state) {
        const QByteArray name = "new" + QByteArray::number(n++);
        SecretBytes key;
        const bool ok = !AccountStore::accountExists(name) &&
                        !AccountStore::entryStoreNameTaken(EntryStoreFile::path(name)) &&
                        AccountStore::addAccount(name, secret("correct horse"), &key) &&
                        EntryStore::createEntryStore(name, key).ok();
        if (!ok)
            state.SkipWithError("registration failed");
    }
    reportCost(state);
}

void BM_ChangePassword(benchmark::State& state) {
    Folder folder;
    bool flip = false;
    for (auto _ : state) {
        const char* from = flip ? "battery staple" : "correct horse";
        const char* to = flip ? "correct horse" : "battery staple";
        if (!AccountStore::updatePassword("bob", secret(from), secret(to)))
            state.SkipWithError("change failed");
        flip = !flip;
    }
    reportCost(state);
}

} // namespace

BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LoginWrongPassword)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Derive)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Register)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ChangePassword)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

BENCHMARK_MAIN();
