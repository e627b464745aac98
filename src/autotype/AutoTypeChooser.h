#pragma once

#include "kit/SkinnedWindow.h"

#include <QList>
#include <QPair>

class QListWidget;

// The rows that match the window the global shortcut was pressed in, by category and account (never a
// password), for the user to pick the one to type. "输入" or Enter or a double click picks; "取消" closes.
class AutoTypeChooser : public SkinnedWindow {
    Q_OBJECT
public:
    // Each choice: its row (from 1) and its line, "category / account".
    AutoTypeChooser(const QString& windowTitle, const QList<QPair<int, QString>>& choices);

    QListWidget* list() const { return m_list; }

signals:
    void chosen(int row);

private:
    void choose();
    QListWidget* m_list;
};
