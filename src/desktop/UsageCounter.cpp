#include "desktop/UsageCounter.h"

#include "desktop/CounterPage.h"
#include "platform/Codepage.h"
#include "session/UsageFigures.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The counter's page is a few hundred bytes; anything far bigger is not the page we want.
constexpr qsizetype MaxAnswerBytes = 1 << 20;

// Runs a local event loop until done() is called or the time-out passes; user input waits meanwhile, so
// no handler of a window runs in the middle of the main window's creation. False on time-out.
class BoundedWait {
public:
    explicit BoundedWait(int timeoutMs) {
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, &m_loop, [this] {
            m_timedOut = true;
            m_loop.quit();
        });
        m_deadline.start(timeoutMs);
    }
    void done() {
        m_done = true;
        m_loop.quit();
    }
    bool wait() {
        if (!m_done)
            m_loop.exec(QEventLoop::ExcludeUserInputEvents);
        return !m_timedOut;
    }

private:
    QEventLoop m_loop;
    QTimer m_deadline;
    bool m_done = false;
    bool m_timedOut = false;
};

// The body of a whole HTTP answer when its status is 2xx and its length, if announced, was received.
QByteArray bodyOfSuccess(const QByteArray& answer) {
    qsizetype headEnd = answer.indexOf("\r\n\r\n");
    qsizetype bodyStart = headEnd + 4;
    if (headEnd < 0) {
        headEnd = answer.indexOf("\n\n");
        bodyStart = headEnd + 2;
    }
    if (headEnd < 0)
        return {};
    const QList<QByteArray> head = answer.first(headEnd).split('\n');
    const QList<QByteArray> status = head.first().simplified().split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/") || status[1].size() != 3 || !status[1].startsWith('2'))
        return {};
    QByteArray body = answer.sliced(bodyStart);
    for (const QByteArray& line : head) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.first(colon).trimmed().toLower() != "content-length")
            continue;
        bool ok = false;
        const qlonglong length = line.sliced(colon + 1).trimmed().toLongLong(&ok);
        if (!ok || length < 0 || length > body.size())
            return {}; // cut short
        body.truncate(length);
    }
    return body;
}

} // namespace

QByteArray httpGet10(const QString& hostAndPort, const QByteArray& pathAndQuery, int timeoutMs) {
    const QUrl server(u"http://"_s + hostAndPort);
    if (hostAndPort.isEmpty() || !server.isValid() || server.host().isEmpty() || !server.path().isEmpty() ||
        !server.userInfo().isEmpty() || server.hasQuery() || server.hasFragment())
        return {};

    // Written by hand because the toolkit's HTTP client only speaks HTTP/1.1 and the counter expects 1.0.
    const QByteArray request = "GET " + pathAndQuery +
                               " HTTP/1.0\r\nHost: " + server.authority(QUrl::FullyEncoded).toLatin1() +
                               "\r\nAccept: */*\r\n\r\n";
    QByteArray answer;
    bool failed = false;
    BoundedWait wait(timeoutMs); // outlives the socket, whose signals reach it
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
        answer += socket.readAll();
        if (answer.size() > MaxAnswerBytes) {
            failed = true;
            wait.done();
        }
    });
    // An HTTP/1.0 answer ends when the server closes the connection.
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] { wait.done(); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            failed = true;
        wait.done();
    });
    socket.connectToHost(server.host(), quint16(server.port(80)));
    const bool inTime = wait.wait();
    answer += socket.readAll();
    socket.abort();
    if (failed || !inTime)
        return {};
    return bodyOfSuccess(answer);
}

bool isConnected(const QUrl& probePage, int timeoutMs) {
    if (!probePage.isValid() || (probePage.scheme() != u"http"_s && probePage.scheme() != u"https"_s))
        return false;
    QNetworkAccessManager network;
    QNetworkRequest request(probePage);
    // A cached copy would say nothing about the connection.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network.get(request);
    BoundedWait wait(timeoutMs);
    QObject::connect(reply, &QNetworkReply::finished, reply, [&] { wait.done(); });
    const bool inTime = wait.wait();
    const bool ok = inTime && reply->isFinished() && reply->error() == QNetworkReply::NoError;
    reply->abort();
    delete reply;
    return ok;
}

void fetchUsageCounts(UsageFigures& figures, const QString& counterHost, int timeoutMs) {
    const QByteArray page = httpGet10(counterHost, QByteArrayLiteral("/count/count.asp?id=67262&sx=2&ys=6"), timeoutMs);
    const CounterPage::UsageCounts counts = CounterPage::parseUsageCounts(page);
    const QByteArray times = cp(u"次");
    figures.setFigures(Codepage::toUnicode(counts.total + times), Codepage::toUnicode(counts.today + times));
}

void fetchUsageCountsIfConnected(UsageFigures& figures, const QUrl& probePage, const QString& counterHost,
                                 int timeoutMs) {
    if (counterHost.isEmpty() || !isConnected(probePage, timeoutMs))
        return;
    fetchUsageCounts(figures, counterHost, timeoutMs);
}

void fetchUsageCountsIfConnected(UsageFigures& figures) {
    fetchUsageCountsIfConnected(figures, QUrl(QString::fromUtf8(BuildSettings::probePage)),
                                QString::fromUtf8(BuildSettings::counterHost));
}
