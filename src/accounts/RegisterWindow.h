#pragma once

#include "platform/SkinnedWindow.h"

class QLineEdit;
class QPushButton;

// Makes a new local account and its empty entry store, then hands the name back to the login window.
class RegisterWindow : public SkinnedWindow {
    Q_OBJECT
public:
    RegisterWindow();

    // Runs on the confirm button and on Enter in any of the three edit boxes.
    void registerAccount();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void requestDestruction();

    QLineEdit* m_name;
    QLineEdit* m_password;
    QLineEdit* m_confirmation;
    QPushButton* m_confirmButton;
    bool m_closing = false;
};
