#include "notebook/MainWindow.h"

#include "entries/CategoryChecks.h"
#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/TableActions.h"
#include "entries/TableEdit.h"
#include "entries/TableHistory.h"
#include "exchange/ExchangeFlow.h"
#include "kit/BalloonTip.h"
#include "kit/BusyWork.h"
#include "kit/Clipboard.h"
#include "kit/DesignedControl.h"
#include "kit/MessageBoxEx.h"
#include "kit/PasswordPrompt.h"
#include "kit/PopupMenu.h"
#include "kit/ShellOpen.h"
#include "kit/WindowEffect.h"
#include "kit/WindowFrame.h"
#include "notebook/ConflictFold.h"
#include "notebook/SearchPanel.h"
#include "notebook/SortFlow.h"
#include "notebook/TableFilter.h"
#include "session/Session.h"
#include "session/SettingsFile.h"
#include "session/UsageFigures.h"
#include "text/Codepage.h"
#include "vault/DiskState.h"
#include "vault/RetiredKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString SavingText = u"正在保存，请稍候……"_s;

QString unreadableStoreText(StoreError error) {
    const QString kept = u"表格中没有读入任何内容，文件保持原样。"_s;
    switch (error) {
    case StoreError::WrongPasswordOrDamaged:
        return u"无法打开本账号的数据文件：文件已损坏，或不是用本账号保存的。"_s + kept;
    case StoreError::AlreadyOpen:
        return u"无法打开本账号的数据文件：它正被使用。请稍后再试。"_s + kept;
    case StoreError::NotAFile:
        return u"无法读取本账号的数据文件：它是指向别处的链接（或不是普通文件），为安全起见不读取它。"_s + kept;
    default:
        return u"无法读取本账号的数据文件（读取出错）。"_s + kept;
    }
}

QString unsavedText(StoreError error) {
    const QString kept = u"以前保存的内容没有改变，表格中的内容也还在，请不要关闭程序。"_s;
    switch (error) {
    case StoreError::WrongPasswordOrDamaged:
        return u"保存失败：本账号的数据文件已损坏，或不是用本账号保存的。"_s + kept;
    case StoreError::AlreadyOpen:
        return u"保存失败：本账号的数据文件正被使用。请稍后再试。"_s + kept;
    case StoreError::NotAFile:
        return u"保存失败：本账号的数据文件、备份文件夹或锁文件DL.edb.lock是指向别处的链接（或不是普通文件），"
               u"为安全起见不写入它。"_s +
               kept;
    default:
        return u"保存失败：数据文件无法写入（磁盘已满或没有写入权限）。"_s + kept;
    }
}

const QString MergeText = u"合并"_s;
const QString SavedText = u"保存成功"_s;

// What a merge took from the other side, in the words of its notes.
QString countsText(const NotebookStore::Summary& merged) {
    QString text = u"新增 %1 行，修改 %2 行，删除 %3 行"_s.arg(merged.added).arg(merged.changed).arg(merged.deleted);
    if (merged.conflicts > 0)
        text += u"，两边改得不一样的 %1 行已按你的选择处理"_s.arg(merged.conflicts);
    return text;
}

QString copyName(const ConflictFold::Copy& copy) {
    return u"“"_s + copy.fileName + u"”（"_s + ConflictCopies::engineName(copy.engine) + u"）"_s;
}

QString refusalText(ConflictFold::Refusal refusal) {
    switch (refusal) {
    case ConflictFold::Refusal::NotAFile:
        return u"它是指向别处的链接（或不是普通文件），为安全起见不读取它"_s;
    case ConflictFold::Refusal::Damaged:
        return u"文件已损坏"_s;
    case ConflictFold::Refusal::OtherKey:
        return u"不是用本账号的密钥保存的（可能是其他账号的文件，或没有输入当时的登录密码）"_s;
    case ConflictFold::Refusal::Unreadable:
    case ConflictFold::Refusal::None:
        break;
    }
    return u"文件无法读取"_s;
}

// The undo steps' bound from M配置.ini, in MiB; anything but a whole number of them leaves the machine's.
std::optional<qsizetype> undoMemoryBound() {
    const QByteArray value = SettingsFile::readValue(SettingsFile::undoMemoryKey()).trimmed();
    if (value.isEmpty() || value.size() > 9 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return qsizetype(value.toLongLong()) << 20;
}

} // namespace

