/*
 * Makes the program start at login, or stops that, through a registry value on Windows and a
 * desktop entry file elsewhere. Autorun::store() hands out the platform's store, created on first
 * use and kept in a single slot that setStore() can swap. The path given to set() is quoted and
 * escaped for its destination first, and set() and remove() report failure as false.
 */
#include "desktop/Autorun.h"

#include "vault/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

using namespace Qt::StringLiterals;

#ifdef Q_OS_WIN
namespace {
const QString RunKey = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"_s;
const QString ValueName = u"Velkaro"_s;
} // namespace

bool RegistryAutorun::set(const QString& programPath) {
    QSettings run(RunKey, QSettings::NativeFormat);
    run.setValue(ValueName, Autorun::runValue(programPath));
    // sync() comes before status(), so a write that failed is part of the answer.
    run.sync();
    return run.status() == QSettings::NoError;
}

QString RegistryAutorun::location() const {
    return RunKey + u'\\' + ValueName;
}

bool RegistryAutorun::remove() {
    QSettings run(RunKey, QSettings::NativeFormat);
    run.remove(ValueName);
    run.sync();
    return run.status() == QSettings::NoError;
}
#endif

namespace {

// A desktop entry's string values escape backslashes and control characters.
QString escapeString(const QString& value) {
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += u"\\\\"_s;
        else if (c == u'\n')
            out += u"\\n"_s;
        else if (c == u'\r')
            out += u"\\r"_s;
        else if (c == u'\t')
            out += u"\\t"_s;
        else
            out += c;
    }
    // Readers skip blanks after the equals sign, so a leading one must be written as \s. This runs
    // after the loop, which would otherwise double the new backslash.
    if (out.startsWith(u' '))
        out.replace(0, 1, u"\\s"_s);
    return out;
}

// One quoted argument of Exec: inside the quotes ", `, $ and \ take a backslash, and % is doubled because
// it introduces field codes; the whole value is then escaped as a string.
QString execArgument(const QString& path) {
    QString quoted = u"\""_s;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return escapeString(quoted);
}

} // namespace

XdgAutorun::XdgAutorun(QString folder) : m_folder(std::move(folder)) {}

QString XdgAutorun::entryPath() const {
    return QDir(m_folder).filePath(u"Velkaro.desktop"_s);
}

QString XdgAutorun::defaultFolder() {
    // The desktop's convention for this one path; QStandardPaths honours XDG_CONFIG_HOME.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(u"autostart"_s);
}

bool XdgAutorun::set(const QString& programPath) {
    if (!QDir().mkpath(m_folder))
        return false;
    // Path is a plain string value, not a command: it gets the string escapes but no quotes and no
    // doubled %.
    const QString folder = QFileInfo(programPath).absolutePath();
    const QString entry = u"[Desktop Entry]\n"
                          u"Type=Application\n"
                          u"Name=Velkaro\n"
                          u"Exec="_s +
                          execArgument(programPath) + u"\nPath="_s + escapeString(folder) +
                          u"\nTerminal=false\n"
                          u"X-GNOME-Autostart-enabled=true\n"_s;
    // Written whole or not at all, so a session never starts from half an entry.
    return writeFileAtomically(entryPath(), entry.toUtf8());
}

bool XdgAutorun::remove() {
    QFile file(entryPath());
    return !file.exists() || file.remove();
}

namespace Autorun {

QString programPath() {
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

QString runValue(const QString& programPath) {
    return u'"' + QDir::toNativeSeparators(programPath) + u'"';
}

namespace {
// The one slot behind store() and setStore(). Null means that the next store() call creates the
// platform's own.
std::unique_ptr<AutorunStore>& installed() {
    static std::unique_ptr<AutorunStore> s;
    return s;
}
} // namespace

AutorunStore& store() {
    std::unique_ptr<AutorunStore>& s = installed();
    if (!s) {
#ifdef Q_OS_WIN
        s = std::make_unique<RegistryAutorun>();
#else
        s = std::make_unique<XdgAutorun>(XdgAutorun::defaultFolder());
#endif
    }
    return *s;
}

// Ownership of the old store passes to the caller. A reference obtained earlier from store()
// dangles once that old store is destroyed.
std::unique_ptr<AutorunStore> setStore(std::unique_ptr<AutorunStore> s) {
    return std::exchange(installed(), std::move(s));
}

} // namespace Autorun
