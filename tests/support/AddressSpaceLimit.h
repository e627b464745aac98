#pragma once

#include <QByteArray>
#include <QFile>

#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs step in a child process whose address space may grow by no more than headroom bytes past what it
// holds now (as `ulimit -v` does for a user), and gives back what step returned; "<child failed>" when the
// child died. The limit holds for root too. The parent is untouched: a test's own process keeps its memory.
inline QByteArray underAddressSpaceLimit(unsigned long long headroom, const std::function<QByteArray()>& step) {
    QFile status(QStringLiteral("/proc/self/status"));
    unsigned long long mappedKiB = 0;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                mappedKiB = line.mid(7).trimmed().split(' ').value(0).toULongLong();
    int pipeEnds[2];
    if (mappedKiB == 0 || pipe(pipeEnds) != 0)
        return "<child failed>";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const rlimit limit{rlim_t(mappedKiB * 1024 + headroom), rlim_t(mappedKiB * 1024 + headroom)};
        QByteArray answer = setrlimit(RLIMIT_AS, &limit) == 0 ? step() : QByteArray("<no limit>");
        const char* p = answer.constData();
        for (qsizetype left = answer.size(); left > 0;) {
            const ssize_t n = write(pipeEnds[1], p, std::size_t(left));
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        _exit(0); // nothing of the parent's (its temporary folders, its test log) is cleaned up twice
    }
    close(pipeEnds[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, n);
    close(pipeEnds[0]);
    int code = 0;
    if (child < 0 || waitpid(child, &code, 0) != child || !WIFEXITED(code) || WEXITSTATUS(code) != 0)
        return "<child failed>";
    return answer;
}