MainWindow::MainWindow(Session& session, const UsageFigures& usage)
    : SkinnedWindow(u"Velkaro"_s, QSize(1089, 538), {u"设置"_s, u"生成密码"_s, u"密码体检"_s, u"锁定"_s}),
      m_session(session) {
    setObjectName(u"MainWindow"_s);
    m_table = new EntryTable(this);
    m_grid = new EntryGrid(m_table, this);
    m_grid->setGeometry(32, 32, 1040, 416);
    m_history = new TableHistory(*m_table, this);
    if (const std::optional<qsizetype> bound = undoMemoryBound())
        m_history->setMemoryBound(*bound);
    m_table->setTypedCellWriter([this](int row, int column, QByteArrayView text) {
        m_history->record(CellEdit::set(*m_table, row, column, text));
    });

    m_exportButton = placed(new QPushButton(u"导出账号密码"_s, this), u"按钮EX1导出账号密码"_s, {32, 473, 96, 32});
    m_importButton = placed(new QPushButton(u"导入账号密码"_s, this), u"按钮EX1导入账号密码"_s, {152, 473, 96, 32});
    m_hideBox = new QCheckBox(u"隐藏密码"_s, this);
    m_hideBox->setObjectName(u"选择框EX1显示密码"_s);
    m_hideBox->setGeometry(297, 475, 79, 24);
    m_hideBox->setChecked(true);
    m_table->setPasswordsHidden(true);
    m_clearButton = placed(new QPushButton(u"清除所有"_s, this), u"按钮EX1清除所有"_s, {419, 474, 80, 32});
    m_newButton = placed(new QPushButton(u"新建表"_s, this), u"按钮EX1新建"_s, {524, 474, 80, 32});
    m_readButton = placed(new QPushButton(u"读取"_s, this), u"按钮EX1读取"_s, {633, 474, 80, 32});
    m_saveButton = placed(new QPushButton(u"保存"_s, this), u"按钮EX1保存"_s, {742, 474, 80, 32});
    m_deleteButton = placed(new QPushButton(u"删除选中行"_s, this), u"按钮EX1删除该行"_s, {852, 474, 80, 32});
    m_sortButton = placed(new QPushButton(u"重新排序"_s, this), u"按钮EX1重新排序"_s, {962, 474, 80, 32});
    placed(new QLabel(u"提示：如果隐藏密码被勾选，下不可执行导出、新建表，删除命令、保存命令。"_s, this), u"标签EX1"_s,
           {507, 506, 448, 24});
    placed(new QLabel(u"累计使用软件次数："_s, this), u"标签EX7"_s, {32, 506, 112, 24});
    m_totalLabel = placed(new QLabel(u"0"_s, this), u"标签EX使用次数总"_s, {144, 506, 72, 24});
    placed(new QLabel(u"今日使用人数："_s, this), u"标签EX8"_s, {232, 506, 88, 24});
    m_todayLabel = placed(new QLabel(u"0"_s, this), u"标签EX今日使用次数"_s, {320, 506, 72, 24});
    // The figures come from a page fetched over plain HTTP: shown as text, never as markup, links or images.
    for (QLabel* figure : {m_totalLabel, m_todayLabel})
        figure->setTextFormat(Qt::PlainText);
    // The buttons that need visible passwords start unusable with the box, before the window shows.
    updateUsableButtons();

    connect(m_readButton, &QPushButton::clicked, this, &MainWindow::readEntries);
    connect(m_saveButton, &QPushButton::clicked, this, &MainWindow::saveEntries);
    connect(m_newButton, &QPushButton::clicked, this, &MainWindow::newRow);
    connect(m_deleteButton, &QPushButton::clicked, this, &MainWindow::deleteSelectedRows);
    connect(m_clearButton, &QPushButton::clicked, this, &MainWindow::clearAll);
    connect(m_hideBox, &QCheckBox::toggled, this, &MainWindow::hideChanged);
    connect(m_sortButton, &QPushButton::clicked, this, [this] { sortTable(*m_grid, m_nextSortDescending, m_history); });
    connect(m_exportButton, &QPushButton::clicked, this, [this] {
        if (!passwordsHidden())
            exportTable(this, *m_grid);
    });
    connect(m_importButton, &QPushButton::clicked, this, &MainWindow::importRows);
    connect(frame(), &WindowFrame::titleButtonClicked, this, [this](int number) {
        if (number == 1)
            emit settingsRequested();
        else if (number == 2)
            emit generatorRequested(TableActions::singleSelectedRow(*m_table));
        else if (number == 3)
            emit healthReportRequested();
        else if (number == 4)
            emit lockRequested();
    });
    connect(&usage, &UsageFigures::changed, this, [this, &usage] {
        m_totalLabel->setText(usage.total());
        m_todayLabel->setText(usage.today());
    });
    // The current row typed into the window that was active before this one.
    auto* autoTypeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), this);
    connect(autoTypeShortcut, &QShortcut::activated, this, [this] {
        const int current = m_grid->currentIndex().row() + 1;
        const int row = current > 0 ? current : TableActions::singleSelectedRow(*m_table);
        if (m_autoTypeOffered && row > 0 && row <= m_table->rowCount())
            emit autoTypeRequested(row);
    });
    auto* lockShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    lockShortcut->setContext(Qt::ApplicationShortcut);
    connect(lockShortcut, &QShortcut::activated, this, &MainWindow::lockRequested);
    // A cell being typed takes these keys itself, for its own text.
    auto* undoShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    connect(undoShortcut, &QShortcut::activated, m_history, &TableHistory::undo);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}) {
        auto* redoShortcut = new QShortcut(keys, this);
        connect(redoShortcut, &QShortcut::activated, m_history, &TableHistory::redo);
    }
    connect(m_history, &TableHistory::flipped, this, [this](int row) {
        if (row > 0)
            m_grid->ensureRowVisible(row);
    });
    connect(m_history, &TableHistory::stepsDropped, this, [this](bool newestToo) {
        const QString limit = QString::number(m_history->memoryBound() >> 20);
        MessageBoxEx(u"提示 :"_s,
                     newestToo ? u"这次改动占用的内存超过了撤销的上限（%1 MB），无法撤销。"_s.arg(limit)
                               : u"撤销记录占用的内存超过了上限（%1 MB），最早的几步改动已不能撤销。"_s.arg(limit),
                     {u"确认"_s});
    });
    connect(m_table, &EntryTable::selectionFlagsChanged, this, [this] { m_selectionByGestures = m_inGesture; });

    connect(m_grid, &EntryGrid::rowPressed, this, &MainWindow::rowPressed);
    connect(m_grid, &EntryGrid::rowEntered, this, &MainWindow::rowEntered);
    connect(m_grid, &EntryGrid::buttonReleased, this, [this] { m_dragSelecting = false; });
    connect(m_grid, &EntryGrid::rowRightClicked, this, &MainWindow::rowRightClicked);
    connect(m_grid, &EntryGrid::cellClicked, this, &MainWindow::cellClicked);
    connect(m_grid, &EntryGrid::cellDoubleClicked, this, &MainWindow::cellDoubleClicked);

    move(50, 50);

    // Creation steps, in their order.
    playWindowEffect(this, 6);
    m_popupMenu = std::make_unique<PopupMenu>();
    m_popupMenu->setHandler([this](int item) {
        if (item == 1)
            deleteSelectedRows();
        else if (item == 2)
            emit generatorRequested(m_menuRow);
        else if (item == 3)
            emit notesRequested(m_menuRow);
        else if (item == 4)
            copyOneTimeCode(m_menuRow);
        else if (item == 5)
            emit autoTypeRequested(m_menuRow);
    });
    m_popupMenu->addItem(u"删除"_s);
    m_popupMenu->addItem(u"生成密码"_s);
    m_popupMenu->addItem(u"备注…"_s);
    m_popupMenu->addItem(u"复制动态码"_s);
    m_popupMenu->addItem(u"自动输入"_s);
    m_table->refreshTable();
    m_balloonTip = std::make_unique<BalloonTip>();
    m_balloonTip->attachBalloonTip(m_grid, u"已经复制"_s);
    m_searchPanel = new SearchPanel(this, m_grid);
    m_filter = new TableFilter(this, m_grid);
    // The shell fetches the usage figures and starts the edge timer next, as the last steps of the creation.
    updateUsableButtons();
    m_store = std::make_unique<NotebookStore>(m_session, *m_table);
    m_store->lookAtStore();

    // A sync engine replaces the store and leaves its conflict copies beside it: the folder is watched (the
    // system tells, nothing polls), and its word taken once it has been calm for a moment, as an engine
    // writes a file under a temporary name first and renames it after.
    m_folderCalm = new QTimer(this);
    m_folderCalm->setSingleShot(true);
    m_folderCalm->setInterval(300);
    connect(m_folderCalm, &QTimer::timeout, this, &MainWindow::checkStoreFolder);
    m_folderWatch = new QFileSystemWatcher(this);
    storeFolderMoved();
    connect(m_folderWatch, &QFileSystemWatcher::directoryChanged, m_folderCalm, qOverload<>(&QTimer::start));
    // The copies found at login are folded in once the window is up.
    QTimer::singleShot(0, this, &MainWindow::checkStoreFolder);
}

