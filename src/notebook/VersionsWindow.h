#pragma once

#include "entries/Entry.h"
#include "kit/SkinnedWindow.h"
#include "notebook/StoreVersions.h"

class QPushButton;
class QTreeWidget;
struct Session;

// The kept versions of the current account's store, newest first, each with its date and time and how many
// rows it holds, and the button that reads the chosen one into the table. A version sealed before a password
// change opens with the login password of its time, which the window asks for.
class VersionsWindow : public SkinnedWindow {
    Q_OBJECT
public:
    explicit VersionsWindow(const Session& session);

    // Lists the versions again, as they are in the folder now.
    void refresh();
    // Reads the version in list row index (from 0), as its button does for the chosen row.
    void readVersion(int index);

signals:
    // The entries of the version read, for new rows below the table's current ones.
    void versionRead(const EntryList& entries);

private:
    const Session& m_session;
    QTreeWidget* m_list;
    QPushButton* m_read;
    QList<StoreVersions::Version> m_versions;
};
