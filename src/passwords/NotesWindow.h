#pragma once

#include "kit/SkinnedWindow.h"
#include "vault/SecretBytes.h"

#include <QPersistentModelIndex>

class EntryTable;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The notes of one row: a multi-line box with the row's notes as they are (the hide box masks passwords, not
// notes), "确定" hands the text over for the row, "取消" closes. While the text holds a one-time-code secret
// the window shows the current code and the seconds it has left, from the text as it stands in the box.
class NotesWindow : public SkinnedWindow {
    Q_OBJECT
public:
    // row counts from 1 and is followed while the window is open.
    NotesWindow(const EntryTable& table, int row);
    ~NotesWindow() override; // the box is emptied

    int targetRow() const; // 0 when the row is gone
    QPlainTextEdit* box() const { return m_box; }
    QLabel* codeLabel() const { return m_code; }

    // For a lock: the text typed and not yet handed over goes to the row as "确定" would take it (when it
    // fits and the row is still there), and the box is emptied, so that the lock seals it with the table.
    void handOverForLock();

signals:
    // "确定": the new notes of row (from 1), code-page bytes, at most the notes field's width.
    void notesAccepted(int row, const SecretBytes& notes);

private:
    void accept();
    void showCode();
    SecretBytes typedNotes() const;

    QPersistentModelIndex m_target;
    SecretBytes m_original;
    QPlainTextEdit* m_box;
    QLabel* m_code;
    QTimer* m_clock;
};
