#include "kit/GridView.h"

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// How often a press that saw no release checks whether the button is still held: a release outside every
// window of the program reaches no widget of it.
constexpr int ReleaseCheckMs = 50;
} // namespace

// The scroll area lays its bar out at the width the bar asks for.
class FittedScrollBar : public QScrollBar {
public:
    explicit FittedScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}
    // 0: the style's own width.
    bool setWidthHint(int width) {
        if (width == m_width)
            return false;
        m_width = width;
        updateGeometry();
        return true;
    }
    QSize sizeHint() const override {
        QSize hint = QScrollBar::sizeHint();
        if (m_width > 0)
            hint.setWidth(m_width);
        return hint;
    }

private:
    int m_width = 0;
};

GridView::GridView(QAbstractItemModel* model, QWidget* parent) : QTableView(parent) {
    setObjectName(u"超级列表框EX1"_s);
    setModel(model);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Typing replaces the current cell in place; a double-click is the copy gesture, so it never edits.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(30);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setHighlightSections(false);
    m_verticalBar = new FittedScrollBar(this);
    m_verticalBar->setObjectName(u"verticalScrollBar"_s);
    setVerticalScrollBar(m_verticalBar);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (const int row = modelRow(index.row()); row > 0)
            emit cellClicked(row, index.column() + 1);
    });

    m_releaseCheck = new QTimer(this);
    m_releaseCheck->setObjectName(u"releaseCheck"_s);
    m_releaseCheck->setInterval(ReleaseCheckMs);
    connect(m_releaseCheck, &QTimer::timeout, this, [this] {
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
            endPress();
    });
}

int GridView::modelRow(int viewRow) const {
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model());
    if (!proxy)
        return viewRow >= 0 && viewRow < model()->rowCount() ? viewRow + 1 : 0;
    return proxy->mapToSource(proxy->index(viewRow, 0)).row() + 1;
}

int GridView::viewRow(int row) const {
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model());
    if (!proxy)
        return row >= 1 && row <= model()->rowCount() ? row - 1 : -1;
    return proxy->mapFromSource(proxy->sourceModel()->index(row - 1, 0)).row();
}

void GridView::ensureRowVisible(int row) {
    int shown = viewRow(row);
    if (shown < 0 && row >= 1 && qobject_cast<const QAbstractProxyModel*>(model())) {
        // Whoever narrowed the view may widen it again.
        emit unshownRowWanted(row);
        shown = viewRow(row);
    }
    if (shown < 0)
        return;
    // Rows just added reach the scroll range only at the view's next layout, which would clamp the scroll.
    executeDelayedItemsLayout();
    scrollTo(model()->index(shown, 0));
}

void GridView::commitEdit() {
    if (state() != EditingState)
        return;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor)
        return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void GridView::fitScrollBarBeside(int columnsWidth) {
    m_columnsWidth = columnsWidth;
    fitScrollBar();
}

void GridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fitScrollBar();
}

void GridView::fitScrollBar() {
    const int styleWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_verticalBar);
    int width = 0;
    if (m_columnsWidth > 0) {
        const int room = this->width() - 2 * frameWidth() - m_columnsWidth;
        width = room < styleWidth ? std::max(room, MinScrollBarWidth) : 0;
    }
    // The scroll area lays out its bars again only when its margins change.
    if (m_verticalBar->setWidthHint(width))
        setViewportMargins(viewportMargins());
}

int GridView::rowAt(QPoint viewportPos) const {
    if (!viewport()->rect().contains(viewportPos))
        return 0;
    const int row = QTableView::rowAt(viewportPos.y());
    return row < 0 ? 0 : modelRow(row);
}

void GridView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_leftHeld = true;
        m_releaseCheck->start();
        m_lastEnteredRow = rowAt(pos);
        emit rowPressed(m_lastEnteredRow);
    } else if (event->button() == Qt::RightButton) {
        if (const int row = rowAt(pos); row > 0)
            emit rowRightClicked(row);
    }
    QTableView::mousePressEvent(event);
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (row != m_lastEnteredRow) {
        m_lastEnteredRow = row;
        emit rowEntered(row);
    }
    QTableView::mouseMoveEvent(event);
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        endPress();
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click is the copy gesture, not a new press of the drag selection. The base
    // class forgets the pressed cell here, so that the release that follows is not a second click.
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && index == currentIndex()) {
            m_leftHeld = true;
            m_releaseCheck->start();
            if (const int row = modelRow(index.row()); row > 0)
                emit cellDoubleClicked(row, index.column() + 1);
        }
    }
    QTableView::mouseDoubleClickEvent(event);
}

void GridView::leaveEvent(QEvent* event) {
    if (!m_leftHeld)
        m_lastEnteredRow = 0;
    QTableView::leaveEvent(event);
}

void GridView::endPress() {
    m_releaseCheck->stop();
    if (!m_leftHeld)
        return;
    m_leftHeld = false;
    emit buttonReleased();
}
