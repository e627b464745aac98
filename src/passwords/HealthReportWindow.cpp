/*
 * Runs a password check on a worker thread and shows its findings as list lines that lead back to
 * table rows. startCheck builds a fresh job from the table, hands the thread a share of it and
 * starts a timer that polls the job's counters; finished, called when the thread ends, turns the
 * report into lines. The window and the worker meet only in the job: the window sets its cancel
 * flag and reads its progress, and takes the report once the thread has ended. A non-null m_thread
 * means a check is running, and the start and file buttons stay disabled until it ends.
 */
#include "passwords/HealthReportWindow.h"

#include "entries/EntryTable.h"
#include "kit/DesignedControl.h"
#include "kit/FileDialogs.h"
#include "kit/MessageBoxEx.h"
#include "passwords/LeakedPasswordList.h"
#include "passwords/PasswordHealth.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QString NoLeakList = u"未选择（可选：已下载的 SHA-1 泄露密码列表，按散列排序；只在本机查找）"_s;
}

// Everything one check works on, made anew for each run so that a cancel flag or report of an
// earlier run cannot leak into the next. The window keeps the last job after the run, because
// describing findings and checking a double-clicked row both need the health data the report was
// made from.
struct HealthReportWindow::Job {
    explicit Job(const EntryTable& table) : health(table) {}
    PasswordHealth health;
    PasswordHealth::Control control;
    LeakedPasswordList leaks;
    PasswordHealth::Report report;
};

HealthReportWindow::HealthReportWindow(const EntryTable& table)
    : SkinnedWindow(u"密码体检"_s, QSize(640, 492)), m_table(table) {
    setObjectName(u"HealthReportWindow"_s);
    m_summary = placed(new QLabel(this), u"标签EX1结果"_s, {24, 38, 592, 44});
    m_summary->setWordWrap(true);
    m_lines = new QStringListModel(this);
    m_list = placed(new QListView(this), u"列表框EX1问题"_s, {24, 86, 592, 300});
    m_list->setModel(m_lines);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    m_progress = placed(new QProgressBar(this), u"进度条EX1"_s, {24, 394, 592, 20});
    // The bar counts thousandths of the work, whatever the number of steps in the check.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);

    placed(new QLabel(u"泄露列表："_s, this), u"标签EX1泄露"_s, {24, 422, 72, 24});
    m_leakLabel = placed(new QLabel(NoLeakList, this), u"标签EX1泄露列表"_s, {96, 422, 424, 24});
    m_chooseLeakList = placed(new QPushButton(u"选择文件"_s, this), u"按钮EX1选择列表"_s, {528, 420, 88, 28});
    m_start = placed(new QPushButton(u"重新检查"_s, this), u"按钮EX1检查"_s, {424, 454, 92, 28});
    m_cancel = placed(new QPushButton(u"取消"_s, this), u"按钮EX1取消"_s, {524, 454, 92, 28});

    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &HealthReportWindow::updateProgress);
    connect(m_start, &QPushButton::clicked, this, &HealthReportWindow::startCheck);
    connect(m_cancel, &QPushButton::clicked, this, &HealthReportWindow::cancelCheck);
    connect(m_chooseLeakList, &QPushButton::clicked, this, &HealthReportWindow::chooseLeakList);
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex& index) { chooseLine(index.row()); });
    // Last, since startCheck writes to the labels, list, buttons and timer made above.
    startCheck();
}

HealthReportWindow::~HealthReportWindow() {
    if (m_thread) {
        // The check looks at the flag between two passwords, so this wait is short.
        m_job->control.cancel = true;
        // A QThread must not be destroyed while it runs, so the cancel flag is set first, then the
        // thread is waited for, then deleted.
        m_thread->wait();
        delete m_thread;
    }
}

bool HealthReportWindow::isRunning() const {
    return m_thread != nullptr;
}

QStringList HealthReportWindow::lines() const {
    return m_lines->stringList();
}

QString HealthReportWindow::summaryText() const {
    return m_summary->text();
}

int HealthReportWindow::rowOfLine(int line) const {
    return line >= 0 && line < int(m_lineRows.size()) ? m_lineRows[size_t(line)] : 0;
}

