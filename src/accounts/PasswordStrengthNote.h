#pragma once

#include "kit/BalloonTip.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class QLineEdit;

// A note beside a new-password box, shown while what is typed meets the designed rules but the strength
// estimate rates it easy to guess: it names why and how soon it would be guessed. It asks nothing, so the
// user may go on as typed or change it; outside the window, so it covers none of its controls.
class PasswordStrengthNote : public QObject {
    Q_OBJECT
public:
    // name: the account name the password belongs to, tried first by a guesser.
    PasswordStrengthNote(QLineEdit* box, std::function<QByteArray()> name);

    // The text for a password and name: empty when the designed rules refuse it (they speak first) or the
    // estimate does not rate it weak.
    static QString textFor(QByteArrayView password, QByteArrayView name);
    const BalloonTip& balloon() const { return m_balloon; }

private:
    void update();

    QLineEdit* m_box;
    std::function<QByteArray()> m_name;
    BalloonTip m_balloon;
};