MainWindow::~MainWindow() {
    dropPendingMerge();
    delete m_searchPanel;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    m_grid->commitEdit();
    if (hasUnsavedChanges()) {
        enum class Answer { SaveAndQuit, Quit, Cancel };
        const std::optional<Answer> choice = MessageBoxEx<Answer>(
            u"提示"_s, u"表格中有未保存的修改。是否在退出前保存？"_s,
            {{Answer::SaveAndQuit, u"保存并退出"_s}, {Answer::Quit, u"不保存退出"_s}, {Answer::Cancel, u"取消"_s}});
        // A save that does not happen (declined, refused, failed) keeps the window and the rows. A merge
        // saved in its place lets the window go; one left to the conflict window keeps it.
        if (choice != Answer::Quit && !(choice == Answer::SaveAndQuit && (saveTable() || !hasUnsavedChanges()))) {
            event->ignore();
            return;
        }
    }
    // Unsaved rows go with the window, their real passwords with them, and the undo steps with theirs.
    m_table->clearRows();
    m_history->clear();
    SkinnedWindow::closeEvent(event);
}

bool MainWindow::passwordsHidden() const {
    return m_hideBox->isChecked();
}

bool MainWindow::hasUnsavedChanges() const {
    return m_store->hasUnsavedChanges();
}

