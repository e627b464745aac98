/*
 * Asks the user for a password and returns it as SecretBytes, or nothing on cancel. askPassword
 * packs title and text into a request and gives it to the presenter when one is set; otherwise it
 * runs a PasswordDialog. The dialog's buttons only end it as accepted or rejected, so the text is
 * fetched afterwards through takePassword, while the dialog still exists.
 */
#include "kit/PasswordPrompt.h"

#include "kit/SkinnedWindow.h"
#include "kit/WindowFrame.h"
#include "text/Codepage.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

PasswordPresenter& presenter() {
    static PasswordPresenter p;
    return p;
}

// Skinned as the message box is (the kit's title bar with the title and a close button, the text, buttons
// below), with the password box between text and buttons.
class PasswordDialog : public QDialog {
public:
    explicit PasswordDialog(const PasswordRequest& request) : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
        setObjectName(u"PasswordPrompt"_s);
        setWindowTitle(request.title);
        setModal(true);
        auto* frame = new WindowFrame(this, {});
        frame->setAccessibleName(request.title);
        auto* layout = new QVBoxLayout(this);
        // The frame is not part of the layout, so the top margin keeps the text 10 pixels below
        // its bar.
        layout->setContentsMargins(12, frame->barHeight() + 10, 12, 10);
        auto* text = new QLabel(request.text, this);
        text->setObjectName(u"MessageText"_s);
        text->setWordWrap(true);
        text->setMinimumWidth(260);
        layout->addWidget(text);
        m_box = new QLineEdit(this);
        m_box->setObjectName(u"PasswordBox"_s);
        m_box->setEchoMode(QLineEdit::Password);
        m_box->setAccessibleName(u"密码"_s);
        layout->addWidget(m_box);
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* confirm = new QPushButton(u"确认"_s, this);
        confirm->setObjectName(u"MessageButton1"_s);
        confirm->setDefault(true);
        auto* cancel = new QPushButton(u"取消"_s, this);
        cancel->setObjectName(u"MessageButton2"_s);
        // An auto-default button would become the default while focused; with this off, Enter
        // means 确认 even then.
        cancel->setAutoDefault(false);
        connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(confirm);
        row->addWidget(cancel);
        row->addStretch();
        layout->addLayout(row);
        m_box->setFocus();
    }
    // The typed text in guarded memory; the box is emptied.
    SecretBytes takePassword() {
        QString typed = m_box->text();
        m_box->clear();
        QByteArray bytes = Codepage::fromUnicode(typed);
        typed.fill(QChar(0));
        SecretBytes secret{QByteArrayView(bytes)};
        // Wiped only now, because secret is built from a view of these bytes.
        wipe(bytes);
        return secret;
    }

private:
    QLineEdit* m_box;
};

} // namespace

std::optional<SecretBytes> askPassword(const QString& title, const QString& text) {
    const PasswordRequest request{title, text};
    if (presenter())
        return presenter()(request);
    PasswordDialog box(request);
    const bool accepted = box.exec() == QDialog::Accepted;
    // Taken before the result is checked, so a cancelled box is emptied too.
    SecretBytes typed = box.takePassword();
    if (!accepted)
        return std::nullopt;
    // Confirming an empty box still returns a value, which keeps it distinct from a cancel.
    return typed;
}

PasswordPresenter setPasswordPresenter(PasswordPresenter p) {
    return std::exchange(presenter(), std::move(p));
}
