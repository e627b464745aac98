#include "kit/Clipboard.h"

#include "BuildSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <sodium.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

struct PendingSecret {
    QString text;           // the secret that was copied last; empty when none waits
    QPointer<QTimer> timer; // made on the first secret copy, owned by the application
    bool hookedToQuit = false;
    int delayMs = BuildSettings::clipboardClearMs;
};

PendingSecret& pending() {
    static PendingSecret state;
    return state;
}

// Overwrites the copied secret's characters where they lie and lets it go. The clipboard's mime data holds
// the same characters, shared, in a variant (and so may any string made of it by assignment): all of them
// see zeros then, not only this one holder. Freeing alone would leave a live copy while another holds it.
void wipeEverywhere(QString& text) {
    if (text.data_ptr().isMutable() && !text.isEmpty())
        sodium_memzero(const_cast<QChar*>(text.constData()), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

// Leaves alone whatever another copy, here or in another program, put there meanwhile.
void clearIfStillThere() {
    PendingSecret& p = pending();
    if (p.timer)
        p.timer->stop();
    if (p.text.isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && clipboard->text() == p.text)
        clipboard->clear();
    wipeEverywhere(p.text);
}

} // namespace

void copyToClipboard(const QString& text, bool secret) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    PendingSecret& p = pending();
    // The earlier secret leaves the clipboard now: its characters go first, while it is still ours alone
    // to overwrite.
    clearIfStillThere();
    auto* data = new QMimeData;
    data->setText(text);
    if (secret) {
        // Clipboard managers and history tools skip content marked this way.
        data->setData(u"x-kde-passwordManagerHint"_s, QByteArrayLiteral("secret"));
#ifdef Q_OS_WIN
        data->setData(u"application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""_s,
                      QByteArray(4, '\0'));
#endif
    }
    clipboard->setMimeData(data);

    if (!secret)
        return; // nothing of ours waits
    p.text = text;
    if (!p.timer) {
        p.timer = new QTimer(QCoreApplication::instance());
        p.timer->setObjectName(u"clipboardClear"_s);
        p.timer->setSingleShot(true);
        QObject::connect(p.timer, &QTimer::timeout, p.timer, &clearIfStillThere);
    }
    if (!p.hookedToQuit) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &clearIfStillThere);
        p.hookedToQuit = true;
    }
    p.timer->start(p.delayMs);
}

void clearCopiedSecret() {
    clearIfStillThere();
}

int setClipboardClearDelay(int milliseconds) {
    return std::exchange(pending().delayMs, milliseconds);
}
