#pragma once

class LoginWindow;
class RegisterWindow;
class MainWindow;
class SettingsWindow;

// Which of the program's windows exist. Loading a window that is loaded already makes no second one: the
// existing window is restored if minimised, otherwise activated, and its creation does not run again.
// Every window is top-level, without parent, not modal, and destroyed after the handler that asks for it.
namespace WindowSet {
LoginWindow* loginWindow(); // null when not loaded
RegisterWindow* registerWindow();
MainWindow* mainWindow();
SettingsWindow* settingsWindow();

LoginWindow* loadLoginWindow();
RegisterWindow* loadRegisterWindow(); // also hides LoginWindow
MainWindow* loadMainWindow();
SettingsWindow* loadSettingsWindow();
} // namespace WindowSet

namespace WindowSet {
// The exit clean-up: destroys whatever window is still loaded (a run that ended by other means than the last
// window closing).
void destroyAll();
} // namespace WindowSet
