// velkaro-churn: another process's memory churn, for the worst case of the program's own figures beside it.
// Maps a block of GIB GiB, writes every page of it and gives it all back, PAUSE_MS milliseconds apart, until
// it is stopped (or for ROUNDS rounds). A machine that hands freed memory back to its host, or must put free
// memory together again for huge pages, pays for that at the next process's page faults.
//
//   velkaro-churn [GIB] [PAUSE_MS] [ROUNDS]
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const double gib = argc > 1 ? std::atof(argv[1]) : 3.0;
    const long pauseMs = argc > 2 ? std::atol(argv[2]) : 100;
    const long rounds = argc > 3 ? std::atol(argv[3]) : -1;
    const auto size = static_cast<std::size_t>(gib * double(1ull << 30));
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (size == 0) {
        std::fprintf(stderr, "usage: velkaro-churn [GIB] [PAUSE_MS] [ROUNDS]\n");
        return 2;
    }
    for (long round = 0; rounds < 0 || round < rounds; ++round) {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            std::perror("velkaro-churn: mmap");
            return 1;
        }
        auto* bytes = static_cast<volatile char*>(block);
        for (std::size_t at = 0; at < size; at += page)
            bytes[at] = char(round);
        munmap(block, size);
        usleep(useconds_t(pauseMs * 1000));
    }
    return 0;
}