TableSnapshot MainWindow::takeTableState() {
    m_grid->commitEdit();
    // A copy's fold given up by the lock is offered again at unlock.
    m_store->dropMerge();
    TableSnapshot state;
    state.rows = m_table->entries();
    state.selected = m_table->selectedFlags();
    state.passwordsHidden = passwordsHidden();
    state.readUsable = m_readButton->isEnabled();
    state.nextSortDescending = m_nextSortDescending;
    state.verticalScroll = m_grid->verticalScrollBar()->value();
    state.horizontalScroll = m_grid->horizontalScrollBar()->value();
    // The table's row, also while a filter shows only some.
    state.currentRow = m_grid->modelRow(m_grid->currentIndex().row()) - 1;
    state.currentColumn = m_grid->currentIndex().column();
    // The keyword is not left on show, nor the copy of the rows it was searched in.
    m_filter->clear();
    // The undo steps' texts are sealed with the rows; the steps stay, to be undone after the unlock.
    state.history = m_history->takeTexts();
    const QScopedValueRollback keepSelectionOrigin(m_selectionByGestures);
    m_table->clearRows(); // wipes the table's cells
    clearCopiedSecret();
    m_locked = true;
    return state;
}

void MainWindow::restoreTableState(TableSnapshot& state) {
    const QScopedValueRollback keepSelectionOrigin(m_selectionByGestures);
    {
        // The box's state comes back as it was, without masking or unmasking anything.
        const QSignalBlocker quiet(m_hideBox);
        m_hideBox->setChecked(state.passwordsHidden);
    }
    m_table->clearRows();
    m_table->setPasswordsHidden(state.passwordsHidden);
    m_table->appendEntries(state.rows);
    for (std::size_t row = 0; row < state.selected.size(); ++row)
        if (state.selected[row])
            m_table->setRowSelected(int(row) + 1, true, false);
    m_readButton->setEnabled(state.readUsable);
    m_nextSortDescending = state.nextSortDescending;
    updateUsableButtons();
    m_grid->doItemsLayout();
    if (state.currentRow >= 0 && state.currentColumn >= 0) {
        // Without this a hidden view scrolls to its current cell when it shows again, losing the scroll.
        const bool autoScroll = m_grid->hasAutoScroll();
        m_grid->setAutoScroll(false);
        m_grid->setCurrentIndex(m_table->index(state.currentRow, state.currentColumn));
        m_grid->setAutoScroll(autoScroll);
    }
    m_grid->verticalScrollBar()->setValue(state.verticalScroll);
    m_grid->horizontalScrollBar()->setValue(state.horizontalScroll);
    m_history->giveTexts(state.history);
    // The table holds its own copies now, in guarded memory.
    state.wipe();
    // What changed on disk while locked is read in now.
    m_locked = false;
    m_folderCalm->start(0);
}

void MainWindow::updateUsableButtons() {
    const bool usable = !passwordsHidden();
    for (QPushButton* button : {m_deleteButton, m_saveButton, m_exportButton, m_newButton})
        button->setEnabled(usable);
}

NotebookStore::Runner MainWindow::whileBusy(const QString& text) {
    return [this, text](const std::function<void()>& work) { runWhileBusy(this, text, work); };
}

void MainWindow::readEntries() {
    m_readButton->setEnabled(false);
    // A large store reads on a thread of its own into a table of its own, taken in at once when done.
    NotebookStore::Read read;
    m_store->read(read, whileBusy(u"正在读取，请稍候……"_s));
    if (const StoreError error = read.status.error(); error != StoreError::None && error != StoreError::Missing) {
        // Nothing was read, so a second try cannot double any rows.
        m_readButton->setEnabled(true);
        MessageBoxEx(u"提示 :"_s, unreadableStoreText(error), {u"确认"_s});
        return;
    }
    // Undone, the read leaves the button as it found it: usable.
    if (!readRowsOf(read.rows, [this](bool done) { m_readButton->setEnabled(!done); })) {
        m_readButton->setEnabled(true);
        return;
    }
    m_store->tookIn(read);
    m_toldChange = false;
    // Conflict copies beside the store are folded into what was just read.
    m_folderCalm->start(0);
}

bool MainWindow::readRows(const EntryList& entries) {
    EntryTable read;
    read.appendEntries(entries);
    return readRowsOf(read);
}

bool MainWindow::readRowsOf(EntryTable& read, std::function<void(bool done)> afterFlip) {
    const int first = m_table->rowCount() + 1;
    if (!acceptFieldWidths(read, first))
        return false;
    m_table->appendRowsOf(read);
    m_history->record(RowsEdit::added(*m_table, first), std::move(afterFlip));
    m_table->refreshTable();
    m_grid->ensureRowVisible(m_table->rowCount());
    return true;
}

