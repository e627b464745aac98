#pragma once

#include "platform/SkinnedWindow.h"

#include <QByteArray>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The first window of every run: makes the account store on a first start, fills in the remembered account,
// logs in, and opens the registration.
class LoginWindow : public SkinnedWindow {
    Q_OBJECT
public:
    LoginWindow();

    // The account box, as registration hands back the new name.
    void setAccountText(const QByteArray& account);

    // Runs on the login button and on Enter in either edit box.
    void login();
    void openRegistration();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showLogin();
    void requestDestruction();

    QLineEdit* m_account;
    QLineEdit* m_password;
    QPushButton* m_loginButton;
    QPushButton* m_registerButton;
    QCheckBox* m_remember;
    bool m_closing = false;
};
