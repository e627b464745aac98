#include "desktop/UsageCounter.h"

#include "desktop/CounterPage.h"
#include "session/UsageFigures.h"
#include "text/Codepage.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The counter's page is a few hundred bytes; anything far bigger is not the page we want.
constexpr qint64 MaxAnswerBytes = 1 << 20;

const QByteArray CounterPath = QByteArrayLiteral("/count/count.asp?id=67262&sx=2&ys=6");

// The counter's address on counterHost ("host" or "host:port"); invalid for anything else.
QUrl counterUrl(const QString& counterHost) {
    const QUrl server(u"http://"_s + counterHost);
    if (counterHost.isEmpty() || !server.isValid() || server.host().isEmpty() || !server.path().isEmpty() ||
        !server.userInfo().isEmpty() || server.hasQuery() || server.hasFragment())
        return {};
    return QUrl::fromEncoded(server.toEncoded() + CounterPath, QUrl::StrictMode);
}

// The toolkit's transfer time-out starts again with every byte, so a server that trickles its answer would
// hold the request for ever: the time-out bounds the whole request instead, from the moment it is sent.
void abortAfter(QNetworkReply* reply, int timeoutMs) {
    QTimer::singleShot(timeoutMs, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
}

} // namespace

UsageCountFetch* UsageCountFetch::start(UsageFigures& figures) {
    return start(figures, QUrl(QString::fromUtf8(BuildSettings::probePage)),
                 QString::fromUtf8(BuildSettings::counterHost));
}

UsageCountFetch* UsageCountFetch::start(UsageFigures& figures, const QUrl& probePage, const QString& counterHost,
                                        int timeoutMs) {
    auto* fetch = new UsageCountFetch(figures, counterHost, timeoutMs);
    const bool web = probePage.isValid() && (probePage.scheme() == u"http"_s || probePage.scheme() == u"https"_s);
    if (counterHost.isEmpty() || !web)
        QTimer::singleShot(0, fetch, &UsageCountFetch::finish); // after the caller has connected
    else
        fetch->probe(probePage);
    return fetch;
}

UsageCountFetch::UsageCountFetch(UsageFigures& figures, const QString& counterHost, int timeoutMs)
    : QObject(&figures), m_figures(figures), m_counterHost(counterHost), m_timeoutMs(timeoutMs),
      m_network(new QNetworkAccessManager(this)) {
    // The desktop's proxy, as a browser on this machine would use it.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

void UsageCountFetch::probe(const QUrl& page) {
    QNetworkRequest request(page);
    // A cached copy would say nothing about the connection.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    QNetworkReply* reply = m_network->get(request);
    abortAfter(reply, m_timeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError)
            askCounter();
        else
            finish();
    });
}

void UsageCountFetch::askCounter() {
    const QUrl url = counterUrl(m_counterHost);
    if (!url.isValid()) {
        m_figures.setFigures(u"次"_s, u"次"_s);
        finish();
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "*/*");
    QNetworkReply* reply = m_network->get(request);
    abortAfter(reply, m_timeoutMs);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxAnswerBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray page =
            reply->error() == QNetworkReply::NoError && status / 100 == 2 ? reply->readAll() : QByteArray();
        const CounterPage::UsageCounts counts = CounterPage::parseUsageCounts(page);
        const QByteArray times = cp(u"次");
        m_figures.setFigures(Codepage::toUnicode(counts.total + times), Codepage::toUnicode(counts.today + times));
        finish();
    });
}

void UsageCountFetch::finish() {
    emit finished();
    deleteLater();
}
