#include "TestSupport.h"

#include "text/Codepage.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A password made for this run only, so that no file or program text holds it: Chinese characters make its
// code-page, UTF-8 and UTF-16 forms all differ.
QString freshSecret(const QString& prefix) {
    static const QString letters = u"abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"_s;
    QString secret = prefix;
    for (int i = 0; i < 12; ++i)
        secret.append(letters.at(QRandomGenerator::global()->bounded(int(letters.size()))));
    return secret + u"钥"_s;
}

QList<QByteArray> encodings(const QString& secret) {
    QByteArray le, be;
    for (const QChar c : secret) {
        const char16_t u = c.unicode();
        le.append(char(u & 0xff)).append(char(u >> 8));
        be.append(char(u >> 8)).append(char(u & 0xff));
    }
    return {Codepage::fromUnicode(secret), secret.toUtf8(), le, be};
}

struct Finding {
    QString secret;
    int form;
    quint64 address;
};

// Every readable mapping of the process, read through /proc/<pid>/mem. Mappings larger than a gigabyte are
// address-space reservations of the sanitizers (shadow memory), never data.
QList<Finding> scanMemory(qint64 pid, const QStringList& secrets) {
    QList<Finding> found;
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        qWarning("cannot read the memory map");
        return {{u"(no map)"_s, -1, 0}};
    }
    const int mem = ::open(qPrintable(u"/proc/%1/mem"_s.arg(pid)), O_RDONLY);
    if (mem < 0)
        return {{u"(no memory)"_s, -1, 0}};
    QList<QByteArray> patterns;
    QList<QPair<QString, int>> names;
    qsizetype longest = 0;
    for (const QString& secret : secrets) {
        const QList<QByteArray> forms = encodings(secret);
        for (int f = 0; f < forms.size(); ++f) {
            patterns.append(forms[f]);
            names.append({secret, f});
            longest = std::max(longest, forms[f].size());
        }
    }
    constexpr quint64 chunk = 4 << 20;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    QByteArray buffer;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2 || !parts[1].startsWith('r') || line.contains("[vvar]") || line.contains("[vsyscall]"))
            continue;
        const QList<QByteArray> range = parts[0].split('-');
        const quint64 start = range[0].toULongLong(nullptr, 16);
        const quint64 end = range[1].toULongLong(nullptr, 16);
        if (end <= start || end - start > (quint64(1) << 30))
            continue;
        for (quint64 at = start; at < end; at += chunk) {
            // Each piece overlaps the next by a pattern's length, so a match across the seam is seen.
            const quint64 size = std::min<quint64>(chunk + quint64(longest), end - at);
            buffer.resize(qsizetype(size));
            const ssize_t got = ::pread(mem, buffer.data(), size, off_t(at));
            if (got <= 0)
                continue;
            const QByteArrayView piece(buffer.constData(), got);
            for (qsizetype p = 0; p < patterns.size(); ++p) {
                const qsizetype hit = piece.indexOf(patterns[p]);
                if (hit >= 0)
                    found.append({names[p].first, names[p].second, at + quint64(hit)});
            }
        }
    }
    ::close(mem);
    return found;
}

QString describe(const QList<Finding>& found) {
    static const QStringList forms{u"code page"_s, u"UTF-8"_s, u"UTF-16LE"_s, u"UTF-16BE"_s};
    QStringList lines;
    for (const Finding& f : found)
        lines.append(u"%1 (%2) at 0x%3"_s.arg(f.secret, forms.value(f.form), QString::number(f.address, 16)));
    return lines.join(u"\n"_s);
}

QByteArray readLine(QProcess& child) {
    while (!child.canReadLine())
        if (!child.waitForReadyRead(60000))
            return QByteArray();
    return child.readLine().trimmed();
}

} // namespace

class TestLockMemoryScan : public QObject {
    Q_OBJECT
private slots:
    void lockedProgramHoldsNoPassword();
};

// The real windows in a child process: logged in, entries read and shown, one copied by a double-click on its
// cell, one being typed. Before
// the lock the scan finds the entry passwords (so it can find them); once locked, no password of the login
// or of any entry is anywhere in the process's memory, in any common encoding.
void TestLockMemoryScan::lockedProgramHoldsNoPassword() {
    QTemporaryDir run;
    const QString login = freshSecret(u"登录"_s);
    const QStringList entries{freshSecret(u"条目甲"_s), freshSecret(u"条目乙"_s), freshSecret(u"正在输入"_s)};

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(LOCK_CHILD), {run.path()});
    QVERIFY(child.waitForStarted());
    for (const QString& secret : QStringList{login} + entries)
        child.write(secret.toUtf8() + '\n');
    QCOMPARE(readLine(child), QByteArray("ready"));

    const QList<Finding> before = scanMemory(child.processId(), entries);
    // The cells, and the undo step of the deleted row, hold the stored passwords in the code page; the open
    // editor holds the typed one in UTF-16, and the clipboard the copied one.
    for (const auto& [e, form] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 2}, std::pair{0, 2}}) {
        const bool seen = std::any_of(before.begin(), before.end(),
                                      [&](const Finding& f) { return f.secret == entries[e] && f.form == form; });
        QVERIFY2(seen, qPrintable(u"the scan missed "_s + entries[e] + u" in form "_s + QString::number(form)));
    }

    child.write("lock\n");
    QCOMPARE(readLine(child), QByteArray("locked"));
    const QList<Finding> after = scanMemory(child.processId(), QStringList{login} + entries);
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(after.isEmpty(), qPrintable(describe(after)));
}

QTEST_GUILESS_MAIN(TestLockMemoryScan)
#include "TestLockMemoryScan.moc"
