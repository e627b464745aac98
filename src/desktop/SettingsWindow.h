#pragma once

#include "platform/SkinnedWindow.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The small window for the start-with-session option, the login password change, the usage figures and
// the way to the share that carries new versions. Only a close button on its title bar.
class SettingsWindow : public SkinnedWindow {
    Q_OBJECT
public:
    SettingsWindow();

    // The share step with the link and access code given, for tests (the build leaves the link empty).
    void openUpdateShare(const QString& link, const QString& accessCode);

private:
    void showSettings();
    void toggleAutorun();
    void openConfiguredShare();
    void changePassword();

    QTabWidget* m_pages;
    QCheckBox* m_autorunBox;
    QLineEdit* m_oldPassword;
    QLineEdit* m_newPassword;
    QLineEdit* m_confirmation;
    QLabel* m_totalLabel;
    QLabel* m_todayLabel;
};
