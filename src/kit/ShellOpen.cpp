#include "kit/ShellOpen.h"

#include <QDesktopServices>

#include <utility>

namespace {
UrlOpener& opener() {
    static UrlOpener o;
    return o;
}
} // namespace

void openInBrowser(const QUrl& address) {
    if (opener()) {
        opener()(address);
        return;
    }
    // Nothing is reported back: an address the desktop cannot open simply opens nothing.
    QDesktopServices::openUrl(address);
}

UrlOpener setUrlOpener(UrlOpener o) {
    return std::exchange(opener(), std::move(o));
}