// The questions a save asks before it writes over the store: whether to write over changes made on disk
// since this window last read or saved it, and whether to empty a store that holds rows.
bool MainWindow::mayWriteOverStore() {
    // A large store takes a while to digest or read: on a thread of its own, the questions here.
    if (m_store->storeChangedSince(whileBusy(SavingText))) {
        enum class Answer { Merge, SaveAnyway, Read, Cancel };
        const std::optional<Answer> choice = MessageBoxEx<Answer>(
            u"提示"_s,
            u"本账号的数据文件在上次读取或保存之后被改动过（可能是另一台电脑、同步软件或其他程序改动、删除了它，"
            u"或放回了旧的副本）。直接保存会覆盖这些改动。\r\n"
            u"建议选择“合并”：把文件中的改动和表格中的改动逐行合在一起再保存，两边改得不一样的行由你来选。"
            u"也可以先把文件中现在的内容读入表格现有行的下面，自己合并后再保存。"_s,
            {{Answer::Merge, MergeText},
             {Answer::SaveAnyway, u"仍然保存"_s},
             {Answer::Read, u"读入文件中的内容"_s},
             {Answer::Cancel, u"取消保存"_s}},
            Answer::Merge);
        if (choice == Answer::Merge)
            mergeWithStore();
        if (choice == Answer::Read)
            readEntries();
        if (choice != Answer::SaveAnyway)
            return false;
    }
    const qsizetype emptied = m_store->rowsEmptiedBySave(whileBusy(SavingText));
    if (emptied == 0)
        return true;
    const QString rows = QString::number(emptied);
    enum class Answer { Save, Cancel };
    return MessageBoxEx<Answer>(u"提示"_s,
                                u"表格中没有任何内容，而本账号的数据文件中现有 "_s + rows + u" 条记录。保存后这 "_s +
                                    rows + u" 条记录都会被删除（保存前的文件会留作历史版本）。确定保存空表格吗？"_s,
                                {{Answer::Save, u"确认保存"_s}, {Answer::Cancel, u"取消保存"_s}}) == Answer::Save;
}

void MainWindow::saveEntries() {
    // The button is unusable while passwords are hidden.
    if (!passwordsHidden())
        saveTable();
}

bool MainWindow::saveTable() {
    if (const int row = firstDigitCategoryRow(*m_table)) {
        showDigitCategoryRefusal(*m_grid, row);
        return false;
    }
    enum class Answer { Save, Cancel };
    if (MessageBoxEx<Answer>(u"提示"_s, u"保存后会删除覆盖以前所有的内容，保存目前表内内容，是否保存？"_s,
                             {{Answer::Save, u"确认保存"_s}, {Answer::Cancel, u"取消保存"_s}}) != Answer::Save)
        return false;
    if (!mayWriteOverStore())
        return false;
    return writeTable();
}

bool MainWindow::writeTable(const std::function<QString()>& afterSave) {
    // Written on a thread of its own while the window paints: the table is only read meanwhile, the window
    // takes no input and a lock waits, so the rows cannot change under the work.
    const StoreError error = m_store->save(whileBusy(SavingText)).error();
    if (error == StoreError::None) {
        const QString more = afterSave ? afterSave() : QString();
        MessageBoxEx(u"提示 :"_s, more.isEmpty() ? SavedText : SavedText + u"\r\n"_s + more, {u"确认"_s});
        // Copies that waited for this save are folded in now; a later change on disk is told again.
        m_toldChange = false;
        m_folderCalm->start(0);
        return true;
    }
    if (error == StoreError::KeyChanged) {
        // The login password changed while this save ran: the file holds the entries sealed under the new key,
        // and this save wrote nothing. A change made here gave this window the new key already.
        enum class Answer { Read, Cancel };
        if (MessageBoxEx<Answer>(
                u"提示"_s,
                u"保存失败：保存的同时，登录密码在别处被修改了，数据文件已用新密码重新加密，这次保存没有写入。"
                u"表格中的内容还在。\r\n可以先把文件中现在的内容读入表格现有行的下面，合并后再保存"
                u"（密码若是在另一个程序中修改的，请先用新密码重新登录）。"_s,
                {{Answer::Read, u"读入文件中的内容"_s}, {Answer::Cancel, u"取消保存"_s}}) == Answer::Read)
            readEntries();
        return false;
    }
    MessageBoxEx(u"提示 :"_s, unsavedText(error), {u"确认"_s});
    return false;
}

// The table's rows merged with the store's as it is now, against the store as this window last read or
// saved it; conflicts wait for the user's choices, otherwise the merged rows are saved at once.
void MainWindow::mergeWithStore() {
    using Outcome = NotebookStore::MergeStart::Outcome;
    // The read and the merge touch only their own copies, so a large store is merged off the window's thread.
    const NotebookStore::MergeStart start = m_store->startMerge(whileBusy(u"正在合并，请稍候……"_s), [] {
        enum class Answer { Merge, Cancel };
        return MessageBoxEx<Answer>(
                   u"提示"_s,
                   u"上次读取的或现在的数据文件是旧版程序保存的，其中的行没有行标识，只能按整行内容合并："
                   u"内容完全相同的行算作同一行，两边都改过的行两个版本都会保留，合并后请检查一遍。是否合并？"_s,
                   {{Answer::Merge, MergeText}, {Answer::Cancel, u"取消保存"_s}}, Answer::Merge) == Answer::Merge;
    });
    if (start.outcome == Outcome::StoreMissing) {
        MessageBoxEx(u"提示 :"_s,
                     u"本账号的数据文件已经不在了，没有可以合并的内容，也没有保存。要保存表格中的内容，请再点击“保存”，"
                     u"选择“仍然保存”。"_s,
                     {u"确认"_s});
        return;
    }
    if (start.outcome == Outcome::Unreadable) {
        MessageBoxEx(u"提示 :"_s, unreadableStoreText(start.error), {u"确认"_s});
        return;
    }
    if (start.outcome == Outcome::Decided)
        finishMerge({});
    else if (start.outcome == Outcome::Conflicts)
        emit mergeConflictsFound(m_store->mergeConflicts());
}

