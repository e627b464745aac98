#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The shell's open verb, behind a seam so tests record the address instead of starting a browser. Returns
// false when nothing opened it (no browser to open it, say); the caller tells the user.
[[nodiscard]] bool openInBrowser(const QUrl& address);
// The message for an address that nothing opened: it names the address, which the user can copy from it.
QString notOpenedText(const QUrl& address);
using UrlOpener = std::function<bool(const QUrl&)>;
// Returns the opener replaced; empty: the desktop's default browser. Tests set it through a ScopedOverride.
UrlOpener setUrlOpener(UrlOpener opener);
