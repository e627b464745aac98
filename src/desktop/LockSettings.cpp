/*
 * Reads and writes the two automatic-lock choices through SettingsFile, replacing unusable minutes
 * with the default.
 */
#include "desktop/LockSettings.h"

#include "session/SettingsFile.h"
#include "text/Codepage.h"

namespace LockSettings {

QByteArray idleMinutesKey() {
    return cp(u"锁定分钟数");
}

QByteArray onScreenLockKey() {
    return cp(u"锁屏时锁定");
}

int parseIdleMinutes(QByteArrayView value) {
    // Empty text would pass the digit loop and read as 0, which means never. Three digits at most
    // keep the result within 999: "007" gives 7, "1000" gives 10.
    if (value.isEmpty() || value.size() > 3)
        return defaultIdleMinutes;
    for (const char c : value)
        if (c < '0' || c > '9')
            return defaultIdleMinutes;
    return value.toInt();
}

int idleMinutes() {
    return parseIdleMinutes(SettingsFile::readValue(idleMinutesKey()));
}

bool setIdleMinutes(int minutes) {
    if (minutes < 0 || minutes > maxIdleMinutes)
        return false;
    return SettingsFile::writeValue(idleMinutesKey(), QByteArray::number(minutes));
}

bool onScreenLock() {
    return SettingsFile::readValue(onScreenLockKey()) != SettingsFile::no();
}

bool setOnScreenLock(bool on) {
    return SettingsFile::writeYes(onScreenLockKey(), on);
}

} // namespace LockSettings
