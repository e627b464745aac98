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
    // Where the entry lives, for a message that says which one could not be changed.
    virtual QString location() const = 0;
};

#ifdef Q_OS_WIN
// The string value "Velkaro" of HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run.
class RegistryAutorun : public AutorunStore {
public:
    bool set(const QString& programPath) override;
    bool remove() override;
    QString location() const override;
};
#endif

// An XDG autostart entry "Velkaro.desktop" in the given folder, started from the run directory.
class XdgAutorun : public AutorunStore {
public:
    explicit XdgAutorun(QString folder);
    bool set(const QString& programPath) override;
    bool remove() override;
    QString location() const override { return entryPath(); }
    QString entryPath() const;
    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is not set.
    static QString defaultFolder();

private:
    QString m_folder;
};

namespace Autorun {
// The program the entry starts: the file that is running, under whatever name it was given.
QString programPath();
// The data of the Run value: the program's path in quotes, so that a folder name with blanks stays one path.
QString runValue(const QString& programPath);
// The desktop's own store, unless a test installed another.
AutorunStore& store();
// Returns the store replaced; null: the desktop's own again. Tests set it through a ScopedOverride.
std::unique_ptr<AutorunStore> setStore(std::unique_ptr<AutorunStore> store);
} // namespace Autorun
