/*
 * Runs the usage count fetch against small HTTP servers inside the test process and compares the
 * two figures it leaves behind. A fetch asks the probe page first and goes on to the counter page
 * only when the probe answered in full. Three results have to be told apart: "0" when the counter
 * was not asked, "次" alone when it was asked but gave no figure, and the figure followed by "次"
 * otherwise. Client and servers share one thread, so a test has to keep the event loop turning
 * until the fetch reports that it finished.
 */
#include "TestSupport.h"

#include "desktop/CounterPage.h"
#include "desktop/UsageCounter.h"
#include "session/UsageFigures.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Time limit for a fetch in most tests. Other times derive from it: 400 / 4 gives a trickled byte
// every 100 ms, and 20 * 400 gives 8000 ms as the longest wait for a fetch to end.
constexpr int ShortTimeoutMs = 400;

QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// Each extra header must bring its own "\r\n", because the blank line that ends the head follows
// directly. Without a Content-Length the client takes the closing of the connection as the end of
// the body.
QByteArray http(const QByteArray& status, const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\n" + extraHeaders + "\r\n" + body;
}

// A small HTTP server on 127.0.0.1: answers each request by its path with a canned answer (404 when none)
// and closes the connection, or stays silent. Keeps the head of every request it saw.
class LocalHttpServer : public QObject {
public:
    LocalHttpServer() {
        // No port is given, so the system picks a free one; hostAndPort() and url() read it back.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }
    QString hostAndPort() const { return u"127.0.0.1:%1"_s.arg(m_server.serverPort()); }
    QUrl url(const QString& path) const { return QUrl(u"http://"_s + hostAndPort() + path); }
    // Takes the whole raw answer, status line included, so a test can also send something that is
    // not HTTP. A second call for the same path replaces the first answer.
    void answer(const QByteArray& path, const QByteArray& raw) { m_answers[path] = raw; }
    QList<QByteArray> requests; // request heads, in arrival order
    // The request is still recorded, but nothing is written and the connection stays open, so the
    // client has to give up by itself.
    bool silent = false;
    // Sends each answer's head, then its body a byte at a time, one every trickleMs, then spaces: never silent
    // for long, never done.
    int trickleMs = 0;

private:
    // A head may arrive in several pieces, so bytes are gathered per socket until the blank line
    // shows up. The head is recorded before silent and holding are looked at, so tests can see
    // requests that got no answer.
    void serve(QTcpSocket* socket) {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Keeps the blank line too, so that a search for "\r\nName: value\r\n" also finds the last
        // header.
        const QByteArray head = pending.first(end + 4);
        pending.clear();
        requests.append(head);
        if (silent)
            return;
        // The second word of the request line: "GET /probe HTTP/1.1" gives "/probe". A client
        // talking to a proxy sends the full URL there, and the answer must then be stored under
        // that URL.
        const QByteArray path = head.split(' ').value(1);
        if (holding) {
            m_held.append({socket, path});
            return;
        }
        answerOn(socket, path);
    }
    void answerOn(QTcpSocket* socket, const QByteArray& path) {
        const QByteArray answer = m_answers.value(path, http("404 Not Found", "missing"));
        if (trickleMs > 0) {
            // The head at once, so that the body's bytes count as progress of the transfer.
            const qsizetype head = answer.indexOf("\r\n\r\n") + 4;
            socket->write(answer.first(head));
            // The timer belongs to the socket and stops when the socket is deleted.
            auto* tick = new QTimer(socket);
            // The lambda's own copy of sent starts at the first body byte and moves on with each
            // tick. For the body "up", two ticks send "u" and "p", and later ones send spaces.
            connect(tick, &QTimer::timeout, socket, [socket, answer, sent = head]() mutable {
                socket->write(sent < answer.size() ? answer.mid(sent++, 1) : QByteArray(" "));
            });
            tick->start(trickleMs);
            return;
        }
        socket->write(answer);
        // Closes only after the bytes already written have gone out, so the answer is not cut off.
        socket->disconnectFromHost();
    }

public:
    // Answers the requests held so far, and the later ones at once.
    void release() {
        // Cleared first, so that the counter request which follows a released probe is answered at
        // once and not held in turn.
        holding = false;
        for (const auto& [socket, path] : std::as_const(m_held))
            if (socket)
                answerOn(socket, path);
        m_held.clear();
    }
    bool holding = false; // keep each request unanswered until release()

private:
    // Guarded pointers, since a client may hang up and its socket be deleted before release().
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_answers;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

// The server matches the whole request target, query included, so a fetch asking for anything else
// would get the 404 answer.
const QByteArray CounterPath = "/count/count.asp?id=67262&sx=2&ys=6";
const QByteArray ProbePath = "/probe";
const QByteArray ProbeAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nup";

// Runs one fetch to its end, as the program's event loop would.
void fetchToTheEnd(UsageFigures& figures, const QUrl& probe, const QString& host, int timeoutMs = ShortTimeoutMs) {
    // The spy is attached after start() returns, so this relies on finished being emitted later,
    // from the event loop, even when there is nothing to request.
    UsageCountFetch* fetch = UsageCountFetch::start(figures, probe, host, timeoutMs);
    QSignalSpy done(fetch, &UsageCountFetch::finished);
    QVERIFY(done.wait(20 * timeoutMs));
    QCOMPARE(done.size(), 1);
}

// Gives a port on which a connection should be refused at once, unlike a silent server, which uses
// up the time limit.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // free again once server goes
}

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot with the same name plus
// "_data" exists. The column names there must match the QFETCH names. Tests build their own
// servers and figures; the process environment is shared between them.
class TestUsageCounter : public QObject {
    Q_OBJECT
private slots:
    void textBetween_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<QByteArray>("between");
        QTest::newRow("letters compared without case")
            << QByteArray("x TOTAL:12 End") << QByteArray("total:") << QByteArray(" eND") << QByteArray("12");
        // The first ";" stands before the start marker. Searching for the end from the beginning
        // of the text would find that one and miss the 5.
        QTest::newRow("end looked for after the start")
            << QByteArray(";a:5;") << QByteArray("a:") << QByteArray(";") << QByteArray("5");
        QTest::newRow("first start marker wins")
            << QByteArray("a:1;a:2;") << QByteArray("a:") << QByteArray(";") << QByteArray("1");
        // This row and the ones for missing markers expect the same empty result, so a caller
        // cannot tell an empty figure from an absent one.
        QTest::newRow("nothing between") << QByteArray("a:;") << QByteArray("a:") << QByteArray(";") << QByteArray();
        QTest::newRow("no start marker") << QByteArray("b:1;") << QByteArray("a:") << QByteArray(";") << QByteArray();
        QTest::newRow("no end marker") << QByteArray("a:1") << QByteArray("a:") << QByteArray(";") << QByteArray();
        // 0x81 0x41 is one character whose second byte is "A": the marker must not start inside it.
        QTest::newRow("marker inside a character not found") << QByteArray("\x81"
                                                                           "AB:7;")
                                                             << QByteArray("AB:") << QByteArray(";") << QByteArray();
        // The result stays in the page's encoding and need not be a number. The end marker has no
        // semicolon, so it matches both "&#10;" and "&#10".
        QTest::newRow("figure holding Chinese text")
            << gbk(u"累计访问：约三千&#10"_s) << gbk(u"累计访问："_s) << QByteArray("&#10") << gbk(u"约三千"_s);
    }
    void textBetween() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, end);
        QFETCH(QByteArray, between);
        QCOMPARE(CounterPage::textBetween(text, start, end), between);
    }

    void figuresFromPage_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("today");
        QTest::newRow("total then today")
            << http("200 OK", gbk(u"<p>累计访问：1234&#10;今天访问：56&#10;</p>"_s)) << u"1234次"_s << u"56次"_s;
        QTest::newRow("today then total")
            << http("200 OK", gbk(u"今天访问：56&#10;<br>累计访问：1234&#10;"_s)) << u"1234次"_s << u"56次"_s;
        QTest::newRow("nothing between the markers")
            << http("200 OK", gbk(u"累计访问：&#10;今天访问：7&#10;"_s)) << u"次"_s << u"7次"_s;
        // The total stands last on purpose: were it first, the "&#10;" after today's figure would
        // serve as its end marker. The unfinished 99 is dropped, not shown.
        QTest::newRow("no end marker after the total")
            << http("200 OK", gbk(u"今天访问：7&#10;累计访问：99"_s)) << u"次"_s << u"7次"_s;
        // Spaces, commas and words pass through unchanged, and only "次" is added.
        QTest::newRow("figures shown as given")
            << http("200 OK", gbk(u"累计访问： 1,2万 &#10今天访问：几&#10"_s)) << u" 1,2万 次"_s << u"几次"_s;
        QTest::newRow("no markers") << http("200 OK", gbk(u"<html>服务暂停</html>"_s)) << u"次"_s << u"次"_s;
        QTest::newRow("page ends at its first zero byte")
            << http("200 OK", gbk(u"累计访问：12&#10;"_s) + QByteArray(1, '\0') + gbk(u"今天访问：3&#10;"_s))
            << u"12次"_s << u"次"_s;
        // The length counts encoded bytes, not characters: five two-byte characters plus "5&#10;"
        // make 16 bytes for 11 characters. Today's figure lies beyond them and must not be read.
        const QByteArray announced = gbk(u"累计访问：5&#10;"_s);
        QTest::newRow("bytes past the announced length ignored")
            << http("200 OK", announced + gbk(u"今天访问：9&#10;"_s),
                    "Content-Length: " + QByteArray::number(announced.size()) + "\r\n")
            << u"5次"_s << u"次"_s;
    }
    void figuresFromPage() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, total);
        QFETCH(QString, today);
        // One server plays both parts, told apart by path. The probe needs its own good answer, or
        // the counter would not be asked at all.
        LocalHttpServer server;
        server.answer(CounterPath, answer);
        server.answer(ProbePath, ProbeAnswer);
        UsageFigures figures;
        fetchToTheEnd(figures, server.url(u"/probe"_s), server.hostAndPort());
        QCOMPARE(figures.total(), total);
        QCOMPARE(figures.today(), today);
    }

    void requestsSent() {
        LocalHttpServer server;
        server.answer(ProbePath, ProbeAnswer);
        server.answer(CounterPath, http("200 OK", gbk(u"累计访问：1&#10今天访问：1&#10"_s)));
        UsageFigures figures;
        fetchToTheEnd(figures, server.url(u"/probe"_s), server.hostAndPort());
        // The toolkit's client may retry the probe on a fresh connection; each try must bypass caches.
        const QByteArray counter = server.requests.takeLast();
        // The counter request must be the last one sent; what remains after taking it off are the
        // probe's, at least one.
        QVERIFY(!server.requests.isEmpty());
        for (const QByteArray& request : std::as_const(server.requests)) {
            // Header names have no fixed case, so the probe's head is compared in lower case.
            const QByteArray probe = request.toLower();
            QVERIFY2(probe.startsWith("get /probe "), probe);
            QVERIFY2(probe.contains("\r\ncache-control: no-cache\r\n"), probe);
        }
        QVERIFY2(counter.startsWith("GET " + CounterPath + " HTTP/1."), counter);
        // The port belongs in the Host header, as the server does not listen on HTTP's default
        // port.
        QVERIFY2(counter.contains("\r\nHost: " + server.hostAndPort().toLatin1() + "\r\n"), counter);
        QVERIFY2(counter.contains("\r\nAccept: */*\r\n"), counter);
    }

    // Connected, but the counter does not give a page: an empty figure for both labels.
    void counterFails_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("closed port") << u"closed"_s;
        QTest::newRow("server error") << u"500"_s;
        QTest::newRow("no answer within the time-out") << u"silent"_s;
        QTest::newRow("answer trickling in past the time-out") << u"trickle"_s;
        // The head announces 9999 bytes, but the connection closes after far fewer. Both figures
        // are in the part received, yet they must not be used.
        QTest::newRow("answer cut short") << u"short"_s;
        QTest::newRow("not HTTP") << u"garbage"_s;
    }
    void counterFails() {
        QFETCH(QString, failure);
        LocalHttpServer probeServer;
        probeServer.answer(ProbePath, ProbeAnswer);
        LocalHttpServer counter;
        // The page holds good figures, so where it is sent at all, a bare "次" shows that they were
        // rejected and not merely missing.
        const QByteArray page = gbk(u"累计访问：1234&#10;今天访问：56&#10;"_s);
        QString host = counter.hostAndPort();
        if (failure == u"closed"_s)
            host = u"127.0.0.1:%1"_s.arg(closedPort());
        else if (failure == u"500"_s)
            counter.answer(CounterPath, http("500 Internal Server Error", page));
        else if (failure == u"silent"_s)
            counter.silent = true;
        else if (failure == u"trickle"_s) {
            counter.answer(CounterPath, http("200 OK", page, "Content-Length: 9999\r\n"));
            // A byte comes every 100 ms, well inside the 400 ms limit. A limit that started afresh
            // with each byte would not run out, so the row passes only if the limit covers the
            // whole transfer.
            counter.trickleMs = ShortTimeoutMs / 4;
        } else if (failure == u"short"_s)
            counter.answer(CounterPath, http("200 OK", page, "Content-Length: 9999\r\n"));
        else
            counter.answer(CounterPath, page);
        UsageFigures figures;
        fetchToTheEnd(figures, probeServer.url(u"/probe"_s), host); // bounded, not hanging on the dead counter
        QCOMPARE(figures.total(), u"次"_s);
        QCOMPARE(figures.today(), u"次"_s);
    }

    // Without a connection (or without a counter host) nothing is asked of the counter and the labels keep 0.
    void notConnected_data() {
        QTest::addColumn<QString>("probe");      // PORT: the probe server, CLOSED: a port nobody listens on
        QTest::addColumn<QString>("probeFault"); // silent: no answer; trickle: a byte now and then, never done
        QTest::addColumn<bool>("withHost");
        QTest::newRow("no probe page configured") << QString() << QString() << true;
        // No answer is stored for this path, so the server replies 404, which does not count as
        // being connected.
        QTest::newRow("probe page missing") << u"http://127.0.0.1:PORT/gone"_s << QString() << true;
        QTest::newRow("probe server closed") << u"http://127.0.0.1:CLOSED/probe"_s << QString() << true;
        QTest::newRow("probe does not answer") << u"http://127.0.0.1:PORT/probe"_s << u"silent"_s << true;
        QTest::newRow("probe trickles past the time-out") << u"http://127.0.0.1:PORT/probe"_s << u"trickle"_s << true;
        QTest::newRow("probe not http") << u"ftp://127.0.0.1:PORT/probe"_s << QString() << true;
        QTest::newRow("no counter host configured") << u"http://127.0.0.1:PORT/probe"_s << QString() << false;
    }
    void notConnected() {
        QFETCH(QString, probe);
        QFETCH(QString, probeFault);
        QFETCH(bool, withHost);
        LocalHttpServer probeServer;
        // The status and head are good and arrive at once, but the announced 9999 bytes would take
        // over 16 minutes at 100 ms each. A probe counts only when its body is complete.
        probeServer.answer(ProbePath, "HTTP/1.1 200 OK\r\nContent-Length: 9999\r\nConnection: close\r\n\r\nup");
        if (probeFault != u"trickle"_s)
            probeServer.answer(ProbePath, ProbeAnswer);
        probeServer.silent = probeFault == u"silent"_s;
        probeServer.trickleMs = probeFault == u"trickle"_s ? ShortTimeoutMs / 4 : 0;
        LocalHttpServer counter;
        counter.answer(CounterPath, http("200 OK", gbk(u"累计访问：1&#10;今天访问：1&#10;"_s)));
        const QString port = probeServer.hostAndPort().section(u':', 1);
        const QUrl probeUrl(
            QString(probe).replace(u"PORT"_s, port).replace(u"CLOSED"_s, QString::number(closedPort())));
        UsageFigures figures;
        fetchToTheEnd(figures, probeUrl, withHost ? counter.hostAndPort() : QString());
        QCOMPARE(figures.total(), u"0"_s);
        QCOMPARE(figures.today(), u"0"_s);
        // The counter would have answered properly, so an empty list shows that the failed probe
        // stopped the fetch before its second request.
        QVERIFY(counter.requests.isEmpty());
        // Without a counter host there is nothing to prepare for, so even the probe must not be
        // sent.
        if (!withHost)
            QVERIFY(probeServer.requests.isEmpty());
    }

    // The requests wait for the network without holding up the windows: typing reaches a box while the
    // probe and the counter are still unanswered, and the figures come afterwards.
    void windowsKeepTakingInput() {
        LocalHttpServer server;
        server.answer(ProbePath, ProbeAnswer);
        server.answer(CounterPath, http("200 OK", gbk(u"累计访问：8&#10今天访问：2&#10"_s)));
        server.holding = true; // until the box has taken the key
        QLineEdit box;
        box.show();
        UsageFigures figures;
        QStringList order;
        connect(&figures, &UsageFigures::changed, this, [&] { order << u"figures"_s; });
        // A longer limit than elsewhere, because the probe stays unanswered until the key has been
        // handled and must not time out meanwhile.
        UsageCountFetch* fetch = UsageCountFetch::start(figures, server.url(u"/probe"_s), server.hostAndPort(), 4000);
        QSignalSpy done(fetch, &UsageCountFetch::finished);
        // Still the starting value: start() returns without waiting for the network.
        QCOMPARE(figures.total(), u"0"_s);
        // Typing is what lets the server answer. If the fetch blocked the event loop, the key
        // would not arrive and the figures could not follow.
        connect(&box, &QLineEdit::textChanged, this, [&] {
            order << u"typed"_s;
            server.release();
        });
        QTRY_VERIFY(!server.requests.isEmpty()); // the probe is waiting for its answer
        // Posted, not sent directly, so the key reaches the box only if the event loop is running.
        // The event queue takes ownership of the event.
        QCoreApplication::postEvent(&box, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s));
        QTRY_COMPARE(box.text(), u"a"_s);
        // The answers may already have come while the key was waited for.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 20000);
        // The exact list also requires that changed is emitted once for the whole fetch, not once
        // per figure.
        QCOMPARE(order, (QStringList{u"typed"_s, u"figures"_s}));
        QCOMPARE(figures.total(), u"8次"_s);
    }

    // Both requests go through the desktop's proxy (here the environment's http_proxy), as a browser's would.
    void requestsGoThroughTheSystemProxy() {
        // One server stands in for the proxy of both hosts. Names under "example" are reserved and
        // lead to no real server, so the figures can only have come through here.
        LocalHttpServer proxy;
        proxy.answer("http://probe.example/probe", ProbeAnswer);
        proxy.answer("http://counter.example" + CounterPath, http("200 OK", gbk(u"累计访问：31&#10今天访问：4&#10"_s)));
        const QByteArray before = qgetenv("http_proxy");
        qputenv("http_proxy", "http://" + proxy.hostAndPort().toLatin1());
        UsageFigures figures;
        fetchToTheEnd(figures, QUrl(u"http://probe.example/probe"_s), u"counter.example"_s);
        // Put back before the comparisons, since a failing one leaves the function at once and
        // later tests would then be sent to a proxy that is gone.
        if (before.isEmpty())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", before);
        QCOMPARE(figures.total(), u"31次"_s);
        QCOMPARE(figures.today(), u"4次"_s);
        // One probe and one counter request, both seen by the proxy.
        QCOMPARE(proxy.requests.size(), 2);
    }

    void defaultSettingsMakeNoRequest() {
        // The expected zeros hold only for a build with both settings empty, so other builds skip
        // the test and make no request from it.
        if (BuildSettings::counterHost[0] != '\0' || BuildSettings::probePage[0] != '\0')
            QSKIP("built with a counter host or probe page");
        UsageFigures figures;
        QSignalSpy done(UsageCountFetch::start(figures), &UsageCountFetch::finished);
        // Even with nothing to ask, the fetch must report its end, and after start() has returned,
        // or the spy would miss it.
        QVERIFY(done.wait());
        QCOMPARE(figures.total(), u"0"_s);
        QCOMPARE(figures.today(), u"0"_s);
    }
};

// Supplies main() with the application object that the QLineEdit test needs. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestUsageCounter)
#include "TestUsageCounter.moc"
