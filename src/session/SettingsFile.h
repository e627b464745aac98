#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The user's few lasting choices in the INI file "M配置.ini" of the run directory. Every value sits under a
// key of the same name as its section. Sections, keys and values are code-page bytes, read and written one
// value at a time; other entries and their order are kept, and every write replaces the file atomically.
namespace SettingsFile {

QString path();

// The value, or empty when the file, the section or the key is missing or the file cannot be read.
QByteArray readValue(QByteArrayView section, QByteArrayView key);
// Creates the file, section and key as needed. False, with the file left as it was, when it cannot be read
// or written, or when the value holds a line break.
bool writeValue(QByteArrayView section, QByteArrayView key, QByteArrayView value);

// The documented entries, each under a section of its own name.
QByteArray rememberAccountKey(); // "是否保存": 是 or 否
QByteArray accountKey();         // "账号": the remembered account name
QByteArray autorunKey();         // "是否开机启动": 是 or 否
QByteArray undoMemoryKey();      // "撤销内存上限": the most MiB the undo steps may hold; unset, a quarter of RAM

QByteArray yes(); // "是"
QByteArray no();  // "否"
// Only exactly "是" counts as yes; anything else, the empty text included, is no.
bool isYes(QByteArrayView value);

inline QByteArray readValue(QByteArrayView key) {
    return readValue(key, key);
}
inline bool writeValue(QByteArrayView key, QByteArrayView value) {
    return writeValue(key, key, value);
}
inline bool readYes(QByteArrayView key) {
    return isYes(readValue(key));
}
inline bool writeYes(QByteArrayView key, bool value) {
    return writeValue(key, value ? yes() : no());
}

} // namespace SettingsFile