void MainWindow::finishMerge(const QList<StoreMerge::Choice>& choices) {
    if (!m_store->mergePending())
        return;
    // A cell being typed is a change of the table too.
    m_grid->commitEdit();
    EntryTable mergedRows;
    const NotebookStore::Finish finish = m_store->finishMerge(choices, mergedRows);
    if (finish == NotebookStore::Finish::Changed)
        MessageBoxEx(u"提示 :"_s,
                     u"在合并的过程中，表格或本账号的数据文件又有了改动，这次合并没有保存，表格和文件都保持原样。"
                     u"请重新点击“保存”。"_s,
                     {u"确认"_s});
    if (finish != NotebookStore::Finish::Merged)
        return;
    const NotebookStore::Summary merged = m_store->lastMerge();
    // One change of the table, one undo step: its rows replaced by the merged ones. Undone, the table is as
    // it was before the merge; the store keeps the merged rows until the next save.
    std::unique_ptr<ReplaceEdit> edit = ReplaceEdit::replace(*m_table, mergedRows);
    const bool changed = edit != nullptr;
    m_history->record(std::move(edit));
    m_table->refreshTable();
    if (merged.foldedCopy.isEmpty()) {
        writeTable([&merged] { return u"合并了数据文件中的改动："_s + countsText(merged) + u"。"_s; });
        return;
    }
    const QFileInfo file(merged.foldedCopy);
    ConflictFold::Copy copy{merged.foldedCopy, file.fileName(), ConflictCopies::Engine::Syncthing};
    for (const ConflictFold::Copy& found : ConflictFold::copiesOf(m_session.currentAccount))
        if (found.path == copy.path)
            copy = found;
    // The copy goes once what it brought is in the store, so that nothing is lost if the save fails.
    const auto putAway = [this, copy] {
        if (ConflictFold::putAway(copy))
            return u"副本已移到“备份”文件夹中。"_s;
        m_leftCopies.append(copy.path);
        return u"副本没能移到“备份”文件夹中，仍在原处。"_s;
    };
    if (!changed) {
        // Nothing in the copy that the store lacks: no save.
        const QString where = putAway();
        MessageBoxEx(u"提示 :"_s, u"同步软件留下的冲突副本"_s + copyName(copy) + u"中没有表格里没有的内容。"_s + where,
                     {u"确认"_s});
        m_folderCalm->start(0);
        return;
    }
    writeTable([&] {
        return u"已并入同步软件留下的冲突副本"_s + copyName(copy) + u"："_s + countsText(merged) + u"。"_s + putAway();
    });
}

void MainWindow::dropPendingMerge() {
    // A copy whose conflicts the user would not decide stays where it is, not offered again in this run.
    if (const QString copy = m_store->pendingFold(); !copy.isEmpty())
        m_leftCopies.append(copy);
    m_store->dropMerge();
}

bool MainWindow::tableShowsStore() const {
    return !m_readButton->isEnabled() || m_table->rowCount() > 0;
}

void MainWindow::checkStoreFolder() {
    // Not in the middle of the user's own work: a question open, a save or read running, conflicts waiting.
    if (m_locked)
        return;
    if (m_checking || busyWorkRunning() || QApplication::activeModalWidget() || m_store->mergePending()) {
        m_folderCalm->start();
        return;
    }
    if (QFileInfo(m_store->path()).absolutePath() != m_storeFolder)
        return;
    const QScopedValueRollback checking(m_checking, true);
    // The watch ends when the folder goes; it is taken up again once the folder is back.
    if (!m_folderWatch->directories().contains(m_storeFolder))
        m_folderWatch->addPath(m_storeFolder);
    if (tableShowsStore() && m_store->storeChangedSince()) {
        if (hasUnsavedChanges()) {
            // Told once, as a note that keeps no one from typing: the save asks the rest.
            if (!m_toldChange) {
                m_toldChange = true;
                showNote(u"数据文件已在别处改动，表格中有未保存的修改，保存时请选择“合并”"_s);
            }
            return;
        }
        if (!readInChangedStore())
            return;
    }
    foldConflictCopies();
}

void MainWindow::storeFolderMoved() {
    if (!m_folderWatch->directories().isEmpty())
        m_folderWatch->removePaths(m_folderWatch->directories());
    m_storeFolder = QFileInfo(m_store->path()).absolutePath();
    m_folderWatch->addPath(m_storeFolder);
    m_store->lookAtStore();
}

