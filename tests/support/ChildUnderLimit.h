#pragma once

#include <QByteArray>
#include <QFile>

#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The bytes this process's address space holds now (VmSize), 0 when it cannot be read.
inline unsigned long long addressSpaceNow() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                return line.mid(7).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}

// Runs step in a child process under the limit (resource at value, as `ulimit` sets it for a user) and gives
// back what step returned; "<child failed>" when the child died. The parent is untouched: a test's own
// process keeps its memory and threads.
inline QByteArray underLimit(int resource, rlim_t value, const std::function<QByteArray()>& step) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return "<child failed>";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const rlimit limit{value, value};
        QByteArray answer = setrlimit(resource, &limit) == 0 ? step() : QByteArray("<no limit>");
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
