/*
 * Opens an address through the opener that was set or else the desktop's own handler, and words
 * the message for an address that did not open.
 */
#include "kit/ShellOpen.h"

#include <QDesktopServices>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
UrlOpener& opener() {
    static UrlOpener o;
    return o;
}
} // namespace

bool openInBrowser(const QUrl& address) {
    if (opener())
        return opener()(address);
    return QDesktopServices::openUrl(address);
}

QString notOpenedText(const QUrl& address) {
    return u"打不开网址：%1\n没有找到可以打开它的浏览器。可以选中上面的网址复制，再贴到浏览器中打开。"_s.arg(
        address.toDisplayString());
}

UrlOpener setUrlOpener(UrlOpener o) {
    return std::exchange(opener(), std::move(o));
}