bool MainWindow::readInChangedStore() {
    NotebookStore::Read read;
    m_store->read(read, whileBusy(u"正在读取，请稍候……"_s));
    const StoreError error = read.status.error();
    if (error == StoreError::WrongPasswordOrDamaged || error == StoreError::AlreadyOpen || error == StoreError::Io) {
        // A sync engine may still be writing it: tried again a few times before anything is said.
        if (++m_readInTries < kReadInTries) {
            m_folderCalm->start(m_readInRetryMs);
            return false;
        }
        m_readInTries = 0;
        MessageBoxEx(u"提示 :"_s,
                     u"本账号的数据文件刚被其他程序改动了，但改动后的文件读取不了。"_s + unreadableStoreText(error),
                     {u"确认"_s});
        // Told once: the file is now the one seen, and the next save writes over it.
        m_store->lookAtStore();
        return false;
    }
    m_readInTries = 0;
    if (error != StoreError::None && error != StoreError::Missing)
        return false;
    // Its rows take the table's place in one change, undone as one.
    const QScopedValueRollback keepSelectionOrigin(m_selectionByGestures);
    if (!acceptFieldWidths(read.rows, 1))
        return false;
    m_history->record(ReplaceEdit::replace(*m_table, read.rows));
    m_table->refreshTable();
    m_store->tookInReplacing(read);
    m_toldChange = false;
    showNote(u"数据文件已在别处更新，已重新读取"_s);
    return true;
}

void MainWindow::showNote(const QString& text) {
    const QPoint at = m_grid->mapToGlobal(QPoint(m_grid->width() / 3, 8));
    m_balloonTip->showBalloonAt(at.x(), at.y(), text);
}

void MainWindow::foldConflictCopies() {
    const QByteArray& account = m_session.currentAccount;
    QList<ConflictFold::Copy> copies;
    for (const ConflictFold::Copy& copy : ConflictFold::copiesOf(account))
        if (!m_leftCopies.contains(copy.path))
            copies.append(copy);
    if (copies.isEmpty())
        return;
    if (hasUnsavedChanges()) {
        QStringList waiting;
        for (const ConflictFold::Copy& copy : copies)
            waiting.append(copy.path);
        if (waiting != m_toldWaiting) {
            m_toldWaiting = waiting;
            showNote(u"同步软件留下了冲突副本，保存之后会把它并入"_s);
        }
        return;
    }
    if (m_store->storeChangedSince())
        return;
    if (!tableShowsStore()) {
        // The copies are folded into the store's rows: they are read first, as the read button does.
        readEntries();
        return; // the read looks at the folder again
    }
    QStringList left;
    for (const ConflictFold::Copy& copy : copies) {
        QList<const SecretBytes*> keys{&m_session.entryKey};
        for (const SecretBytes& key : m_olderKeys)
            keys.append(&key);
        ConflictFold::Opened opened = ConflictFold::open(copy, account, keys);
        if (opened.refusal == ConflictFold::Refusal::OtherKey && opened.copyEpoch < opened.storeEpoch) {
            // Saved before a password change: the password of that time opens the key it was sealed under.
            if (const std::optional<SecretBytes> password =
                    askPassword(u"提示"_s, u"同步软件留下的冲突副本"_s + copyName(copy) +
                                               u"是修改登录密码以前保存的，要用当时的登录密码打开。请输入当时的登录密码"
                                               u"（取消则不并入这个副本）："_s)) {
                const qsizetype before = qsizetype(m_olderKeys.size());
                for (SecretBytes& key : RetiredKeys::keysOpenedBy(account, *password))
                    m_olderKeys.push_back(std::move(key));
                QList<const SecretBytes*> older;
                for (std::size_t k = std::size_t(before); k < m_olderKeys.size(); ++k)
                    older.append(&m_olderKeys[k]);
                if (!older.isEmpty())
                    opened = ConflictFold::open(copy, account, older);
            }
        }
        if (opened.refusal != ConflictFold::Refusal::None) {
            m_leftCopies.append(copy.path);
            left.append(u"“"_s + copy.fileName + u"”："_s + refusalText(opened.refusal));
            continue;
        }
        keys = {&m_session.entryKey};
        for (const SecretBytes& key : m_olderKeys)
            keys.append(&key);
        const NotebookStore::MergeStart start =
            m_store->startFold(copy.path, opened.entries, keys, whileBusy(u"正在合并，请稍候……"_s));
        if (start.outcome == NotebookStore::MergeStart::Outcome::Decided)
            finishMerge({});
        else if (start.outcome == NotebookStore::MergeStart::Outcome::Conflicts)
            emit mergeConflictsFound(m_store->mergeConflicts());
        // One at a time: the next once this one is done.
        break;
    }
    if (!left.isEmpty())
        MessageBoxEx(u"提示 :"_s,
                     u"以下冲突副本没有并入本账号的数据文件，仍留在原处，没有改动：\r\n"_s + left.join(u"；\r\n"_s) +
                         u"。"_s,
                     {u"确认"_s});
}

void MainWindow::newRow() {
    if (passwordsHidden())
        return;
    const int row = TableActions::newRow(*m_table);
    m_history->record(RowsEdit::added(*m_table, row));
    m_grid->ensureRowVisible(row);
}

void MainWindow::importRows() {
    m_history->record(importTable(this, *m_grid));
}

