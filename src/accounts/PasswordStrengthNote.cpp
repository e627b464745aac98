/*
 * Rates a new password as it is typed and shows or hides a balloon beside the window. Each edit by
 * the user runs update(), which converts the text, asks textFor() for the wording and wipes the
 * bytes; an empty answer means hide. The object is a child of the box it watches, so it is deleted
 * along with it.
 */
#include "accounts/PasswordStrengthNote.h"

#include "accounts/PasswordRules.h"
#include "passwords/PasswordStrength.h"
#include "text/Codepage.h"
#include "vault/SecretBytes.h"

#include <QLabel>
#include <QLineEdit>

PasswordStrengthNote::PasswordStrengthNote(QLineEdit* box, std::function<QByteArray()> name)
    : QObject(box), m_box(box), m_name(std::move(name)) {
    m_balloon.attachBalloonTip(box, QString());
    connect(box, &QLineEdit::textEdited, this, &PasswordStrengthNote::update);
}

QString PasswordStrengthNote::textFor(QByteArrayView password, QByteArrayView name) {
    if (password.size() < PasswordRules::minPasswordBytes || password.size() > PasswordRules::maxPasswordBytes ||
        PasswordRules::startsWithChineseCharacter(password))
        return {};
    const PasswordStrength strength = PasswordStrength::of(password, {name.toByteArray()});
    if (!strength.isWeak())
        return {};
    return QStringLiteral("这个密码容易被猜到：%1，大约%2就能猜中").arg(strength.reason(), strength.guessTime());
}

void PasswordStrengthNote::update() {
    QByteArray typed = Codepage::fromUnicode(m_box->text());
    const QString text = textFor(typed, m_name());
    wipe(typed);
    if (text.isEmpty()) {
        if (QWidget* note = m_balloon.shownNote())
            note->hide();
        return;
    }
    const QWidget* window = m_box->window();
    // Four pixels to the right of the window and level with the box: in a window 357 wide with the
    // box at y 81, the local point is (361, 81).
    const QPoint beside = window->mapToGlobal(QPoint(window->width() + 4, m_box->mapTo(window, QPoint(0, 0)).y()));
    m_balloon.showBalloonAt(beside.x(), beside.y(), text);
}
