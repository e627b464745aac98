#pragma once

#include "kit/SkinnedWindow.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <vector>

class EntryTable;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStringListModel;
class QThread;
class QTimer;

// The health report of the table: runs the check on a thread of its own (with a progress bar and a way to
// cancel), lists one line per finding, and on a double-click asks for that row to be selected. It never
// shows a password. A leaked-password list the user downloaded can be chosen to check against as well.
class HealthReportWindow : public SkinnedWindow {
    Q_OBJECT
public:
    // Copies what the check needs from the table now; the check starts when the window is made.
    explicit HealthReportWindow(const EntryTable& table);
    ~HealthReportWindow() override;

    bool isRunning() const;
    QStringList lines() const;
    QString summaryText() const;
    // The table row of line (from 0) of the list; 0 when none.
    int rowOfLine(int line) const;
    void chooseLine(int line); // what a double-click on the line does

public slots:
    void startCheck();
    void cancelCheck();

signals:
    // Double-click on a line: select the row (from 1) and bring it into view.
    void rowChosen(int row);
    void checkFinished();

private:
    struct Job;
    void finished();
    void chooseLeakList();
    void updateProgress();

    const EntryTable& m_table;
    std::shared_ptr<Job> m_job;
    QThread* m_thread = nullptr;
    std::vector<int> m_lineRows;
    QString m_leakListPath;

    QLabel* m_summary;
    QListView* m_list;
    QStringListModel* m_lines;
    QProgressBar* m_progress;
    QLabel* m_leakLabel;
    QPushButton* m_chooseLeakList;
    QPushButton* m_start;
    QPushButton* m_cancel;
    QTimer* m_progressTimer;
};
