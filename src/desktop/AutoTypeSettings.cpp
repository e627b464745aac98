#include "desktop/AutoTypeSettings.h"

#include "session/SettingsFile.h"
#include "text/Codepage.h"

namespace AutoTypeSettings {

namespace {
QByteArray none() {
    return cp(u"无");
}
} // namespace

QByteArray shortcutKey() {
    return cp(u"自动输入快捷键");
}

QString shortcut() {
    const QByteArray value = SettingsFile::readValue(shortcutKey()).trimmed();
    if (value.isEmpty())
        return defaultShortcut;
    if (value == none())
        return {};
    return QString::fromLatin1(value);
}

bool setShortcut(const QString& keys) {
    return SettingsFile::writeValue(shortcutKey(), keys.isEmpty() ? none() : keys.toLatin1());
}

} // namespace AutoTypeSettings
