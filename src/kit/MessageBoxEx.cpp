#include "kit/MessageBoxEx.h"

#include "kit/WindowFrame.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

MessagePresenter& presenter() {
    static MessagePresenter p;
    return p;
}

QString shownLines(QString text) {
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text;
}

// The real box, skinned like the kit's windows: no system frame, the kit's title bar with the title (which
// may span lines) and a close button, the text, then the buttons left to right. So it looks the same with a
// window manager and without one, and shows its title once.
class MessageDialog : public QDialog {
public:
    explicit MessageDialog(const MessageRequest& request)
        : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), m_request(request) {
        setObjectName(u"MessageBoxEx"_s);
        setWindowTitle(request.title);
        setModal(true);

        auto* frame = new WindowFrame(this, {});
        const QString titleLines = shownLines(request.title);
        frame->setAccessibleName(titleLines);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, frame->barHeight() + 10, 12, 10);
        auto* text = new QLabel(shownLines(request.text), this);
        text->setObjectName(u"MessageText"_s);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setMinimumWidth(220);
        layout->addWidget(text);

        auto* row = new QHBoxLayout;
        row->addStretch();
        const QStringList captions = request.buttons.isEmpty() ? QStringList{u"确定"_s} : request.buttons;
        for (int i = 0; i < captions.size(); ++i) {
            auto* button = new QPushButton(captions[i], this);
            button->setObjectName(u"MessageButton%1"_s.arg(i + 1));
            // Enter presses the button that has the focus: the default one, else the first, or the one the
            // user moved to.
            button->setAutoDefault(true);
            connect(button, &QPushButton::clicked, this, [this, i] { done(i + 1); });
            row->addWidget(button);
            m_buttons.append(button);
        }
        row->addStretch();
        layout->addLayout(row);

        // The box is as wide as its text and buttons ask, and wider when the title needs it, up to the
        // screen; a title still too wide for that wraps inside a taller bar. Nothing of it is cut.
        int width = layout->sizeHint().width();
        if (const int wanted = frame->widthForTitle(titleLines); wanted > width) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            width = screen ? qMin(wanted, screen->availableGeometry().width()) : wanted;
            setMinimumWidth(width);
        }
        frame->setBarHeight(frame->barHeightFor(titleLines, width));
        layout->setContentsMargins(12, frame->barHeight() + 10, 12, 10);

        const int def = request.defaultButton;
        QPushButton* focused = def >= 1 && def <= m_buttons.size() ? m_buttons[def - 1] : m_buttons.first();
        focused->setDefault(true);
        focused->setFocus();

        if (request.autoCloseMs > 0) {
            m_deadline = QDeadlineTimer(request.autoCloseMs, Qt::PreciseTimer);
            m_tick.setSingleShot(true);
            m_tick.setTimerType(Qt::PreciseTimer);
            connect(&m_tick, &QTimer::timeout, this, &MessageDialog::countDown);
            countDown();
        }
    }

private:
    // Shows the remaining whole seconds (rounded up, so the caption never reads 0 while the box is open)
    // and wakes up exactly when that figure changes.
    void countDown() {
        const qint64 remaining = m_deadline.remainingTime();
        if (remaining <= 0) {
            // Closing by time-out counts as the default button, when there is one.
            const int def = m_request.defaultButton;
            done(def >= 1 && def <= m_buttons.size() ? def : 0);
            return;
        }
        const qint64 seconds = (remaining + 999) / 1000;
        const int def = m_request.defaultButton;
        if (def >= 1 && def <= m_buttons.size()) {
            const QString caption = m_request.buttons.isEmpty() ? u"确定"_s : m_request.buttons[def - 1];
            m_buttons[def - 1]->setText(caption + u"  ("_s + QString::number(seconds) + u"秒)"_s);
        }
        m_tick.start(int(remaining - (seconds - 1) * 1000));
    }

    MessageRequest m_request;
    QList<QPushButton*> m_buttons;
    QDeadlineTimer m_deadline;
    QTimer m_tick;
};

} // namespace

int showMessage(const MessageRequest& request) {
    if (presenter())
        return presenter()(request);
    MessageDialog box(request);
    const int result = box.exec();
    return result > 0 ? result : 0;
}

void MessageBoxEx(const QString& title, const QString& text, const QStringList& buttons, int defaultButton,
                  int autoCloseMs) {
    showMessage({title, text, buttons, defaultButton, autoCloseMs});
}

MessagePresenter setMessagePresenter(MessagePresenter p) {
    return std::exchange(presenter(), std::move(p));
}
