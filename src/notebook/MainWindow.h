#pragma once

#include "entries/Entry.h"
#include "entries/TableSnapshot.h"
#include "kit/SkinnedWindow.h"
#include "notebook/NotebookStore.h"
#include "notebook/StoreMerge.h"
#include "vault/SecretBytes.h"

#include <QString>

#include <functional>
#include <memory>

class BalloonTip;
class EntryTable;
class EntryGrid;
class PopupMenu;
class QCheckBox;
class QFileSystemWatcher;
class QTimer;
class QLabel;
class QPushButton;
class SearchPanel;
class TableFilter;
class TableHistory;
class UsageFigures;
struct Session;

// The window the user works in after logging in: the entry table and the buttons that read, save, add,
// delete, clear, hide, sort, export and import its rows. The rules live in TableActions, and those of the
// store's reads, saves and merges in NotebookStore; the handlers here read the widgets, call them and show
// the messages. The account and its entry key come from the session it is handed; the usage labels follow
// the figures it is handed.
class MainWindow : public SkinnedWindow {
    Q_OBJECT
public:
    MainWindow(Session& session, const UsageFigures& usage);
    ~MainWindow() override;

    // The one-time codes of a row's notes, as the shell hands them in: whether notes hold a secret (the row
    // menu then offers "复制动态码"), and the current code of notes (false with a message when the secret
    // cannot give one). Without them the menu offers no code.
    struct OneTimeCodes {
        std::function<bool(QByteArrayView notes)> found;
        std::function<bool(QByteArrayView notes, SecretBytes& code, QString& error)> current;
    };
    void setOneTimeCodes(OneTimeCodes codes) { m_codes = std::move(codes); }
    // Whether the row menu offers "自动输入" (autoTypeRequested); the shell turns it on where it can type.
    void setAutoTypeOffered(bool offered) { m_autoTypeOffered = offered; }

    EntryTable* table() const { return m_table; }
    EntryGrid* grid() const { return m_grid; }
    SearchPanel* searchPanel() const { return m_searchPanel; }
    TableFilter* filter() const { return m_filter; }
    PopupMenu* popupMenu() const { return m_popupMenu.get(); }
    // The table's changes, undone with Ctrl+Z and redone with Ctrl+Y or Ctrl+Shift+Z; kept until the window
    // closes.
    TableHistory* history() const { return m_history; }
    // The account's store as this window's table last read or saved it, with a merge waiting on its conflicts.
    NotebookStore& store() const { return *m_store; }
    BalloonTip* balloonTip() const { return m_balloonTip.get(); }
    bool isDragSelecting() const { return m_dragSelecting; }
    bool passwordsHidden() const;

    // A new password for row (from 1): into the cell, or while passwords are hidden into the real password
    // kept for the row, the cell still showing the mask.
    void usePassword(int row, QByteArrayView password);
    // Selects only that row and brings it into view.
    void showRow(int row);
    // New notes for row (from 1), from the notes window; a row outside the table is left alone.
    void setRowNotes(int row, QByteArrayView notes);
    // The row menu's "复制动态码" on row (from 1): the current code copied as a secret, or a message saying why
    // there is none, the clipboard untouched.
    void copyOneTimeCode(int row);

    // Whether the table holds rows that differ from what was last read or saved.
    bool hasUnsavedChanges() const;
    // Takes the table's whole state out of the window for a lock: a cell being typed is committed first;
    // afterwards the rows, the real passwords and a copied password are gone and the table is empty.
    TableSnapshot takeTableState();
    // Puts a taken state back as it was, and wipes the snapshot's texts.
    void restoreTableState(TableSnapshot& state);
    // Entries from elsewhere (a kept version) into new rows below the current ones, as the read button
    // puts the store's, passwords masked while they are hidden. False, with nothing added, when the user
    // declined to have over-long cells cut. The read button and the store are untouched.
    bool readRows(const EntryList& entries);

    // A merge waiting for the user's choices on its conflicts (mergeConflictsFound): with a choice for each,
    // the merged rows take the table's place in one change and are saved. Refused with a message, and
    // nothing changed, when the table or the store changed meanwhile.
    void finishMerge(const QList<StoreMerge::Choice>& choices);
    // The waiting merge given up: table and store stay as they are.
    void dropPendingMerge();
    bool mergePending() const { return m_store->mergePending(); }

