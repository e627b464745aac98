#include "session/SettingsFile.h"

#include "text/Codepage.h"
#include "vault/AtomicFile.h"
#include "vault/RunDirectory.h"

#include <QFile>

#include <cstring>
#include <string>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace {

// Raw code-page bytes in and out; quotes keep a value's outer blanks, as other INI readers expect.
void configure(CSimpleIniCaseA& ini) {
    ini.SetUnicode(false);
    ini.SetSpaces(false);
    ini.SetQuotes(true);
    ini.SetMultiLine(false);
}

// False when an existing file cannot be read: writing then would drop its other entries.
bool load(CSimpleIniCaseA& ini) {
    configure(ini);
    QFile file(SettingsFile::path());
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    return ini.LoadData(bytes.constData(), size_t(bytes.size())) >= 0;
}

// A reader takes one pair of outer quotes off a value, and the writer adds a pair only where a value has outer
// blanks; so every value that itself starts and ends with one (an account named "bob", quotes and all) gets a
// pair of its own to lose, the entries read from the file as much as the one written.
bool keepOuterQuotes(CSimpleIniCaseA& ini) {
    CSimpleIniCaseA::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const CSimpleIniCaseA::Entry& section : sections) {
        CSimpleIniCaseA::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        for (const CSimpleIniCaseA::Entry& key : keys) {
            const char* value = ini.GetValue(section.pItem, key.pItem, nullptr);
            const std::size_t size = value ? std::strlen(value) : 0;
            if (size >= 2 && value[0] == '"' && value[size - 1] == '"' &&
                ini.SetValue(section.pItem, key.pItem, ('"' + std::string(value, size) + '"').c_str()) < 0)
                return false;
        }
    }
    return true;
}

std::string text(QByteArrayView bytes) {
    return std::string(bytes.data(), size_t(bytes.size()));
}

} // namespace

namespace SettingsFile {

QString path() {
    return RunDirectory::filePath(QStringLiteral("M配置.ini"));
}

QByteArray readValue(QByteArrayView section, QByteArrayView key) {
    CSimpleIniCaseA ini;
    if (!load(ini))
        return {};
    const char* value = ini.GetValue(text(section).c_str(), text(key).c_str(), nullptr);
    return value ? QByteArray(value) : QByteArray();
}

bool writeValue(QByteArrayView section, QByteArrayView key, QByteArrayView value) {
    if (section.isEmpty() || key.isEmpty() || value.contains('\n') || value.contains('\r') || value.contains('\0'))
        return false;
    CSimpleIniCaseA ini;
    if (!load(ini))
        return false;
    if (ini.SetValue(text(section).c_str(), text(key).c_str(), text(value).c_str()) < 0 || !keepOuterQuotes(ini))
        return false;
    std::string out;
    if (ini.Save(out) < 0)
        return false;
    return writeFileAtomically(path(), QByteArrayView(out.data(), qsizetype(out.size())));
}

QByteArray rememberAccountKey() {
    return cp(u"是否保存");
}

QByteArray accountKey() {
    return cp(u"账号");
}

QByteArray autorunKey() {
    return cp(u"是否开机启动");
}

QByteArray yes() {
    return cp(u"是");
}

QByteArray undoMemoryKey() {
    return cp(u"撤销内存上限");
}

QByteArray no() {
    return cp(u"否");
}

bool isYes(QByteArrayView value) {
    return value == yes();
}

} // namespace SettingsFile
