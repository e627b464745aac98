#pragma once

#include "platform/SkinnedWindow.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class UsageFigures;
struct Session;

// The small window for the start-with-session option, the login password change, the usage figures and
// the way to the share that carries new versions. Only a close button on its title bar.
class SettingsWindow : public SkinnedWindow {
    Q_OBJECT
public:
    // The password change works on the session's current account; the usage figures are copied from usage.
    SettingsWindow(const Session& session, const UsageFigures& usage);

    // The share step with the link and access code given, for tests (the build leaves the link empty).
    void openUpdateShare(const QString& link, const QString& accessCode);

private:
    void showSettings(const UsageFigures& usage);
    void toggleAutorun();
    void openConfiguredShare();
    void changePassword();

    const Session& m_session;
    QTabWidget* m_pages;
    QCheckBox* m_autorunBox;
    QLineEdit* m_oldPassword;
    QLineEdit* m_newPassword;
    QLineEdit* m_confirmation;
    QLabel* m_totalLabel;
    QLabel* m_todayLabel;
};
