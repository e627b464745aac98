#pragma once

#include <QObject>
#include <QString>

// The two usage figures fetched at the main window's creation, as shown: the total and today's count,
// each "0" until a fetch succeeds. The main window shows them as they change; the settings window copies
// them once when it is made.
class UsageFigures : public QObject {
    Q_OBJECT
public:
    explicit UsageFigures(QObject* parent = nullptr);

    QString total() const { return m_total; }
    QString today() const { return m_today; }
    void setFigures(const QString& total, const QString& today);

signals:
    void changed();

private:
    QString m_total;
    QString m_today;
};
