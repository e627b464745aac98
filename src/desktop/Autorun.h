#pragma once

#include <QString>

#include <memory>

// Where the desktop keeps "start this program when the user logs in". One value for this program only.
class AutorunStore {
public:
    virtual ~AutorunStore() = default;
    // Makes the program at programPath (which lives in the run directory) start with the session.
    virtual bool set(const QString& programPath) = 0;
    // Takes the entry away; true also when there was none.
    virtual bool remove() = 0;
};

#ifdef Q_OS_WIN
// The string value "Velkaro" of HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run.
class RegistryAutorun : public AutorunStore {
public:
    bool set(const QString& programPath) override;
    bool remove() override;
};
#endif

// An XDG autostart entry "Velkaro.desktop" in the given folder, started from the run directory.
class XdgAutorun : public AutorunStore {
public:
    explicit XdgAutorun(QString folder);
    bool set(const QString& programPath) override;
    bool remove() override;
    QString entryPath() const;
    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is not set.
    static QString defaultFolder();

private:
    QString m_folder;
};

namespace Autorun {
// The program the entry starts: the run directory and the fixed file name of the program, whatever the
// running file is called.
QString programPath();
// The desktop's own store, unless a test installed another.
AutorunStore& store();
void setStore(std::unique_ptr<AutorunStore> store); // null: the desktop's own again
} // namespace Autorun
