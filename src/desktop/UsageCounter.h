#pragma once

#include "BuildSettings.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class UsageFigures;

// At the main window's creation: when the probe page (http or https) answers afresh, past every cache, the
// counter's page is asked for and the total and today's figure are set, each followed by "次" (a failed
// request or a page without the markers leaves "次" alone); without a connection the figures are left as
// they are. The requests run while the windows go on taking input, through the system's proxy settings,
// each bounded as a whole by the time-out (an answer still coming in then counts as failed). The fetch
// belongs to the figures and ends with them at the latest.
class UsageCountFetch : public QObject {
    Q_OBJECT
public:
    // With the build's probe page and counter host; an empty one makes no request.
    static UsageCountFetch* start(UsageFigures& figures);
    static UsageCountFetch* start(UsageFigures& figures, const QUrl& probePage, const QString& counterHost,
                                  int timeoutMs = BuildSettings::networkTimeoutMs);

signals:
    // Emitted once, when the fetch is over (figures set or left alone); the object then deletes itself.
    void finished();

private:
    UsageCountFetch(UsageFigures& figures, const QString& counterHost, int timeoutMs);
    void probe(const QUrl& page);
    void askCounter();
    void finish();

    UsageFigures& m_figures;
    QString m_counterHost;
    int m_timeoutMs;
    QNetworkAccessManager* m_network;
};
