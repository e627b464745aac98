/*
 * Builds a lookalike of the login with the account filled in and fixed, and turns what the user
 * does into signals. The button and Enter in the password box both lead to unlock(), which
 * converts the text and sends it out; closing sends closeRequested until allowClose() has been
 * called. The receiver judges the password and answers a wrong one through refusePassword().
 */
#include "accounts/LockWindow.h"

#include "accounts/LoginWindow.h"
#include "kit/DesignedControl.h"
#include "text/Codepage.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

// The login window's size and places, so that the two look alike.
LockWindow::LockWindow(const QByteArray& account) : SkinnedWindow(u"已锁定"_s, QSize(367, 153)) {
    setObjectName(u"LockWindow"_s);
    QLabel* accountLabel = placed(new QLabel(u"账户："_s, this), u"标签EX1"_s, QRect(39, 48, 56, 24));
    QLabel* passwordLabel = placed(new QLabel(u"密码："_s, this), u"标签EX2"_s, QRect(39, 88, 56, 24));
    m_account = placed(new QLineEdit(Codepage::toUnicode(account), this), u"编辑框EX_账户"_s, QRect(84, 45, 168, 31));
    m_account->setReadOnly(true);
    // A read-only box can still take the focus by click or Tab; without this the cursor could land
    // where typing does nothing.
    m_account->setFocusPolicy(Qt::NoFocus);
    m_password = placed(new QLineEdit(this), u"编辑框EX_密码"_s, QRect(84, 85, 168, 31));
    m_password->setEchoMode(QLineEdit::Password);
    labelled(m_account, accountLabel);
    labelled(m_password, passwordLabel);
    m_unlockButton = placed(new QPushButton(u"解锁"_s, this), u"按钮EX1_解锁"_s, QRect(275, 43, 56, 33));
    placed(new QLabel(u"已锁定，表格内容都还在。请输入登录密码解锁。"_s, this), u"标签EX3"_s, QRect(39, 120, 310, 28));

    connect(m_unlockButton, &QPushButton::clicked, this, &LockWindow::unlock);
    connect(m_password, &QLineEdit::returnPressed, this, &LockWindow::unlock);
    m_password->setFocus();
}

void LockWindow::unlock() {
    QByteArray typed = Codepage::fromUnicode(m_password->text());
    const SecretBytes password{QByteArrayView(typed)};
    // The SecretBytes copy is made first, then the plain bytes are wiped before the signal,
    // because directly connected slots run inside the emit.
    wipe(typed);
    emit unlockRequested(password);
}

void LockWindow::refusePassword() {
    refuseCredentials();
}

void LockWindow::closeEvent(QCloseEvent* event) {
    if (m_closeAllowed) {
        event->accept();
        return;
    }
    // Whoever locked decides what closing means (end the run, perhaps after asking).
    event->ignore();
    emit closeRequested();
}
