#pragma once

#include "kit/SkinnedWindow.h"
#include "vault/SecretBytes.h"

#include <QByteArray>

class QLineEdit;
class QPushButton;

// Stands in for the program's windows while it is locked: shows the account, which cannot be changed here,
// and asks for its login password. It decides nothing itself: it hands the typed password on, and reports
// the user closing it.
class LockWindow : public SkinnedWindow {
    Q_OBJECT
public:
    explicit LockWindow(const QByteArray& account);

    // The login's own warning for a wrong password; the boxes stay as they are.
    void refusePassword();
    // Lets the next close go through instead of reporting it.
    void allowClose() { m_closeAllowed = true; }

signals:
    // The typed password, converted to the code page; the window keeps no plain copy of it.
    void unlockRequested(const SecretBytes& password);
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void unlock();

    QLineEdit* m_account;
    QLineEdit* m_password;
    QPushButton* m_unlockButton;
    bool m_closeAllowed = false;
};
