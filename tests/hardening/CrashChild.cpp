// The writer that the crash-injection test kills. It prints "go" just before the operation and "done" after
// it, so the test can time its kill from the start of the operation itself.
//
//   CrashChild save <run folder> <account> <entry key, hex> <rows> <seed>
//   CrashChild held-save <run folder> <account> <entry key, hex> <rows> <seed>
//   CrashChild merge <run folder> <account> <entry key, hex> <rows> <seed>   (the merge of crashMerged, saved)
//   CrashChild password <run folder> <account> <old password> <new password> [<KDF memory, KiB>]
//   CrashChild register <run folder> <account> <password> <KDF memory, KiB>
//   CrashChild datafolder <run folder> <new data folder> <move|copy>
//
// At the cheapest key cost unless one is given, so that two children started together overlap.
// Exit status 0 when the operation succeeded. A held save stops at its commit, once its new store is written
// and synced beside the old one: it prints "held" and goes on when a line arrives on its input; at the end
// it prints "done", or "failed" and why.

#include "CrashEntries.h"

#include "accounts/AccountStore.h"
#include "notebook/EntryStore.h"
#include "session/DataFolder.h"
#include "session/EntryStoreFile.h"
#include "vault/AtomicFile.h"
#include "vault/RecordStore.h"
#include "vault/RunDirectory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

QString text(const char* argument) {
    return QString::fromLocal8Bit(argument);
}

// The real writer, stopped at its commit until the test lets it go.
class HeldAtCommit : public AtomicFile::Sink {
public:
    explicit HeldAtCommit(std::unique_ptr<AtomicFile::Sink> real) : m_real(std::move(real)) {}
    StoreStatus write(QByteArrayView chunk) override { return m_real->write(chunk); }
    StoreStatus commit() override {
        say("held\n");
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return StoreStatus(StoreError::Io, QStringLiteral("not let go"));
        return m_real->commit();
    }

private:
    std::unique_ptr<AtomicFile::Sink> m_real;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "datafolder") == 0) {
        RunDirectory::set(text(argv[2]));
        if (DataFolder::takeAtStart() != DataFolder::Verdict::Usable)
            return 1;
        say("go\n");
        const DataFolder::Transferred moved = DataFolder::transferTo(
            text(argv[3]), std::strcmp(argv[4], "copy") == 0 ? DataFolder::Transfer::Copy : DataFolder::Transfer::Move);
        if (!moved.status)
            return 1;
        say("done\n");
        return 0;
    }
    if (argc < 6)
        return 2;
    RunDirectory::set(text(argv[2]));
    KdfCost::setDefault(KdfCost::minimal());
    const int costArgument = std::strcmp(argv[1], "register") == 0 ? 5 : 6;
    if (argc > costArgument)
        KdfCost::setDefault(
            KdfCost{KdfCost::minimal().opsLimit, std::strtoull(argv[costArgument], nullptr, 10) * 1024ULL});
    const QByteArray account(argv[3]);
    bool done = false;
    const bool held = std::strcmp(argv[1], "held-save") == 0;
    StoreStatus status;
    if ((held || std::strcmp(argv[1], "save") == 0) && argc >= 7) {
        const QByteArray keyBytes = QByteArray::fromHex(argv[4]);
        const SecretBytes key{QByteArrayView(keyBytes)};
        const EntryList entries = crashEntries(std::atoi(argv[5]), quint32(std::strtoul(argv[6], nullptr, 10)));
        const QString store = EntryStoreFile::path(account);
        std::optional<AtomicFile::ScopedSinkOverride> holding;
        if (held)
            holding.emplace([store](const QString& target,
                                    std::unique_ptr<AtomicFile::Sink> real) -> std::unique_ptr<AtomicFile::Sink> {
                if (target == store)
                    return std::make_unique<HeldAtCommit>(std::move(real));
                return real;
            });
        say("go\n");
        status = EntryStore::saveEntries(account, key, entries);
        done = status.ok();
    } else if (std::strcmp(argv[1], "merge") == 0 && argc >= 7) {
        const QByteArray keyBytes = QByteArray::fromHex(argv[4]);
        const SecretBytes key{QByteArrayView(keyBytes)};
        say("go\n");
        EntryList onDisk;
        status = EntryStore::loadEntries(account, key, onDisk);
        if (status.ok())
            status = EntryStore::saveEntries(
                account, key, crashMerged(onDisk, std::atoi(argv[5]), quint32(std::strtoul(argv[6], nullptr, 10))));
        done = status.ok();
    } else if (std::strcmp(argv[1], "register") == 0) {
        const SecretBytes password{QByteArrayView(argv[4])};
        SecretBytes key;
        say("go\n");
        done = AccountStore::addAccount(account, password, &key) && EntryStore::createEntryStore(account, key);
    } else if (std::strcmp(argv[1], "password") == 0) {
        const SecretBytes oldPassword{QByteArrayView(argv[4])};
        const SecretBytes newPassword{QByteArrayView(argv[5])};
        say("go\n");
        done = AccountStore::updatePassword(account, oldPassword, newPassword).ok();
    } else {
        return 2;
    }
    if (done)
        say("done\n");
    else
        std::printf("failed: %s\n", storeErrorName(status.error()));
    std::fflush(stdout);
    return done ? 0 : 1;
}
