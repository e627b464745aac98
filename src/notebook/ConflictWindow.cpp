#include "notebook/ConflictWindow.h"

#include "entries/EntryTable.h"
#include "kit/DesignedControl.h"
#include "text/Codepage.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::StringLiterals;
using StoreMerge::Choice;

namespace {

// The group a row came in with is shown nowhere, so it is merged but not one of the rows here; being the last
// merged cell, leaving it out keeps each row at its cell's place.
static_assert(StoreMerge::mergedField(StoreMerge::MergedCells - 1) == Field::Group);
QStringList fieldNames() {
    QStringList names;
    for (qsizetype k = 0; k < StoreMerge::MergedCells - 1; ++k)
        names.append(Fields::title(StoreMerge::mergedField(k)));
    return names;
}

QString choiceText(Choice choice) {
    switch (choice) {
    case Choice::Ours:
        return u"用本机的"_s;
    case Choice::Theirs:
        return u"用文件中的"_s;
    case Choice::Both:
        return u"两行都保留"_s;
    case Choice::Undecided:
        break;
    }
    return u"尚未选择"_s;
}

} // namespace

// m_choices takes its length from the member m_conflicts, which is declared first and so already
// filled; the parameter has been moved from by then.
ConflictWindow::ConflictWindow(QList<StoreMerge::Versions> conflicts, bool passwordsHidden)
    : SkinnedWindow(u"合并冲突"_s, QSize(640, 394)), m_conflicts(std::move(conflicts)),
      m_choices(m_conflicts.size(), Choice::Undecided), m_passwordsHidden(passwordsHidden) {
    setObjectName(u"ConflictWindow"_s);
    // Positions count from below the title bar: top is 28 + 6 = 34, so the second button row
    // starts at 34 + 288 + 36 = 358 and ends at 386 of the 394 pixels.
    constexpr int top = TitleBarHeight + 6;
    QLabel* hint = placed(new QLabel(u"以下 %1 行在本机和文件中被改成了不同的内容（或一边删除了、另一边改过）。"
                                     u"请为每一行选择要保留的版本，全部选好后点击“完成合并”才会保存；"
                                     u"点击“取消”则表格和文件都不变。"_s.arg(m_conflicts.size()),
                                     this),
                          u"标签EX冲突说明"_s, QRect(12, top, 616, 36));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_position = placed(new QLabel(this), u"标签EX冲突序号"_s, QRect(12, top + 40, 616, 20));

    m_versions =
        placed(new QTableWidget(int(fieldNames().size()), 2, this), u"表格EX冲突"_s, QRect(12, top + 62, 616, 218));
    m_versions->setAccessibleName(u"冲突的两个版本"_s);
    m_versions->setVerticalHeaderLabels(fieldNames());
    m_versions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_versions->setSelectionMode(QAbstractItemView::NoSelection);
    // The two columns stretch to share the width, so there is nothing to scroll sideways.
    m_versions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_versions->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_versions->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_versions->verticalHeader()->setDefaultSectionSize(21);

    const int firstRow = top + 288;
    const int secondRow = firstRow + 36;
    m_previous = placed(new QPushButton(u"上一行"_s, this), u"按钮EX上一行"_s, QRect(12, firstRow, 70, 28));
    m_next = placed(new QPushButton(u"下一行"_s, this), u"按钮EX下一行"_s, QRect(88, firstRow, 70, 28));
    auto* ours = placed(new QPushButton(u"用本机的"_s, this), u"按钮EX用本机的"_s, QRect(328, firstRow, 96, 28));
    auto* theirs = placed(new QPushButton(u"用文件中的"_s, this), u"按钮EX用文件中的"_s, QRect(430, firstRow, 96, 28));
    auto* both = placed(new QPushButton(u"两行都保留"_s, this), u"按钮EX两行都保留"_s, QRect(532, firstRow, 96, 28));
    auto* allOurs =
        placed(new QPushButton(u"全部用本机的"_s, this), u"按钮EX全部用本机的"_s, QRect(12, secondRow, 110, 28));
    auto* allTheirs =
        placed(new QPushButton(u"全部用文件中的"_s, this), u"按钮EX全部用文件中的"_s, QRect(128, secondRow, 110, 28));
    auto* allBoth =
        placed(new QPushButton(u"全部两行都保留"_s, this), u"按钮EX全部两行都保留"_s, QRect(244, secondRow, 110, 28));
    m_finish = placed(new QPushButton(u"完成合并"_s, this), u"按钮EX完成合并"_s, QRect(430, secondRow, 96, 28));
    auto* cancel = placed(new QPushButton(u"取消"_s, this), u"按钮EX取消合并"_s, QRect(532, secondRow, 96, 28));

    connect(m_previous, &QPushButton::clicked, this, [this] { showConflict(m_current - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showConflict(m_current + 1); });
    connect(ours, &QPushButton::clicked, this, [this] { choose(Choice::Ours); });
    connect(theirs, &QPushButton::clicked, this, [this] { choose(Choice::Theirs); });
    connect(both, &QPushButton::clicked, this, [this] { choose(Choice::Both); });
    connect(allOurs, &QPushButton::clicked, this, [this] { chooseAll(Choice::Ours); });
    connect(allTheirs, &QPushButton::clicked, this, [this] { chooseAll(Choice::Theirs); });
    connect(allBoth, &QPushButton::clicked, this, [this] { chooseAll(Choice::Both); });
    // Checks the choices again, whatever the button's state, so that the signal never carries an
    // undecided row. The window stays open after it.
    connect(m_finish, &QPushButton::clicked, this, [this] {
        if (StoreMerge::allDecided(m_choices, m_conflicts.size()))
            emit decided(m_choices);
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    // Must come last: it uses the labels, table and buttons made above.
    showCurrent();
}

ConflictWindow::~ConflictWindow() {
    StoreMerge::wipe(m_conflicts);
}

// An index outside the list is ignored and the shown row stays.
void ConflictWindow::showConflict(int index) {
    if (index < 0 || index >= m_conflicts.size())
        return;
    m_current = index;
    showCurrent();
}

// Also replaces a choice made earlier for the shown row. Without conflicts there is no element to
// set.
void ConflictWindow::choose(Choice choice) {
    if (m_conflicts.isEmpty())
        return;
    m_choices[m_current] = choice;
    // On to the next row still undecided, after this one first.
    for (int step = 1; step <= m_conflicts.size(); ++step) {
        // The search wraps past the end: with 4 rows, row 2 just chosen and only row 0 open, it
        // tries 3, then 0. The last step returns to the row just decided, so when none is open the
        // view stays there.
        const int next = int((m_current + step) % m_conflicts.size());
        if (m_choices[next] == Choice::Undecided) {
            m_current = next;
            break;
        }
    }
    showCurrent();
}

// Overwrites choices made row by row as well, and stays on the shown row.
void ConflictWindow::chooseAll(Choice choice) {
    m_choices.fill(choice);
    showCurrent();
}

// The mask is part of the cell texts and tooltips, so the table has to be filled again.
void ConflictWindow::setPasswordsHidden(bool hidden) {
    m_passwordsHidden = hidden;
    showCurrent();
}

void ConflictWindow::showCurrent() {
    const int total = int(m_conflicts.size());
    const auto decided =
        std::count_if(m_choices.begin(), m_choices.end(), [](Choice c) { return c != Choice::Undecided; });
    m_finish->setEnabled(StoreMerge::allDecided(m_choices, total));
    m_previous->setEnabled(m_current > 0);
    m_next->setEnabled(m_current + 1 < total);
    if (total == 0)
        return;
    m_position->setText(u"第 %1 行，共 %2 行（已选 %3 行）。这一行：%4"_s.arg(m_current + 1)
                            .arg(total)
                            .arg(decided)
                            .arg(choiceText(m_choices[m_current])));
    const StoreMerge::Versions& pair = m_conflicts[m_current];
    const std::optional<StoreMerge::Row>* sides[] = {&pair.ours, &pair.theirs};
    const QString headers[] = {u"本机的"_s, u"文件中的"_s};
    for (int side = 0; side < 2; ++side) {
        const std::optional<StoreMerge::Row>& row = *sides[side];
        m_versions->setHorizontalHeaderItem(
            side, new QTableWidgetItem(row ? headers[side] : headers[side] + u"（已删除）"_s));
        for (int field = 0; field < m_versions->rowCount(); ++field) {
            const bool masked = m_passwordsHidden && Fields::spec(StoreMerge::mergedField(field)).masked;
            QString text;
            if (row && field < row->cells.size())
                text = masked ? Codepage::toUnicode(MaskText) : Codepage::toUnicode(row->cells[field]);
            auto* item = new QTableWidgetItem(text);
            // A field that differs between the two versions stands out.
            const auto cell = [&pair, field](const std::optional<StoreMerge::Row>& r) {
                return r && field < r->cells.size() ? r->cells[field] : QByteArray();
            };
            if (pair.ours && pair.theirs && cell(pair.ours) != cell(pair.theirs)) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            item->setToolTip(masked ? QString() : text);
            m_versions->setItem(field, side, item);
        }
    }
}
