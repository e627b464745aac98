#pragma once

#include "kit/SkinnedWindow.h"

class DiskState;
class SecretBytes;

class QCheckBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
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

    // Empties the three password boxes and their undo history (before the window is hidden by a lock).
    void clearPasswordBoxes();

signals:
    // The user changed when the program locks by itself (minutes without input, 0 for never; whether the
    // screen lock locks it too). Given even when the settings file could not keep them.
    void lockSettingsChanged(int idleMinutes, bool onScreenLock);
    // The user set the global shortcut of auto-type (keys in Qt's portable text, empty for none). Given even
    // when the settings file could not keep it.
    void autoTypeShortcutChanged(const QString& keys);
    // The button beside the page selectors: the list of kept versions of the account's store.
    void versionsRequested();
    // A password change sealed the entry store again under newKey; the store file went from before to after.
    void entryKeyChanged(const SecretBytes& newKey, const DiskState& before, const DiskState& after);
    // The stores moved (or were copied) to another data folder, which the program uses from now on.
    void dataFolderChanged();

private:
    void showSettings(const UsageFigures& usage);
    void toggleAutorun();
    void openConfiguredShare();
    void changePassword();
    void idleMinutesEdited(int minutes);
    void screenLockToggled(bool on);
    void chooseDataFolder();
    void showDataFolder();
    void autoTypeKeysEdited();

    const Session& m_session;
    QTabWidget* m_pages;
    QCheckBox* m_autorunBox;
    QLineEdit* m_oldPassword;
    QLineEdit* m_newPassword;
    QLineEdit* m_confirmation;
    QLabel* m_totalLabel;
    QLabel* m_todayLabel;
    QSpinBox* m_idleMinutes;
    QCheckBox* m_screenLockBox;
    QLabel* m_dataFolderLabel;
    QKeySequenceEdit* m_autoTypeKeys;
};
