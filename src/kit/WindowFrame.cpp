#include "kit/WindowFrame.h"

#include "kit/SkinnedWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QToolButton>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {
const QColor BarColour(0x2f, 0x6f, 0xb3);
const QColor BarText(Qt::white);

QToolButton* barButton(QWidget* parent, const QString& caption, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(SkinnedWindow::TitleBarHeight - 4);
    button->setStyleSheet(u"QToolButton { color: white; border: none; padding: 0 6px; }"
                          "QToolButton:hover { background: rgba(255,255,255,60); }"_s);
    return button;
}
} // namespace

WindowFrame::WindowFrame(QWidget* window, const QStringList& titleButtons)
    : QWidget(window), m_barHeight(SkinnedWindow::TitleBarHeight) {
    setObjectName(u"窗口EX1"_s);
    setGeometry(0, 0, window->width(), m_barHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 2, 2);
    row->setSpacing(0);
    row->addStretch();
    // Button 1 sits next to the close button, where it always was; later ones line up to its left.
    for (int i = int(titleButtons.size()) - 1; i >= 0; --i) {
        const int number = i + 1;
        QToolButton* button = barButton(this, titleButtons[i], u"窗口EX1按钮%1"_s.arg(number));
        connect(button, &QToolButton::clicked, this, [this, number] { emit titleButtonClicked(number); });
        row->addWidget(button);
    }
    QToolButton* close = barButton(this, u"✕"_s, u"窗口EX1关闭"_s);
    close->setToolTip(u"关闭"_s);
    close->setFixedWidth(SkinnedWindow::TitleBarHeight + 4);
    connect(close, &QToolButton::clicked, window, &QWidget::close);
    row->addWidget(close);

    window->installEventFilter(this);
}

void WindowFrame::setBarHeight(int height) {
    m_barHeight = height;
    for (QToolButton* button : findChildren<QToolButton*>())
        button->setFixedHeight(height - 4);
    setGeometry(0, 0, parentWidget()->width(), m_barHeight);
}

void WindowFrame::removeCloseButton() {
    delete findChild<QToolButton*>(u"窗口EX1关闭"_s);
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Enter:
            emit pointerEntered();
            break;
        case QEvent::Leave:
            emit pointerLeft();
            break;
        case QEvent::Resize:
            setGeometry(0, 0, parentWidget()->width(), m_barHeight);
            break;
        case QEvent::WindowTitleChange:
            update();
            break;
        case QEvent::Show:
            // The bar lies over the top of the client area, above the controls made after it.
            raise();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WindowFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), BarColour);
    painter.setPen(BarText);
    // A title of several lines (a message's) gets a bar tall enough for them all; each line is cut to fit.
    const QStringList lines = parentWidget()->windowTitle().split(QRegularExpression(u"\\r\\n|\\r|\\n"_s));
    const int lineHeight = painter.fontMetrics().height();
    const QRect textArea = rect().adjusted(8, 0, -8, 0);
    int y = textArea.center().y() - int(lines.size()) * lineHeight / 2;
    for (const QString& line : lines) {
        painter.drawText(QRect(textArea.x(), y, textArea.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(line, Qt::ElideRight, textArea.width()));
        y += lineHeight;
    }
}

void WindowFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWidget* top = window();
    // A window manager moves the window best itself; without one the bar follows the pointer.
    if (QWindow* handle = top->windowHandle(); handle && handle->startSystemMove()) {
        m_dragging = false;
        return;
    }
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
}

void WindowFrame::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
        return;
    }
    m_dragging = false;
    QWidget::mouseMoveEvent(event);
}
