#include "notebook/SearchPanel.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "kit/DesignedControl.h"
#include "kit/MessageBoxEx.h"
#include "kit/WindowFrame.h"
#include "notebook/PanelDocking.h"
#include "text/Codepage.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace {

constexpr int StripTop = 20;

// The panel's messages close by themselves after a second.
void notify(const QString& title, const QString& text) {
    MessageBoxEx(title, text, {QStringLiteral("确认")}, 1, 1000);
}

// Which forgiving ways found the matches that are not exact ones; empty when all are exact.
QString forgivingKinds(const TableSearch& search) {
    QStringList ways;
    int forgiving = 0;
    const std::pair<MatchKind, QString> kinds[] = {{MatchKind::IgnoringCase, QStringLiteral("不分大小写")},
                                                   {MatchKind::Pinyin, QStringLiteral("按拼音")},
                                                   {MatchKind::Notes, QStringLiteral("在备注中")}};
    for (const auto& [kind, way] : kinds) {
        if (search.count(kind) > 0)
            ways.append(way);
        forgiving += search.count(kind);
    }
    if (forgiving == 0)
        return {};
    const int exact = search.count(MatchKind::Exact);
    if (exact == 0)
        return QStringLiteral("没有完全相同的结果，这%1个是%2找到的").arg(forgiving).arg(ways.join(u'、'));
    return QStringLiteral("完全相同的%1个排在前面，另有%2个是%3找到的").arg(exact).arg(forgiving).arg(ways.join(u'、'));
}

// The part of the panel at rect that shows and takes the pointer, empty for all of it: a collapsed strip stands a
// few pixels over the grid's right edge, where its vertical scroll bar is, and leaves those to the grid.
QRegion shownRegion(const QRect& rect, const QWidget* grid) {
    if (!grid || !grid->isVisible())
        return {};
    const QRect shown = PanelDocking::shownPart(rect, QRect(grid->mapToGlobal(QPoint(0, 0)), grid->size()));
    return shown.size() == rect.size() ? QRegion() : QRegion(shown);
}

// Set only when it changes: the window system may tell a new mask as the pointer leaving.
void showOnly(QWidget* panel, const QRegion& region) {
    if (panel->mask() == region)
        return;
    if (region.isEmpty())
        panel->clearMask();
    else
        panel->setMask(region);
}

} // namespace

SearchPanel::SearchPanel(QWidget* mainWindow, EntryGrid* grid)
    : SkinnedWindow(QStringLiteral("搜索"), QSize(PanelDocking::ExpandedWidth, PanelDocking::Height)),
      m_mainWindow(mainWindow), m_grid(grid) {
    setObjectName(QStringLiteral("SearchPanel"));
    // The panel changes width between a strip and its designed width; the height stays.
    setMinimumSize(PanelDocking::CollapsedWidth, PanelDocking::Height);
    setMaximumSize(PanelDocking::ExpandedWidth, PanelDocking::Height);
    // Shown whenever the main window gets the focus, which it must keep.
    setAttribute(Qt::WA_ShowWithoutActivating);

    // The bar ends above the first designed control (the search button at y = 21); the main window closes the
    // panel, so it has no close button of its own.
    frame()->setBarHeight(StripTop);
    frame()->removeCloseButton();
    // What the collapsed strip shows, so the user knows what it opens; hidden while the panel is open.
    m_strip = placed(new QLabel(QStringLiteral("搜\n索"), this), QStringLiteral("标签EX搜索条"),
                     {0, StripTop, PanelDocking::CollapsedWidth, PanelDocking::Height - StripTop});
    m_strip->setAlignment(Qt::AlignCenter);
    m_strip->setAutoFillBackground(true); // covers the designed controls' first pixels beneath it
    m_strip->setAccessibleName(QStringLiteral("搜索"));
    m_strip->hide();

    QLabel* keywordLabel =
        placed(new QLabel(QStringLiteral("关键字："), this), QStringLiteral("标签EX1"), {22, 24, 56, 32});
    m_keyword = placed(new QLineEdit(this), QStringLiteral("编辑框EX1搜索框"), {73, 25, 167, 32});
    labelled(m_keyword, keywordLabel);
    auto* searchButton =
        placed(new QPushButton(QStringLiteral("搜索"), this), QStringLiteral("按钮EX1搜索"), {250, 21, 80, 40});
    m_count =
        placed(new QLabel(QStringLiteral("共有：0个"), this), QStringLiteral("标签EX2符合总数"), {17, 64, 72, 32});
    m_position = placed(new QLabel(this), QStringLiteral("标签EX2当前第几"), {139, 64, 72, 32});
    auto* previousButton =
        placed(new QPushButton(QStringLiteral("上一个"), this), QStringLiteral("按钮EX1上一个"), {150, 95, 64, 32});
    auto* nextButton =
        placed(new QPushButton(QStringLiteral("下一个"), this), QStringLiteral("按钮EX1下一个"), {248, 95, 64, 32});

    connect(searchButton, &QPushButton::clicked, this, &SearchPanel::runSearch);
    connect(nextButton, &QPushButton::clicked, this, [this] {
        if (m_grid)
            showStep(m_search.next(*m_grid->table()));
    });
    connect(previousButton, &QPushButton::clicked, this, [this] {
        if (m_grid)
            showStep(m_search.previous(*m_grid->table()));
    });
    connect(frame(), &WindowFrame::pointerEntered, this, &SearchPanel::expand);
    connect(frame(), &WindowFrame::pointerLeft, this, &SearchPanel::collapseUnlessFocused);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("时钟1"));
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_mainWindow && !m_mainWindow->isActiveWindow())
            setAlwaysOnTop(this, false);
    });
    m_timer->start();

    if (m_mainWindow) {
        m_mainWindow->installEventFilter(this);
        // Normally the main window destroys the panel first; this covers a main window that does not.
        connect(m_mainWindow, &QObject::destroyed, this, &QObject::deleteLater);
        if (auto* skinned = qobject_cast<SkinnedWindow*>(m_mainWindow.data()))
            connect(skinned->frame(), &WindowFrame::pointerEntered, this, &SearchPanel::collapse);
        place(PanelDocking{mainRect()}.loaded(geometry()));
    }
}

