#pragma once

#include "BuildSettings.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

class UsageFigures;

// At the main window's creation: when the probe page answers, fetch the counter page and set the total and
// today's figure followed by "次"; without a connection the figures are left as they are. Blocks for at
// most the configured time-outs.
void fetchUsageCountsIfConnected(UsageFigures& figures);

// The same with the probe page and the counter host given, for tests (the build settings are empty by
// default). An empty host or probe makes no request.
void fetchUsageCountsIfConnected(UsageFigures& figures, const QUrl& probePage, const QString& counterHost,
                                 int timeoutMs = BuildSettings::networkTimeoutMs);

// True when the probe page (http or https) can be fetched afresh, past every cache, within the time-out.
bool isConnected(const QUrl& probePage, int timeoutMs = BuildSettings::networkTimeoutMs);

// Asks the counter on counterHost ("host" or "host:port") for its page and sets today's figure and the
// total, each followed by "次"; a failed request or a page without the markers leaves "次" alone.
void fetchUsageCounts(UsageFigures& figures, const QString& counterHost,
                      int timeoutMs = BuildSettings::networkTimeoutMs);

// One HTTP/1.0 GET with "Accept: */*"; the body of a 2xx answer, empty on any failure or time-out.
QByteArray httpGet10(const QString& hostAndPort, const QByteArray& pathAndQuery,
                     int timeoutMs = BuildSettings::networkTimeoutMs);
