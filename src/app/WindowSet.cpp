#include "app/WindowSet.h"

#include "accounts/LoginWindow.h"
#include "accounts/RegisterWindow.h"
#include "desktop/SettingsWindow.h"
#include "table/MainWindow.h"

#include <QApplication>
#include <QPointer>

namespace {

struct Loaded {
    QPointer<LoginWindow> login;
    QPointer<RegisterWindow> registration;
    QPointer<MainWindow> main;
    QPointer<SettingsWindow> settings;
    // A creation that is still running (its effect or a message lets events through) is not started twice.
    bool creating[4] = {};
};

Loaded& loaded() {
    static Loaded windows;
    return windows;
}

bool anyLoaded() {
    const Loaded& w = loaded();
    return w.login || w.registration || w.main || w.settings;
}

void bringForward(QWidget* window) {
    if (window->isMinimized()) {
        window->showNormal();
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// The run ends when the last of the program's windows is gone, not when the last one is hidden: LoginWindow
// stays loaded, hidden, while RegisterWindow is open.
void endRunIfNoneLeft() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (!anyLoaded())
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

template <typename Window> Window* load(QPointer<Window>& slot, bool& creating, void (*whenDestroyed)()) {
    if (slot) {
        bringForward(slot);
        return slot;
    }
    if (creating)
        return nullptr;
    QApplication::setQuitOnLastWindowClosed(false); // endRunIfNoneLeft decides
    creating = true;
    auto* window = new Window; // runs the window's creation handler
    creating = false;
    window->setAttribute(Qt::WA_DeleteOnClose);
    slot = window;
    QObject::connect(window, &QObject::destroyed, QCoreApplication::instance(), [whenDestroyed] {
        if (whenDestroyed)
            whenDestroyed();
        endRunIfNoneLeft();
    });
    window->show();
    return window;
}

void registrationGone() {
    // Back in front without staying on top.
    if (LoginWindow* login = loaded().login) {
        login->show();
        login->raise();
        login->activateWindow();
    }
}

void mainGone() {
    // MainWindow takes its SearchPanel with it; an open SettingsWindow goes too.
    if (SettingsWindow* settings = loaded().settings)
        settings->close();
}

} // namespace

namespace WindowSet {

LoginWindow* loginWindow() {
    return loaded().login;
}

RegisterWindow* registerWindow() {
    return loaded().registration;
}

MainWindow* mainWindow() {
    return loaded().main;
}

SettingsWindow* settingsWindow() {
    return loaded().settings;
}

LoginWindow* loadLoginWindow() {
    return load(loaded().login, loaded().creating[0], nullptr);
}

RegisterWindow* loadRegisterWindow() {
    RegisterWindow* window = load(loaded().registration, loaded().creating[1], &registrationGone);
    if (window) {
        if (LoginWindow* login = loaded().login)
            login->hide();
    }
    return window;
}

MainWindow* loadMainWindow() {
    return load(loaded().main, loaded().creating[2], &mainGone);
}

SettingsWindow* loadSettingsWindow() {
    return load(loaded().settings, loaded().creating[3], nullptr);
}

void destroyAll() {
    Loaded& w = loaded();
    delete w.settings.data();
    delete w.registration.data();
    delete w.main.data();
    delete w.login.data();
}

} // namespace WindowSet
