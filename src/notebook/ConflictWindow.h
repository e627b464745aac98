#pragma once

#include "kit/SkinnedWindow.h"
#include "notebook/StoreMerge.h"

class QLabel;
class QPushButton;
class QTableWidget;

// The rows a merge could not decide alone: per row this side's version and the file's side by side, and the
// user's choice for it ("用本机的", "用文件中的", "两行都保留"), one row at a time or all at once. "完成合并"
// becomes usable once every row has a choice; the window writes nothing itself. Passwords show masked while
// passwords are hidden. The texts it is handed are wiped when it goes.
class ConflictWindow : public SkinnedWindow {
    Q_OBJECT
public:
    ConflictWindow(QList<StoreMerge::Versions> conflicts, bool passwordsHidden);
    ~ConflictWindow() override;

    int currentConflict() const { return m_current; } // from 0
    const QList<StoreMerge::Choice>& choices() const { return m_choices; }
    void showConflict(int index);
    // The choice for the shown row, then the next row without one comes up.
    void choose(StoreMerge::Choice choice);
    void chooseAll(StoreMerge::Choice choice);

public slots:
    void setPasswordsHidden(bool hidden);

signals:
    // "完成合并", with a choice for every row, in the order the window was handed them.
    void decided(const QList<StoreMerge::Choice>& choices);

private:
    void showCurrent();

    QList<StoreMerge::Versions> m_conflicts;
    QList<StoreMerge::Choice> m_choices;
    int m_current = 0;
    bool m_passwordsHidden;
    QLabel* m_position;
    QTableWidget* m_versions;
    QPushButton* m_previous;
    QPushButton* m_next;
    QPushButton* m_finish;
};