// Does nothing while a check runs. Otherwise the table is copied afresh, so edits made since the
// last check are seen.
void HealthReportWindow::startCheck() {
    if (m_thread)
        return;
    auto job = std::make_shared<Job>(m_table);
    // The list is opened again for each job and may have gone since it was chosen. On failure the
    // path is forgotten and the check goes on without it.
    if (!m_leakListPath.isEmpty() && job->leaks.open(m_leakListPath) != LeakedPasswordList::Status::Ok) {
        MessageBoxEx(u"提示 :"_s, u"泄露列表无法读取，这次检查不对照它。"_s, {u"确认"_s});
        m_leakListPath.clear();
        m_leakLabel->setText(NoLeakList);
    }
    m_job = job;
    m_lines->setStringList({});
    m_lineRows.clear();
    m_summary->setText(u"正在检查 %1 行……"_s.arg(job->health.rows()));
    m_progress->setValue(0);
    m_start->setEnabled(false);
    m_chooseLeakList->setEnabled(false);
    m_cancel->setEnabled(true);
    // The thread keeps its own share of the job, so a late finish never touches a window that is gone.
    m_thread = QThread::create([job] { job->report = job->health.run(job->control, &job->leaks); });
    // Connected before start, so that even a check that ends at once is reported. The window lives
    // in another thread than the one that emits, so finished runs in the window's thread and may
    // touch widgets.
    connect(m_thread, &QThread::finished, this, &HealthReportWindow::finished);
    m_thread->start();
    m_progressTimer->start();
}

void HealthReportWindow::cancelCheck() {
    if (m_job)
        m_job->control.cancel = true;
}

void HealthReportWindow::updateProgress() {
    if (!m_job)
        return;
    // The total is 0 until the check has set it, hence the guard against dividing by zero. With 50
    // of 200 done the bar stands at 250.
    const qint64 total = m_job->control.total;
    m_progress->setValue(total > 0 ? int(m_job->control.done * 1000 / total) : 0);
}

void HealthReportWindow::finished() {
    m_progressTimer->stop();
    m_thread->deleteLater();
    // Cleared before checkFinished is emitted, so that a receiver finds isRunning false and may
    // start another check. deleteLater leaves the thread object alive until control is back in the
    // event loop.
    m_thread = nullptr;
    const PasswordHealth::Report& report = m_job->report;
    QStringList lines;
    lines.reserve(qsizetype(report.findings.size()));
    m_lineRows.clear();
    m_lineRows.reserve(report.findings.size());
    // A cancelled check lists nothing, as its findings would be partial; only the summary tells of
    // it.
    if (!report.cancelled) {
        for (const PasswordHealth::Finding& f : report.findings) {
            lines.append(m_job->health.describe(f));
            m_lineRows.push_back(f.row);
        }
    }
    m_lines->setStringList(lines);
    m_summary->setText(PasswordHealth::summary(report));
    m_progress->setValue(report.cancelled ? 0 : 1000);
    m_start->setEnabled(true);
    m_chooseLeakList->setEnabled(true);
    m_cancel->setEnabled(false);
    emit checkFinished();
}

void HealthReportWindow::chooseLine(int line) {
    const int row = rowOfLine(line);
    if (row == 0 || !m_job)
        return;
    // The report describes the table as it was copied; a row that moved or went since is not guessed at.
    const bool same = m_table.rowCount() == m_job->health.rows() &&
                      m_table.storedText(row, Field::Category) == m_job->health.category(row) &&
                      m_table.storedText(row, Field::Account) == m_job->health.account(row);
    if (!same) {
        MessageBoxEx(u"提示 :"_s, u"表格在检查之后改动过，这一行可能已不在原处。请点击“重新检查”。"_s, {u"确认"_s});
        return;
    }
    emit rowChosen(row);
}

void HealthReportWindow::chooseLeakList() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.initialFolder = m_leakListPath.isEmpty() ? QDir::homePath() : QFileInfo(m_leakListPath).path();
    request.filter = u"泄露密码列表（*.txt）(*.txt);;所有文件 (*)"_s;
    const std::optional<QString> path = showFileDialog(this, request);
    if (!path)
        return;
    // The probe only tells whether the file is usable and is then dropped; startCheck opens the
    // file again for the job. A refused file leaves the earlier choice in place.
    LeakedPasswordList probe;
    switch (probe.open(*path)) {
    case LeakedPasswordList::Status::CannotOpen:
        MessageBoxEx(u"提示 :"_s, u"无法打开这个文件。"_s, {u"确认"_s});
        return;
    case LeakedPasswordList::Status::NotAList:
        MessageBoxEx(u"提示 :"_s, u"这个文件不是按散列排序的 SHA-1 泄露密码列表（每行：40 位十六进制散列:次数）。"_s,
                     {u"确认"_s});
        return;
    case LeakedPasswordList::Status::Ok:
        break;
    }
    m_leakListPath = *path;
    m_leakLabel->setText(QDir::toNativeSeparators(*path));
    startCheck();
}