void MainWindow::deleteSelectedRows() {
    if (passwordsHidden())
        return;
    std::vector<int> rows;
    for (int row = 1; row <= m_table->rowCount(); ++row)
        if (m_table->isRowSelected(row))
            rows.push_back(row);
    m_history->record(RowsEdit::remove(*m_table, std::move(rows)));
}

void MainWindow::clearAll() {
    enum class Answer { Clear, Cancel };
    if (MessageBoxEx<Answer>(u"提示:确定删除所有？如果删掉了，又后悔了，"_s + u"\r\n"_s + u"请重新读取，不要点击保存"_s,
                             QString(), {{Answer::Clear, u"确认"_s}, {Answer::Cancel, u"取消"_s}}) != Answer::Clear)
        return;
    std::vector<int> rows(std::size_t(m_table->rowCount()));
    std::iota(rows.begin(), rows.end(), 1);
    // Undone, the clear gives the read button back its state too, so that the rows it brings back cannot be
    // read in twice.
    m_history->record(
        RowsEdit::remove(*m_table, std::move(rows)),
        [this, readUsable = m_readButton->isEnabled()](bool done) { m_readButton->setEnabled(done || readUsable); });
    m_readButton->setEnabled(true);
}

void MainWindow::hideChanged(bool hidden) {
    m_table->setPasswordsHidden(hidden);
    updateUsableButtons();
    emit passwordsHiddenChanged(hidden);
}

void MainWindow::usePassword(int row, QByteArrayView password) {
    m_history->record(CellEdit::set(*m_table, row, EntryTable::PasswordColumn, password));
}

void MainWindow::showRow(int row) {
    if (row < 1 || row > m_table->rowCount())
        return;
    m_table->setRowSelected(0, false, false);
    m_table->setRowSelected(row, true, true);
    m_grid->ensureRowVisible(row);
}

void MainWindow::rowPressed(int row) {
    if (row <= 0)
        return;
    const QScopedValueRollback gesture(m_inGesture, true);
    m_table->setRowSelected(row, !m_table->isRowSelected(row), false);
    m_dragSelecting = true;
}

void MainWindow::rowEntered(int row) {
    if (row <= 0 || !m_dragSelecting)
        return;
    const QScopedValueRollback gesture(m_inGesture, true);
    m_table->setRowSelected(row, !m_table->isRowSelected(row), false);
}

void MainWindow::rowRightClicked(int row) {
    // The click adds its row to the rows the user selected, so that "删除" takes them all; a row the program
    // selected (a search's find) is not the user's choice, and goes.
    const bool keepOthers = m_selectionByGestures || m_table->isRowSelected(row);
    const QScopedValueRollback gesture(m_inGesture, true);
    m_table->setRowSelected(row, true, !keepOthers);
    m_menuRow = row;
    // While passwords are hidden the menu keeps to the items that show none and change none: what deletes or
    // replaces a password waits for the box, as the disabled delete button does.
    const bool hidden = passwordsHidden();
    m_popupMenu->setItemVisible(1, !hidden);
    m_popupMenu->setItemVisible(2, !hidden);
    m_popupMenu->setItemVisible(4, m_codes.found && m_codes.found(m_table->notes(row)));
    m_popupMenu->setItemVisible(5, m_autoTypeOffered);
    const QPoint at = QCursor::pos();
    m_popupMenu->showPopupMenu(at.x(), at.y());
}

void MainWindow::setRowNotes(int row, QByteArrayView notes) {
    if (row < 1 || row > m_table->rowCount())
        return;
    m_table->setNotes(row, notes);
}

void MainWindow::copyOneTimeCode(int row) {
    if (row < 1 || row > m_table->rowCount() || !m_codes.current)
        return;
    SecretBytes code;
    QString error;
    if (!m_codes.current(m_table->notes(row), code, error)) {
        MessageBoxEx(u"提示 :"_s, error, {u"确认"_s});
        return;
    }
    copyToClipboard(QString::fromLatin1(code.view()), true);
    const QPoint at = QCursor::pos();
    m_balloonTip->showBalloonAt(at.x() + 5, at.y(), u"已复制到剪贴板"_s);
}

void MainWindow::cellClicked(int row, int column) {
    if (column != EntryTable::LinkColumn)
        return;
    MessageBoxEx(u"提示 :"_s, u"如果打不开网址，请检查网址是否错误"_s, {u"确定"_s}, 1, 1000);
    const QUrl address = TableActions::webAddressOf(m_table->cellText(row, EntryTable::AddressColumn));
    if (!address.isEmpty() && !openInBrowser(address))
        MessageBoxEx(u"提示 :"_s, notOpenedText(address), {u"确认"_s});
}

void MainWindow::cellDoubleClicked(int row, int column) {
    QByteArray text = m_table->cellText(row, column);
    const bool copyable = TableActions::isCopyable(text);
    if (copyable)
        copyToClipboard(Codepage::toUnicode(text), column == EntryTable::PasswordColumn && text != MaskText);
    wipe(text); // this copy of a password; the table and the clipboard keep theirs until a lock
    if (!copyable)
        return;
    const QPoint at = QCursor::pos();
    m_balloonTip->showBalloonAt(at.x() + 5, at.y(), u"已复制到剪贴板"_s);
}
