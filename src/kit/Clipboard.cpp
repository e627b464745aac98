#include "kit/Clipboard.h"

#include "BuildSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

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

// Leaves alone whatever another copy, here or in another program, put there meanwhile.
void clearIfStillThere() {
    PendingSecret& p = pending();
    if (p.timer)
        p.timer->stop();
    if (p.text.isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && clipboard->text() == p.text)
        clipboard->clear();
    p.text.clear();
}

} // namespace

void copyToClipboard(const QString& text, bool secret) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto* data = new QMimeData;
    data->setText(text);
    PendingSecret& p = pending();
    if (secret) {
        // Clipboard managers and history tools skip content marked this way.
        data->setData(u"x-kde-passwordManagerHint"_s, QByteArrayLiteral("secret"));
#ifdef Q_OS_WIN
        data->setData(u"application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""_s,
                      QByteArray(4, '\0'));
#endif
    }
    clipboard->setMimeData(data);

    if (!secret) {
        // The earlier secret is gone from the clipboard now; nothing of ours waits.
        p.text.clear();
        if (p.timer)
            p.timer->stop();
        return;
    }
    p.text = text;
    if (!p.timer) {
        p.timer = new QTimer(QCoreApplication::instance());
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
