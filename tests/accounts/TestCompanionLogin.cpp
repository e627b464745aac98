#include "BuildSettings.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

// The companion's login when the machine refuses the key derivation its memory, as a user's `ulimit -v` does:
// a message that says so on standard error and a failed exit, never "wrong account or password".

namespace {

QByteArray statusOf(qint64 pid) {
    QFile file(u"/proc/%1/status"_s.arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned long long mappedKiB(const QByteArray& status) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toULongLong();
    return 0;
}

// Waits until the process sleeps with a mapping that stays the same size: it waits for the password.
unsigned long long settledMappedKiB(qint64 pid) {
    unsigned long long last = 0;
    int steady = 0;
    for (int i = 0; i < 600 && steady < 5; ++i) {
        QTest::qWait(20);
        const QByteArray status = statusOf(pid);
        const unsigned long long now = mappedKiB(status);
        steady = now == last && status.contains("State:\tS") ? steady + 1 : 0;
        last = now;
    }
    return steady >= 5 ? last : 0;
}

struct Run {
    int exitCode = -1;
    QByteArray err;
};

// The companion's search of the store in folder, the password given once its address space may grow by no
// more than headroom bytes (none when 0).
Run search(const QString& folder, unsigned long long headroom) {
    QProcess process;
    process.start(QStringLiteral(COMPANION), {u"--password-stdin"_s, u"search"_s, folder, u"x"_s});
    Run run;
    if (!process.waitForStarted())
        return run;
    if (headroom > 0) {
        const unsigned long long kib = settledMappedKiB(process.processId());
        const rlimit limit{rlim_t(kib * 1024 + headroom), rlim_t(kib * 1024 + headroom)};
        if (kib == 0 || prlimit(pid_t(process.processId()), RLIMIT_AS, &limit, nullptr) != 0)
            qWarning("the companion's address space could not be limited");
    }
    process.write("benchpass1\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        qFatal("the companion did not finish");
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TestCompanionLogin : public QObject {
    Q_OBJECT
private slots:
    void loginWithoutMemory() {
        QTemporaryDir dir;
        QProcess make;
        make.start(QStringLiteral(COMPANION), {u"make-store"_s, dir.path(), u"0"_s});
        QVERIFY(make.waitForFinished(120000));
        QCOMPARE(make.exitCode(), 0);

        // A quarter of the derivation's memory to spare: enough for everything else of a login.
        const unsigned long long memoryKiB = BuildSettings::kdfMemLimitKiB;
        if (memoryKiB < 64 * 1024)
            QSKIP("this build's login takes too little memory to tell its refusal from the rest");
        const Run refused = search(dir.path(), memoryKiB * 1024 / 4);
        const QByteArray said = "cannot log in: the key derivation could not get the " +
                                QByteArray::number(memoryKiB / 1024) +
                                " MiB of memory it needs (the password was not checked)";
        QVERIFY2(refused.err.contains(said), refused.err.constData());
        QVERIFY(!refused.err.contains("wrong"));
        QVERIFY(refused.exitCode > 0);
        // The same password with the memory to be had logs in.
        const Run accepted = search(dir.path(), 0);
        QCOMPARE(accepted.err, QByteArray());
        QCOMPARE(accepted.exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestCompanionLogin)
#include "TestCompanionLogin.moc"
