#pragma once

#include <QUrl>

#include <functional>

// The shell's open verb, behind a seam so tests record the address instead of starting a browser.
void openInBrowser(const QUrl& address);
using UrlOpener = std::function<void(const QUrl&)>;
// Returns the opener replaced; empty: the desktop's default browser. Tests set it through a ScopedOverride.
UrlOpener setUrlOpener(UrlOpener opener);
