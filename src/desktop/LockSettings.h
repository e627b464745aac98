#pragma once

#include <QByteArray>
#include <QByteArrayView>

// When the program locks by itself, kept in the settings file beside the other choices, each under a
// section of its own name: "锁定分钟数" (whole minutes without input, 0 for never) and "锁屏时锁定" (是/否).
namespace LockSettings {

inline constexpr int defaultIdleMinutes = 10;
inline constexpr int maxIdleMinutes = 999;

QByteArray idleMinutesKey();  // "锁定分钟数"
QByteArray onScreenLockKey(); // "锁屏时锁定"

// The minutes a value stands for: a whole decimal number from 0 to maxIdleMinutes; anything else, a missing
// value included, gives the default.
int parseIdleMinutes(QByteArrayView value);
int idleMinutes();
bool setIdleMinutes(int minutes);

// Locking with the screen is on unless the value says "否": a missing key keeps the safe choice.
bool onScreenLock();
bool setOnScreenLock(bool on);

} // namespace LockSettings
