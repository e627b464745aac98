#include "kit/BusyWork.h"

#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kShowAfterMs = 500;

int running = 0; // runWhileBusy calls under way, all on the window thread

// Keeps the window open while work runs: a close from the window system is no user input, so the loop
// would take it.
class CloseBlocker : public QObject {
public:
    explicit CloseBlocker(QWidget* window) : m_window(window) { m_window->installEventFilter(this); }
    ~CloseBlocker() override { m_window->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window || event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }

private:
    QWidget* m_window;
};

QFrame* makeIndicator(QWidget* window, const QString& text) {
    auto* frame = new QFrame(window);
    frame->setObjectName(QStringLiteral("忙碌提示"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame);
    auto* label = new QLabel(text, frame);
    label->setAlignment(Qt::AlignCenter);
    auto* bar = new QProgressBar(frame);
    bar->setRange(0, 0); // no known end: a moving bar
    bar->setTextVisible(false);
    layout->addWidget(label);
    layout->addWidget(bar);
    frame->resize(300, 80);
    frame->move((window->width() - frame->width()) / 2, (window->height() - frame->height()) / 2);
    frame->hide();
    return frame;
}

} // namespace

bool busyWorkRunning() {
    return running > 0;
}

void runWhileBusy(QWidget* window, const QString& text, const std::function<void()>& work) {
    if (!window) {
        work();
        return;
    }
    ++running;
    const auto done = qScopeGuard([] { --running; });
    CloseBlocker blocker(window);
    std::unique_ptr<QFrame> indicator(makeIndicator(window, text));
    QTimer showLater;
    showLater.setSingleShot(true);
    QObject::connect(&showLater, &QTimer::timeout, indicator.get(), [&indicator] {
        indicator->show();
        indicator->raise();
    });
    showLater.start(kShowAfterMs);

    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create(work));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // finished reaches the loop as a posted event, so it cannot slip by before exec. Clicks and keys wait
    // for the work to end, as they would for work done on this thread, but the window keeps painting.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
}