void SearchPanel::showEvent(QShowEvent* event) {
    SkinnedWindow::showEvent(event);
    showOnly(this, shownRegion(geometry(), m_grid)); // the grid may have moved while the panel was hidden
    // The frame raises its title bar on showing; keep the controls usable above it.
    for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (control != frame())
            control->raise();
    frame()->raiseEdge();
}

QRect SearchPanel::mainRect() const {
    return m_mainWindow ? m_mainWindow->frameGeometry() : QRect();
}

void SearchPanel::place(const QRect& rect) {
    // The frame's edges and the window's coincide: the kit's windows have no system frame.
    // Opened, the panel shows whole before it widens: the strip's mask at the new place would leave the pointer
    // outside the panel, over the main window, which closes it again.
    const QRegion shown = shownRegion(rect, m_grid);
    if (shown.isEmpty())
        showOnly(this, shown);
    setGeometry(rect);
    if (!shown.isEmpty())
        showOnly(this, shown);
    m_strip->setVisible(rect.width() < PanelDocking::ExpandedWidth);
    m_strip->raise();
    frame()->raiseEdge();
}

void SearchPanel::expand() {
    if (!m_mainWindow)
        return;
    place(PanelDocking{mainRect()}.expanded(geometry()));
    raise();
    activateWindow();
}

void SearchPanel::collapse() {
    if (!m_mainWindow)
        return;
    place(PanelDocking{mainRect()}.collapsed(geometry()));
}

void SearchPanel::collapseUnlessFocused() {
    if (!isActiveWindow())
        collapse();
}

bool SearchPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_mainWindow) {
        switch (event->type()) {
        case QEvent::Move:
            place(PanelDocking{mainRect()}.moved(geometry()));
            break;
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
            setAlwaysOnTop(this, true);
            show();
            break;
        case QEvent::FocusOut:
        case QEvent::WindowDeactivate:
            setAlwaysOnTop(this, false);
            if (!isActiveWindow())
                hide();
            break;
        case QEvent::Hide:
            hide();
            break;
        default:
            break;
        }
    }
    return SkinnedWindow::eventFilter(watched, event);
}

void SearchPanel::runSearch() {
    if (!m_grid)
        return;
    EntryTable& table = *m_grid->table();
    switch (m_search.search(table, Codepage::fromUnicode(m_keyword->text()))) {
    case TableSearch::Outcome::EmptyTable:
        notify(QStringLiteral("提示"), QStringLiteral("没有账号密码"));
        return;
    case TableSearch::Outcome::RefusedKeyword:
        notify(QStringLiteral("告警 :"), QStringLiteral("请输入搜索关键字，请不要带空格"));
        return;
    case TableSearch::Outcome::NoMatch:
        notify(QStringLiteral("提示"), QStringLiteral("搜索没有结果！"));
        resetLabels();
        return;
    case TableSearch::Outcome::Found:
        m_count->setText(QStringLiteral("共有：%1个").arg(m_search.matches().size()));
        showStep({m_search.currentMatch(), m_search.matches().first()});
        if (const QString kinds = forgivingKinds(m_search); !kinds.isEmpty())
            notify(QStringLiteral("提示"), kinds);
        return;
    }
}

void SearchPanel::showStep(TableSearch::Step step) {
    if (step.position == 0) {
        resetLabels();
        return;
    }
    if (step.row > 0 && m_grid) {
        m_grid->table()->setRowSelected(step.row, true, true);
        m_grid->ensureRowVisible(step.row);
    }
    m_position->setText(QStringLiteral("当前第 %1 处").arg(step.position));
}

void SearchPanel::resetLabels() {
    m_count->setText(QStringLiteral("共有：0个"));
    m_position->clear();
}
