#include "notebook/TableFilter.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "kit/RowSubsetModel.h"
#include "kit/SkinnedWindow.h"
#include "kit/WindowFrame.h"
#include "text/Codepage.h"

#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int BoxWidth = 180;
constexpr int BoxHeight = 22;
constexpr int GapToButtons = 12;

} // namespace

TableFilter::TableFilter(SkinnedWindow* window, EntryGrid* grid) : QObject(window), m_grid(grid) {
    // In the bar, left of its buttons, so that no control of the window moves.
    WindowFrame* bar = window->frame();
    m_box = new QLineEdit(bar);
    m_box->setObjectName(u"编辑框EX1筛选"_s);
    m_box->setAccessibleName(u"筛选"_s);
    m_box->setPlaceholderText(u"筛选（Ctrl+F）"_s);
    m_box->setToolTip(u"只显示含有这些字的行：字母不分大小写，汉字可以打拼音或拼音首字母，备注也算。按 Esc 显示全部"_s);
    m_box->setClearButtonEnabled(true);
    m_box->setStyleSheet(u"QLineEdit { background: white; border: 1px solid rgba(255,255,255,160); border-radius: 3px;"
                         " padding: 0 4px; }"_s);
    m_bar = bar;
    placeBox();
    // The window may already be on show (its opening effect), which shows no child made later by itself.
    m_box->show();
    bar->installEventFilter(this);
    m_box->installEventFilter(this);
    grid->installEventFilter(this);

    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), window);
    connect(find, &QShortcut::activated, this, [this] {
        m_box->setFocus(Qt::ShortcutFocusReason);
        m_box->selectAll();
    });
    connect(m_box, &QLineEdit::textChanged, this, &TableFilter::textChanged);

    EntryTable* table = grid->table();
    // Any change makes the copy stale; a reset (a sort, an undo of many rows, a read) also renumbers the rows, so
    // the shown ones are found again.
    auto stale = [this] { m_copy.reset(); };
    connect(table, &QAbstractItemModel::dataChanged, this, stale);
    connect(table, &QAbstractItemModel::rowsInserted, this, stale);
    connect(table, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(table, &QAbstractItemModel::modelReset, this, stale);
    connect(grid->rows(), &RowSubsetModel::sourceWasReset, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (isFiltering())
                start(false);
        });
    });
    // Something that shows a row (a search's find, a refusal) shows it even when the filter hides it.
    connect(grid, &GridView::unshownRowWanted, this, [this] { clear(); });

    m_worker = std::thread([this] { work(); });
}

TableFilter::~TableFilter() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        ++m_latest;
    }
    m_wake.notify_all();
    m_worker.join();
}

bool TableFilter::isFiltering() const {
    return !m_box->text().isEmpty();
}

void TableFilter::clear() {
    m_box->clear(); // shows every row at once
    m_copy.reset(); // also when the box was empty already, as it is while it only has the focus
}

void TableFilter::prepareCopy() {
    if (m_copy || !m_grid)
        return;
    m_copy = std::make_shared<const FilterCopy>(*m_grid->table(), RowFilter::threadsToUse());
    m_shownRows.reset();
}

void TableFilter::placeBox() {
    // Left of the leftmost button as the bar lays them out.
    m_bar->layout()->activate();
    int right = m_bar->width();
    for (const QToolButton* button : m_bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        right = std::min(right, button->geometry().left());
    m_box->setGeometry(right - GapToButtons - BoxWidth, (m_bar->height() - BoxHeight) / 2, BoxWidth, BoxHeight);
}

bool TableFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_bar &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
        placeBox();
    // The copy is made when the box takes the focus, before the first key, so that no keystroke waits for it;
    // a box left empty keeps no copy of the table's texts.
    if (watched == m_box && event->type() == QEvent::FocusIn)
        prepareCopy();
    if (watched == m_box && event->type() == QEvent::FocusOut && !isFiltering())
        m_copy.reset();
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_box && key->key() == Qt::Key_Escape) {
        clear();
        return true;
    }
    // Typing in the grid goes into a cell when one is current; otherwise it starts the filter.
    if (watched == m_grid && !m_grid->currentIndex().isValid() && !key->text().isEmpty() &&
        key->text().at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        m_box->setFocus(Qt::OtherFocusReason);
        m_box->insert(key->text());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TableFilter::textChanged() {
    if (!isFiltering()) {
        ++m_latest;
        m_shownText.clear();
        m_shownRows.reset();
        m_copy.reset(); // the copy holds the table's texts: not kept longer than needed
        if (m_grid)
            m_grid->showAllRows();
        emit applied();
        return;
    }
    start(true);
}

void TableFilter::start(bool mayNarrow) {
    if (!m_grid)
        return;
    Job job;
    job.text = Codepage::fromUnicode(m_box->text());
    // The copy is made on the window's thread, which waits for it, so the table cannot change meanwhile.
    prepareCopy();
    job.copy = m_copy;
    job.keyword = std::make_shared<const SearchKeyword>(job.text);
    // A longer keyword is found only in rows that hold the shorter one, in one way or another.
    if (mayNarrow && m_shownRows && !m_shownText.isEmpty() && job.text.startsWith(m_shownText) &&
        Codepage::endsWithWholeCharacter(m_shownText))
        job.among = m_shownRows;
    {
        const std::lock_guard lock(m_mutex);
        job.number = ++m_latest;
        m_job = std::move(job);
    }
    m_wake.notify_all();
}

void TableFilter::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_job; });
            if (m_stopping)
                return;
            job = std::move(*m_job);
            m_job.reset();
        }
        std::optional<std::vector<int>> rows = RowFilter::matchingRows(*job.copy, *job.keyword, job.among.get(),
                                                                       m_latest, job.number, RowFilter::threadsToUse());
        if (!rows)
            continue;
        // Handed to the window's thread; dropped there when a newer keystroke came meanwhile, and with this
        // object when it is gone first (it waits for this thread before it goes).
        QMetaObject::invokeMethod(
            this,
            [this, number = job.number, text = job.text, found = std::move(*rows)]() mutable {
                apply(number, text, std::move(found));
            },
            Qt::QueuedConnection);
    }
}

void TableFilter::apply(unsigned number, const QByteArray& text, std::vector<int> rows) {
    if (number != m_latest || !m_grid || !isFiltering())
        return;
    EntryTable& table = *m_grid->table();
    // A row out of sight keeps no selection, so that a delete takes only rows the user sees.
    std::vector<char> shown(std::size_t(table.rowCount()), 0);
    for (int row : rows)
        if (row < table.rowCount())
            shown[std::size_t(row)] = 1;
    for (int row = 1; row <= table.rowCount(); ++row)
        if (!shown[std::size_t(row - 1)] && table.isRowSelected(row))
            table.setRowSelected(row, false, false);
    m_shownText = text;
    m_shownRows = std::make_shared<const std::vector<int>>(rows);
    m_grid->showOnlyRows(std::move(rows));
    emit applied();
}
