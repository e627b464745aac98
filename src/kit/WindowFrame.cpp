#include "kit/WindowFrame.h"

#include "kit/SkinnedWindow.h"

#include <QEvent>
#include <QFocusFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QToolButton>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {
const QColor BarColour(0x2f, 0x6f, 0xb3);
const QColor BarText(Qt::white);
// Between the window's left edge and the title, and between the title and the buttons.
constexpr int TitleMargin = 8;

QStringList titleLines(const QString& title) {
    static const QRegularExpression lineBreak(u"\\r\\n|\\r|\\n"_s);
    return title.split(lineBreak);
}

// The title's lines as a bar of width shows them: each given line, broken where it is wider (between words,
// between Chinese characters, or anywhere in a word wider than the bar).
QStringList wrappedLines(const QString& title, const QFont& font, int width) {
    QStringList out;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& line : titleLines(title)) {
        QTextLayout layout(line, font);
        layout.setTextOption(option);
        layout.beginLayout();
        const qsizetype before = out.size();
        for (QTextLine part = layout.createLine(); part.isValid(); part = layout.createLine()) {
            part.setLineWidth(width);
            out.append(line.mid(part.textStart(), part.textLength()));
        }
        layout.endLayout();
        if (out.size() == before)
            out.append(QString());
    }
    return out;
}

// The window's edge, drawn above its controls. A focus frame, because Qt leaves those out of the accessible
// tree and lets the pointer through them to the controls beneath, which is all an edge needs.
class WindowEdge : public QFocusFrame {
public:
    explicit WindowEdge(QWidget* window) : QFocusFrame(window) { setGeometry(window->rect()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(BarColour);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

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
    : QWidget(window), m_edge(new WindowEdge(window)), m_barHeight(SkinnedWindow::TitleBarHeight) {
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

QColor WindowFrame::barColour() {
    return BarColour;
}

int WindowFrame::widthForTitle(const QString& title) const {
    int widest = 0;
    for (const QString& line : titleLines(title))
        widest = qMax(widest, fontMetrics().horizontalAdvance(line));
    // A pixel beyond the rounded advance, so that the line does not wrap after all.
    return TitleMargin + widest + 1 + TitleMargin + layout()->sizeHint().width();
}

int WindowFrame::barHeightFor(const QString& title, int windowWidth) const {
    const int room = qMax(1, windowWidth - 2 * TitleMargin - layout()->sizeHint().width());
    const qsizetype lines = wrappedLines(title, font(), room).size();
    return SkinnedWindow::TitleBarHeight + int(lines - 1) * fontMetrics().height();
}

void WindowFrame::raiseEdge() {
    m_edge->raise();
}

QRect WindowFrame::titleArea() const {
    // Left of the buttons: a title running under them would be hidden by the close button.
    return QRect(TitleMargin, 0, qMax(0, width() - 2 * TitleMargin - layout()->sizeHint().width()), height());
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
            m_edge->setGeometry(parentWidget()->rect());
            break;
        case QEvent::WindowTitleChange:
            update();
            break;
        case QEvent::Show:
            // The bar lies over the top of the client area, above the controls made after it, and the edge
            // above everything.
            raise();
            m_edge->raise();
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
    // A title of several lines (a message's) gets a bar tall enough for them all, wrapped where a line is too
    // wide for it; in a bar too low for the wrapped lines, each given line is cut to fit instead.
    const QString title = parentWidget()->windowTitle();
    const QRect area = titleArea();
    const int lineHeight = painter.fontMetrics().height();
    QStringList lines = wrappedLines(title, painter.font(), qMax(1, area.width()));
    if (lines.size() * lineHeight > area.height() + lineHeight / 2) {
        lines = titleLines(title);
        for (QString& line : lines)
            line = painter.fontMetrics().elidedText(line, Qt::ElideRight, area.width());
    }
    int y = area.center().y() - int(lines.size()) * lineHeight / 2;
    for (const QString& line : std::as_const(lines)) {
        painter.drawText(QRect(area.x(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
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
