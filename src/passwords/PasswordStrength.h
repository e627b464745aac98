#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// How hard a password is to guess, by zxcvbn's estimate: one attacker's guess count turned into a score
// and into the time an offline attack on a slow hash (ten thousand guesses a second) would need.
class PasswordStrength {
public:
    // The password and the user's words are code-page bytes. User words (an account name, a category)
    // count as the first an attacker tries; empty ones are ignored. An empty password scores 0.
    static PasswordStrength of(QByteArrayView password, const QList<QByteArray>& userWords = {});

    // 0 (guessed at once) to 4 (very hard), with zxcvbn's thresholds of 10^3, 10^6, 10^8 and 10^10 guesses.
    int score() const { return m_score; }
    // Scores 0 and 1: what a health check of the table reports.
    bool isWeak() const { return m_score <= 1; }
    double guesses() const { return m_guesses; }
    // "不到一秒", "3小时", "上百年": the guessing time in words.
    QString guessTime() const;
    // A short reason for any score below 3 ("太短", "是常用的单词或密码"...); empty from 3 up.
    QString reason() const { return m_reason; }

    // The guessing time of a guess count, in words.
    static QString guessTimeWords(double guesses);

private:
    int m_score = 0;
    double m_guesses = 1;
    QString m_reason;
};
