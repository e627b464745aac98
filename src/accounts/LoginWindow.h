#pragma once

#include "kit/SkinnedWindow.h"

#include <QByteArray>

class QCheckBox;
class QLineEdit;
class QPushButton;
struct Session;

// The first window of every run: makes the account store on a first start, fills in the remembered account,
// logs in, and asks for the registration. It writes the typed account and, on a match, its entry key into
// the session it is handed; which window comes next is the shell's to decide.
class LoginWindow : public SkinnedWindow {
    Q_OBJECT
public:
    explicit LoginWindow(Session& session);

    // The account box, as registration hands back the new name.
    void setAccountText(const QByteArray& account);

    // Runs on the login button and on Enter in either edit box.
    void login();
    void openRegistration();

signals:
    // A record matched: the session holds the account and its entry key. Sent once per matching record,
    // before the login message; the handler then goes on and reads the check box.
    void loginSucceeded();
    void registerRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showLogin();
    // Folds in the conflict copies of the account store and says what came in (what was left, only when told).
    void foldInAccountCopies(bool tellLeft);

    Session& m_session;
    QLineEdit* m_account;
    QLineEdit* m_password;
    QPushButton* m_loginButton;
    QPushButton* m_registerButton;
    QCheckBox* m_remember;
    bool m_closing = false;
};

// The message a login shows for a wrong name or password.
void refuseCredentials();
