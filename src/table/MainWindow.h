#pragma once

#include "platform/SkinnedWindow.h"

#include <memory>

class BalloonTip;
class EntryTable;
class EntryGrid;
class PopupMenu;
class QCheckBox;
class QLabel;
class QPushButton;
class SearchPanel;
class UsageFigures;
struct Session;

// The window the user works in after logging in: the entry table and the buttons that read, save, add,
// delete, clear, hide, sort, export and import its rows. The rules live in TableActions; the handlers here
// read the widgets, call them and show the messages. The account and its entry key come
// from the session it is handed; the usage labels follow the figures it is handed.
class MainWindow : public SkinnedWindow {
    Q_OBJECT
public:
    MainWindow(Session& session, const UsageFigures& usage);
    ~MainWindow() override;

    EntryTable* table() const { return m_table; }
    EntryGrid* grid() const { return m_grid; }
    SearchPanel* searchPanel() const { return m_searchPanel; }
    PopupMenu* popupMenu() const { return m_popupMenu.get(); }
    BalloonTip* balloonTip() const { return m_balloonTip.get(); }
    bool isDragSelecting() const { return m_dragSelecting; }
    bool passwordsHidden() const;

    // A new password for row (from 1): into the cell, or while passwords are hidden into the real password
    // kept for the row, the cell still showing the mask.
    void usePassword(int row, QByteArrayView password);
    // Selects only that row and brings it into view.
    void showRow(int row);

signals:
    // Title-bar button 1.
    void settingsRequested();
    // The menu item "生成密码" on a row, or title-bar button 2 (for the one selected row; 0 when not one).
    void generatorRequested(int row);
    // Title-bar button 3.
    void healthReportRequested();
    void passwordsHiddenChanged(bool hidden);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void readEntries();
    void saveEntries();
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
    bool m_dragSelecting = false;
    int m_menuRow = 0; // the row the menu was opened on
    bool m_nextSortDescending = false;
};
