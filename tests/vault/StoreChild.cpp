// A process that rewrites a store and then waits to be killed, closes it, or closes it under a file-size
// limit, so that a test can see what is left on disk.
//
//   StoreChild hold  <path> <password> <records>           rewrite, print "ready", wait for the kill
//   StoreChild close <path> <password> <records>           rewrite, print "ready", close, print "closed"
//   StoreChild limit <path> <password> <records> <bytes>   rewrite, close with files limited to <bytes>
//
// Record r (from 1) gets field f (from 1) = "new-r-f". Exit status 0 when the step did what was asked; for
// limit, when closeStore failed with an I/O error.

#include "vault/RecordStore.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool rewrite(RecordStore& store, const char* path, const char* password, int records) {
    if (!store.openStore(QString::fromLocal8Bit(path), SecretBytes(QByteArrayView(password))))
        return false;
    (void)store.deleteAllRecords();
    (void)store.purgeDeleted();
    const int fields = int(store.fields().size());
    for (int r = 1; r <= records; ++r) {
        QList<QByteArray> values;
        for (int f = 1; f <= fields; ++f)
            values.append("new-" + QByteArray::number(r) + '-' + QByteArray::number(f));
        if (!store.appendRecord(values))
            return false;
    }
    return true;
}

void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        return 2;
    const char* mode = argv[1];
    RecordStore store;
    if (std::strcmp(mode, "limit") == 0) {
        if (argc < 6)
            return 2;
        // Past the limit a write fails with EFBIG instead of the signal ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t bytes = std::strtoull(argv[5], nullptr, 10);
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        if (!rewrite(store, argv[2], argv[3], std::atoi(argv[4])))
            return 2;
        return store.closeStore().error() == StoreError::Io ? 0 : 1;
    }
    if (!rewrite(store, argv[2], argv[3], std::atoi(argv[4])))
        return 2;
    say("ready\n");
    if (std::strcmp(mode, "hold") == 0) {
        for (;;)
            pause();
    }
    if (std::strcmp(mode, "close") == 0) {
        if (!store.closeStore())
            return 1;
        say("closed\n");
        return 0;
    }
    return 2;
}
