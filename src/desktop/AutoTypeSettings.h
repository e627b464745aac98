#pragma once

#include <QByteArray>
#include <QString>

// The global shortcut of auto-type, kept in the settings file under the section and key "自动输入快捷键": the
// keys as Qt writes them in portable form ("Ctrl+Alt+A"), or "无" for none.
namespace AutoTypeSettings {

inline const QString defaultShortcut = QStringLiteral("Ctrl+Alt+A");

QByteArray shortcutKey(); // "自动输入快捷键"

// The keys kept, the default when the key is missing or empty, an empty text for none.
QString shortcut();
// False, with the file as it was, when the settings file cannot be written.
bool setShortcut(const QString& keys);

} // namespace AutoTypeSettings
