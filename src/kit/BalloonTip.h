#pragma once

#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

// The kit's balloon tip ("气球提示框1"): a small note without icon shown at a screen position for a moment.
class BalloonTip {
public:
    BalloonTip() = default;
    ~BalloonTip();
    BalloonTip(const BalloonTip&) = delete;
    BalloonTip& operator=(const BalloonTip&) = delete;
    void attachBalloonTip(QWidget* control, const QString& defaultText);
    void showBalloonAt(int screenX, int screenY, const QString& text);
    // The note currently shown, or null; for tests.
    QLabel* shownNote() const;
    QString defaultText() const { return m_defaultText; }

private:
    QWidget* m_control = nullptr;
    QString m_defaultText;
    QPointer<QLabel> m_note;
};
