/*
 * Stores both figures before emitting changed, so a slot that reads either one sees the new pair.
 */
#include "session/UsageFigures.h"

using namespace Qt::StringLiterals;

UsageFigures::UsageFigures(QObject* parent) : QObject(parent), m_total(u"0"_s), m_today(u"0"_s) {}

void UsageFigures::setFigures(const QString& total, const QString& today) {
    m_total = total;
    m_today = today;
    emit changed();
}
