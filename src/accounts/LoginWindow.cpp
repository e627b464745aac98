/*
 * Runs the login dialog from its construction to the saved "remember" setting. The constructor
 * builds the controls and ends in showLogin, which makes the account store if needed, folds in
 * conflict copies and fills in the remembered account. A login turns the typed text into code-page
 * bytes, puts the account into the shared Session and leaves the decision to
 * AccountStore::matchCredentials. On a match its callback stores the entry key and emits
 * loginSucceeded while login() is still running, and only afterwards is the check box written to
 * the settings.
 */
#include "accounts/LoginWindow.h"

#include "accounts/AccountStore.h"
#include "kit/DesignedControl.h"
#include "kit/MessageBoxEx.h"
#include "kit/WindowEffect.h"
#include "session/Session.h"
#include "session/SettingsFile.h"
#include "text/Codepage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

void refuseCredentials() {
    MessageBoxEx(u"告警 :"_s, u"密码或账户错误"_s, {u"确认"_s});
}

LoginWindow::LoginWindow(Session& session) : SkinnedWindow(u"登录"_s, QSize(367, 153)), m_session(session) {
    // Qt deletes the window after it closes, so it must be created with new, and a plain pointer
    // to it is dead afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    QLabel* accountLabel = placed(new QLabel(u"账户："_s, this), u"标签EX1"_s, QRect(39, 48, 56, 24));
    QLabel* passwordLabel = placed(new QLabel(u"密码："_s, this), u"标签EX2"_s, QRect(39, 88, 56, 24));

    m_account = new QLineEdit(this);
    m_account->setObjectName(u"编辑框EX_账户"_s);
    m_account->setGeometry(84, 45, 168, 31);
    m_password = new QLineEdit(this);
    m_password->setObjectName(u"编辑框EX_密码"_s);
    m_password->setGeometry(84, 85, 168, 31);
    labelled(m_account, accountLabel);
    labelled(m_password, passwordLabel);

    m_loginButton = new QPushButton(u"登录"_s, this);
    m_loginButton->setObjectName(u"按钮EX1_登录"_s);
    m_loginButton->setGeometry(275, 43, 56, 33);
    m_registerButton = new QPushButton(u"注册"_s, this);
    m_registerButton->setObjectName(u"按钮EX1_注册"_s);
    m_registerButton->setGeometry(275, 83, 56, 33);

    m_remember = new QCheckBox(u"是否保存账号"_s, this);
    m_remember->setObjectName(u"选择框EX1"_s);
    m_remember->setGeometry(49, 120, 103, 32);

    connect(m_loginButton, &QPushButton::clicked, this, &LoginWindow::login);
    connect(m_account, &QLineEdit::returnPressed, this, &LoginWindow::login);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindow::login);
    connect(m_registerButton, &QPushButton::clicked, this, &LoginWindow::openRegistration);

    // Runs before the creator can connect to any signal, so nothing in showLogin may rely on a
    // listener.
    showLogin();
}

namespace {

QString unreadableAccountsText(const StoreStatus& status) {
    return u"无法登录："_s + AccountStore::refusalNotice(status);
}

} // namespace

void LoginWindow::showLogin() {
    // Comes before the fold, which then has a store to fold into even on a first start.
    // CouldNotCreate does not stop the window from opening.
    switch (AccountStore::ensureAccountStore()) {
    case AccountStore::Ensured::Created:
        MessageBoxEx(u"提示 :"_s, AccountStore::firstRunNotice());
        break;
    case AccountStore::Ensured::CouldNotCreate:
        MessageBoxEx(u"提示 :"_s, AccountStore::cannotCreateNotice());
        break;
    case AccountStore::Ensured::Existed:
        break;
    }
    foldInAccountCopies(true);
    playWindowEffect(this, 4);
    if (SettingsFile::readYes(SettingsFile::rememberAccountKey())) {
        m_account->setText(Codepage::toUnicode(SettingsFile::readValue(SettingsFile::accountKey())));
        m_remember->setChecked(true);
    } else {
        m_remember->setChecked(false);
    }
    m_password->setEchoMode(QLineEdit::Password);
}

// Copies folded in are always reported; tellLeft adds the case where nothing was folded. With one
// unreadable copy and none folded, the call from showLogin shows the notice and the call from
// login() stays silent.
void LoginWindow::foldInAccountCopies(bool tellLeft) {
    const AccountStore::FoldedCopies folded = AccountStore::foldInConflictCopies();
    // A copy that cannot be read is named at the start, not again at every press of the login button.
    if (!folded.folded.isEmpty() || (tellLeft && folded.any()))
        MessageBoxEx(u"提示 :"_s, AccountStore::foldedNotice(folded), {u"确认"_s});
}

void LoginWindow::setAccountText(const QByteArray& account) {
    m_account->setText(Codepage::toUnicode(account));
}

void LoginWindow::login() {
    const QByteArray account = Codepage::fromUnicode(m_account->text());
    QByteArray typed = Codepage::fromUnicode(m_password->text());
    const SecretBytes password{QByteArrayView(typed)};
    // Must follow the construction of password, or the overwritten bytes would be checked instead
    // of the typed ones.
    wipe(typed);

    // Set before the check because loginSucceeded handlers find the account in the session. A
    // refused login leaves the typed name here too, so a filled currentAccount does not prove a
    // login.
    m_session.currentAccount = account;
    // A sync engine may have brought the other computer's accounts while this window was open.
    foldInAccountCopies(false);
    // The shell brings the main window forward and closes this one once the handler has returned, so the
    // check box below can still be read.
    bool matched = false;
    const StoreStatus read =
        AccountStore::matchCredentials(account, password, [this, &matched](const SecretBytes& entryKey) {
            matched = true;
            // The key has to be in the session before the signal, since handlers run inside the
            // emit.
            m_session.entryKey = entryKey;
            emit loginSucceeded();
            MessageBoxEx(u"提示 :"_s, u"登录成功"_s, {u"确认"_s}, 1, 3000);
        });
    // A damaged or unreadable account file, or a machine that refused the derivation its memory, is not a
    // wrong password: retyping it would never help.
    if (!read && read.error() != StoreError::Missing) {
        MessageBoxEx(u"告警 :"_s, unreadableAccountsText(read), {u"确认"_s});
        return;
    }
    // Also reached when the account file is missing, which the check above lets through: without a
    // file no account can match, so the ordinary warning is shown.
    if (!matched) {
        refuseCredentials();
        return;
    }
    if (m_remember->isChecked()) {
        SettingsFile::writeYes(SettingsFile::rememberAccountKey(), true);
        SettingsFile::writeValue(SettingsFile::accountKey(), m_session.currentAccount);
    } else {
        // Only the flag is cleared. A name saved earlier stays in the settings, but showLogin does
        // not read it while the flag is off.
        SettingsFile::writeYes(SettingsFile::rememberAccountKey(), false);
    }
}

void LoginWindow::openRegistration() {
    emit registerRequested();
}

void LoginWindow::closeEvent(QCloseEvent* event) {
    // A repeated close event skips the effect but is still accepted.
    if (!m_closing) {
        m_closing = true;
        playWindowEffect(this, 4);
    }
    event->accept();
}
