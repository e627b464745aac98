#pragma once

#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QString>

// The folder that holds the stores (the account store "DL.edb", the entry stores and "备份"): the program's own
// folder, or one the user chose, which "M配置.ini" (beside the program) remembers under "数据文件夹". The same
// rules hold for it as for the program's folder: no link in its place, no other user who may write to it, and
// one program at a time, which holds the folder's lock file ".data.lock" from its start to its end.
namespace DataFolder {

// "数据文件夹": the settings key; its value is the folder, empty (or missing) for the program's folder.
QByteArray settingKey();

// The folder the settings file names, made absolute against the run directory; empty for the program's folder.
QString chosen();

enum class Verdict {
    Usable,
    Missing,          // nothing there (a drive not connected, a folder removed)
    NotAFolder,       // a file in its place
    Link,             // a link (or junction) in its place: the stores would live wherever it leads
    WritableByOthers, // other users could replace the stores or plant links for them
    Unwritable,       // this user cannot make files there
    InUse,            // another program keeps its stores there
};
// Whether this program may keep its stores in folder (tried as it is now; nothing is taken).
Verdict check(const QString& folder);
// The user's words for a refusal, naming the folder (for a window to show as it is).
QString refusalNotice(Verdict verdict, const QString& folder);

// At start: the chosen folder (or the program's) checked and taken (its lock held, RunDirectory's data path
// pointing there), and what a killed writer or an unfinished move left there removed. Usable, or why not;
// nothing is taken then and the program should not go on. *folder is the folder tried.
Verdict takeAtStart(QString* folder = nullptr);
// Gives the folder up: its lock released, the data path back to the program's folder. For tests.
void release();

// True when the two names lead to the same folder.
bool sameFolder(const QString& a, const QString& b);
// True when folder holds stores of its own (an account store, an entry store or kept versions) that a move must
// not overwrite. A folder left marked by an unfinished move holds only copies of stores kept elsewhere.
bool holdsStores(const QString& folder);

enum class Transfer { Move, Copy };
struct Transferred {
    StoreStatus status;              // why nothing changed, the file named in the detail
    int files = 0;                   // the files copied (the account store, the entry stores, the kept versions)
    int leftBehind = 0;              // after a move: originals that could not be removed
    bool settingsUnwritable = false; // the settings file refused the new folder: nothing changed
};
// Makes folder the data folder, with the stores of the current one. Each file is copied whole and synced while
// the new folder is marked as unfinished; then the old folder is marked as holding copies, and only then does
// the settings file name the new one (the moment the move takes effect); the program takes its lock and uses
// it, and with Move the originals go (a copy's stay, marked, so that a later move back overwrites them instead
// of offering them as current). Killed or failing before the settings file names the new folder, the old one
// stays in use with every file; after that, the new one holds every file. A folder that holds stores of its
// own is refused (InvalidArgument); check() comes first.
Transferred transferTo(const QString& folder, Transfer how);

// Makes folder the data folder from the next start on, with the stores it holds as they are: nothing is copied,
// moved or overwritten, and this run goes on with the current folder. False when the settings file refused it.
bool chooseForNextStart(const QString& folder);

} // namespace DataFolder
