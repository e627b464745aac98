#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Reading the two usage figures out of the hit-counter's page. The page is code-page text; positions and
// lengths count its bytes and every search steps over whole characters.
namespace CounterPage {

// What lies between the first startMarker and the next endMarker after it, ASCII letters compared without
// regard to case; empty when either marker is missing (or nothing lies between them).
QByteArray textBetween(QByteArrayView text, QByteArrayView startMarker, QByteArrayView endMarker);

struct UsageCounts {
    QByteArray total;
    QByteArray today;
};

// The figures as the page gives them, not checked to be numbers. The page counts up to its first zero byte.
UsageCounts parseUsageCounts(QByteArrayView page);

} // namespace CounterPage