    // Looks at the store's folder now rather than at the watch's next word: reads in a store replaced on disk
    // and folds in the conflict copies a sync engine left beside it (both only when the table has no unsaved
    // change; told once otherwise). Run at the window's start, after a read, at unlock and whenever the folder
    // changes; while the table is locked or the window busy it waits.
    void checkStoreFolder();
    // The account's store lies in another folder from now on (the data folder was moved): the watch follows.
    // Until then a check looks only at the folder watched, whatever the run directory says meanwhile.
    void storeFolderMoved();
    // How often and how far apart a store that fails its seal (half-written by a sync engine) is read again
    // before the window says so. Tests shorten the wait.
    static constexpr int kReadInTries = 5;
    void setReadInRetryMs(int ms) { m_readInRetryMs = ms; }

signals:
    // Title-bar button 1.
    void settingsRequested();
    // The menu item "生成密码" on a row, or title-bar button 2 (for the one selected row; 0 when not one).
    void generatorRequested(int row);
    // Title-bar button 3.
    void healthReportRequested();
    // The menu item "备注…" on a row.
    void notesRequested(int row);
    void passwordsHiddenChanged(bool hidden);
    // The menu item "自动输入" on a row, or Ctrl+Shift+V on the current row: type the row into the window that
    // was active before this one.
    void autoTypeRequested(int row);
    // Title-bar button 4 "锁定", or Ctrl+L in any of the program's windows.
    void lockRequested();
    // A merge with the store on disk found rows changed differently on both sides: the two versions of each,
    // for the user to choose from (finishMerge).
    void mergeConflictsFound(const QList<StoreMerge::Versions>& conflicts);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void readEntries();
    void saveEntries();
    // The save with its questions; whether the table was written to the store. The rows hold the real
    // passwords whether they show or not.
    bool saveTable();
    bool mayWriteOverStore();
    void mergeWithStore();
    // Writes the table to the store and says how it went ("保存成功", with what afterSave adds to it, run once
    // the store is written); whether it was written.
    bool writeTable(const std::function<QString()>& afterSave = {});
    // Whether the table holds the store's rows as read or saved (not before the first read, nor after a clear).
    bool tableShowsStore() const;
    // The store replaced on disk read in place of the table's rows; false when the read must wait (a file that
    // fails its seal, tried again later).
    bool readInChangedStore();
    void foldConflictCopies();
    // A note at the top of the table, in the look of the copy's note.
    void showNote(const QString& text);
    bool readRowsOf(EntryTable& read, std::function<void(bool done)> afterFlip = {});
    // The store's slow work on a thread of its own under the busy bar with text.
    NotebookStore::Runner whileBusy(const QString& text);
    void importRows();
    void newRow();
    void deleteSelectedRows();
    void clearAll();
    void hideChanged(bool hidden);
    void updateUsableButtons();

    void rowPressed(int row);
    void rowEntered(int row);
    void rowRightClicked(int row);
    void cellClicked(int row, int column);
    void cellDoubleClicked(int row, int column);

    Session& m_session;
    EntryTable* m_table;
    EntryGrid* m_grid;
    QPushButton* m_exportButton;
    QPushButton* m_importButton;
    QCheckBox* m_hideBox;
    QPushButton* m_clearButton;
    QPushButton* m_newButton;
    QPushButton* m_readButton;
    QPushButton* m_saveButton;
    QPushButton* m_deleteButton;
    QPushButton* m_sortButton;
    QLabel* m_totalLabel;
    QLabel* m_todayLabel;
    std::unique_ptr<PopupMenu> m_popupMenu;
    std::unique_ptr<BalloonTip> m_balloonTip;
    SearchPanel* m_searchPanel = nullptr;
    TableFilter* m_filter = nullptr;
    bool m_dragSelecting = false;
    // Whether the rows' selection is the user's own, made by pointer gestures; one the program made (a search,
    // a refusal that shows a row) is replaced by a right-click on another row rather than added to.
    bool m_selectionByGestures = false;
    bool m_inGesture = false;
    TableHistory* m_history;
    int m_menuRow = 0; // the row the menu was opened on
    OneTimeCodes m_codes;
    bool m_autoTypeOffered = false;
    bool m_nextSortDescending = false;
    // The store as this window last read or saved it (or found it when it opened), and a merge waiting for
    // its conflicts.
    std::unique_ptr<NotebookStore> m_store;
    // The store's folder, watched for a sync engine's changes; its word is taken after a short calm.
    QFileSystemWatcher* m_folderWatch = nullptr;
    QTimer* m_folderCalm = nullptr;
    QString m_storeFolder;
    bool m_locked = false;
    bool m_checking = false;
    int m_readInTries = 0;
    int m_readInRetryMs = 1000;
    // What was said once already: the store's change while rows were unsaved, the copies waiting for a save,
    // the copies left where they are.
    bool m_toldChange = false;
    QStringList m_toldWaiting;
    QStringList m_leftCopies;
    // Entry keys of earlier times that opened a copy this run, so that their password is asked once.
    std::vector<SecretBytes> m_olderKeys;
};
