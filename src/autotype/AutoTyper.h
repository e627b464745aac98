#pragma once

#include "autotype/AutoTypeRun.h"
#include "autotype/DesktopKeyboard.h"
#include "kit/BalloonTip.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class AutoTypeChooser;
class EntryTable;
class QWidget;

// Auto-type's steps around the typing: from a row of the main window (step aside, wait for the window the user
// came from, type, come back as before) and from the global shortcut (the rows that match the active window:
// one is typed at once, several are offered in a chooser, none is said in a balloon; while locked, after the
// unlock). Without a keyboard (a desktop where no program may type into another) a row's password is offered
// on the clipboard instead, the reason said once.
class AutoTyper : public QObject {
    Q_OBJECT
public:
    // What the shell hands in; the typer never looks a window up itself.
    struct Shell {
        std::function<EntryTable*()> table;       // the main window's table, null without one
        std::function<bool()> locked;             // whether the program is locked
        std::function<void()> showLock;           // brings the lock window forward
        std::function<QList<QWidget*>()> windows; // the program's windows that step aside for the typing
        AutoTypeRun::CodeOf codeOf;               // the current one-time code of notes
    };

    // keyboard may be null (see above).
    AutoTyper(std::unique_ptr<DesktopKeyboard> keyboard, Shell shell, QObject* parent = nullptr);
    ~AutoTyper() override;

    DesktopKeyboard* keyboard() const { return m_keyboard.get(); }
    AutoTypeChooser* chooser() const;
    BalloonTip& balloon() { return m_balloon; }
    // How long the typing waits for the target window to take the focus.
    void setFocusWait(int ms) { m_focusWaitMs = ms; }
    // How long the typing asked for while locked waits after the unlock.
    void setAfterUnlockWait(int ms) { m_afterUnlockMs = ms; }

    // The menu's "自动输入" and Ctrl+Shift+V on a row (from 1) of the main window's table.
    void typeRow(int row);
    // The global shortcut was pressed.
    void typeForActiveWindow();
    // The program was unlocked: a shortcut pressed while it was locked is typed now.
    void lockEnded();
    // Grabs keys (Qt's portable text, empty for none) as the global shortcut; false with a message when refused.
    bool applyShortcut(const QString& keys, QString& error);

signals:
    // Each request ends here: whether something was typed (for tests and the end-to-end run's log).
    void finished(bool typed);

private:
    bool ownWindow(DesktopKeyboard::WindowId window) const;
    // Types the row into target: takes the focus back to it first and waits for it; the program's windows
    // are out of the way already.
    bool typeInto(DesktopKeyboard::WindowId target, int row);
    bool waitForFocus(DesktopKeyboard::WindowId target);
    // typeInto with the program's windows hidden meanwhile, and shown again as they were after.
    bool typeAside(DesktopKeyboard::WindowId target, int row);
    void matchAndType(DesktopKeyboard::WindowId target, bool stepAside);
    void offerClipboard(int row);
    void refuse(const QString& text);

    std::unique_ptr<DesktopKeyboard> m_keyboard;
    Shell m_shell;
    BalloonTip m_balloon;
    QPointer<AutoTypeChooser> m_chooser;
    std::optional<DesktopKeyboard::WindowId> m_afterUnlock; // the window the shortcut was pressed in
    // The windows stepped aside for a typing that a lock came between: they come back after the unlock.
    QList<QPointer<QWidget>> m_hiddenUntilUnlock;
    bool m_busy = false;
    bool m_clipboardExplained = false;
    int m_focusWaitMs = 3000;
    int m_afterUnlockMs = 300;
};
