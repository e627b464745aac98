/*
 * Creates the program's windows on demand and wires what each announces to the next step. A loadX
 * method goes through load, which fronts the window already in its slot or runs the matching
 * makeX, then shows the result and watches for its destruction. From login control passes to the
 * main window, whose creation also sets up the Locker and the AutoTyper. The generator, report,
 * notes and conflict windows need a main window and go with it. Windows share the session and
 * usage figures held here, and each destruction seen by load queues a check that ends the run when
 * no counted window remains.
 */
#include "app/WindowSet.h"

#include "accounts/LockWindow.h"
#include "accounts/LoginWindow.h"
#include "accounts/RegisterWindow.h"
#include "app/Locker.h"
#include "autotype/AutoTyper.h"
#include "autotype/DesktopKeyboards.h"
#include "desktop/AutoTypeSettings.h"
#include "desktop/EdgeAutoHider.h"
#include "desktop/SettingsWindow.h"
#include "desktop/UsageCounter.h"
#include "kit/MessageBoxEx.h"
#include "notebook/ConflictWindow.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "notebook/NotebookStore.h"
#include "notebook/SearchPanel.h"
#include "notebook/VersionsWindow.h"
#include "passwords/GeneratorWindow.h"
#include "passwords/HealthReportWindow.h"
#include "passwords/NotesWindow.h"
#include "passwords/OneTimeCode.h"
#include "session/EntryStoreFile.h"

#include <QApplication>
#include <QDateTime>
#include <QKeySequence>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The current code of notes, false with the reason when they hold no usable secret.
bool currentCode(QByteArrayView notes, SecretBytes& code, QString& error) {
    // Exactly one output is written: on failure error is set and code stays as it was, on success
    // the reverse.
    const OneTimeCode::Found found = OneTimeCode::find(notes);
    if (found.kind != OneTimeCode::Found::Kind::Secret) {
        error = found.error;
        return false;
    }
    QByteArray digits = OneTimeCode::code(found.secret, QDateTime::currentSecsSinceEpoch());
    code = SecretBytes(digits);
    // The plain digits are overwritten once the SecretBytes is made, so this buffer does not keep
    // a readable code after the call.
    wipe(digits);
    return true;
}

// A minimised window is only restored. Otherwise show comes first, because raising or activating
// has no visible effect on a hidden window.
void bringForward(QWidget* window) {
    if (window->isMinimized()) {
        window->showNormal();
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

WindowSet::WindowSet() = default;

WindowSet::~WindowSet() {
    // Done in the destructor's body, while the members still exist: the destroyed handlers that
    // run during it read the window pointers, and the windows were built on m_session and m_usage.
    destroyAll();
}

// The slots are QPointers, so this getter and those below turn null by themselves when the object
// is destroyed, and no handler has to clear them.
LoginWindow* WindowSet::loginWindow() const {
    return m_login;
}

RegisterWindow* WindowSet::registerWindow() const {
    return m_registration;
}

MainWindow* WindowSet::mainWindow() const {
    return m_main;
}

SettingsWindow* WindowSet::settingsWindow() const {
    return m_settings;
}

GeneratorWindow* WindowSet::generatorWindow() const {
    return m_generator;
}

HealthReportWindow* WindowSet::healthReportWindow() const {
    return m_healthReport;
}

NotesWindow* WindowSet::notesWindow() const {
    return m_notes;
}

Locker* WindowSet::locker() const {
    return m_locker;
}

AutoTyper* WindowSet::autoTyper() const {
    return m_autoTyper;
}

VersionsWindow* WindowSet::versionsWindow() const {
    return m_versions;
}

ConflictWindow* WindowSet::conflictWindow() const {
    return m_conflicts;
}

// Shared path of the loadX methods. The slot says whether the window exists, kind selects its
// creation flag, make builds it, and whenDestroyed, which may be null, is the extra step after its
// end. Returns null only while a creation of the same kind is still running, so callers must allow
// for that.
template <typename Window>
Window* WindowSet::load(QPointer<Window>& slot, Kind kind, Window* (WindowSet::*make)(),
                        void (WindowSet::*whenDestroyed)()) {
    if (slot) {
        bringForward(slot);
        return slot;
    }
    // The slot is filled only after make returns, so during a creation it is still empty. Without
    // this flag, a second request arriving through a nested event loop would build a second
    // window.
    if (m_creating[kind])
        return nullptr;
    QApplication::setQuitOnLastWindowClosed(false); // endRunIfNoneLeft decides
    m_creating[kind] = true;
    Window* window = (this->*make)(); // runs the window's creation handler
    m_creating[kind] = false;
    window->setAttribute(Qt::WA_DeleteOnClose);
    slot = window;
    // QPointers are cleared before destroyed is emitted, so the slot already reads null in this
    // handler. Handlers connected inside make were connected earlier and therefore run before this
    // one.
    connect(window, &QObject::destroyed, this, [this, whenDestroyed] {
        if (whenDestroyed)
            (this->*whenDestroyed)();
        endRunIfNoneLeft();
    });
    window->show();
    return window;
}

LoginWindow* WindowSet::loadLoginWindow() {
    return load(m_login, Login, &WindowSet::makeLoginWindow, nullptr);
}

RegisterWindow* WindowSet::loadRegisterWindow() {
    RegisterWindow* window =
        load(m_registration, Registration, &WindowSet::makeRegisterWindow, &WindowSet::registrationGone);
    // The login window is hidden, not closed, so that registrationGone can show it again. With a
    // null window nothing is hidden, since no new window came to take its place.
    if (window && m_login)
        m_login->hide();
    return window;
}

MainWindow* WindowSet::loadMainWindow() {
    return load(m_main, Main, &WindowSet::makeMainWindow, &WindowSet::mainGone);
}

SettingsWindow* WindowSet::loadSettingsWindow() {
    return load(m_settings, Settings, &WindowSet::makeSettingsWindow, nullptr);
}

GeneratorWindow* WindowSet::loadGeneratorWindow(int row) {
    if (!m_main)
        return nullptr;
    // The deletion is immediate and empties the slot, so load makes a new window. With a generator
    // open for row 3, a request for row 5 replaces it, while another request for row 3 just brings
    // it forward.
    if (m_generator && m_generator->targetRow() != row)
        delete m_generator.data();
    // The make methods take no arguments, so the row travels through this member and must be set
    // before load.
    m_generatorRow = row;
    return load(m_generator, Generator, &WindowSet::makeGeneratorWindow, nullptr);
}

HealthReportWindow* WindowSet::loadHealthReportWindow() {
    if (!m_main)
        return nullptr;
    return load(m_healthReport, HealthReport, &WindowSet::makeHealthReportWindow, nullptr);
}

NotesWindow* WindowSet::loadNotesWindow(int row) {
    // Unlike the generator, which also accepts 0 for no row, notes need an actual row, so 0 and
    // below are refused.
    if (!m_main || row < 1)
        return nullptr;
    if (m_notes && m_notes->targetRow() != row)
        delete m_notes.data();
    m_notesRow = row;
    return load(m_notes, Notes, &WindowSet::makeNotesWindow, nullptr);
}

VersionsWindow* WindowSet::loadVersionsWindow() {
    // Loaded again, the list is brought up to date: saves may have kept new versions meanwhile.
    if (m_versions)
        m_versions->refresh();
    return load(m_versions, Versions, &WindowSet::makeVersionsWindow, nullptr);
}

ConflictWindow* WindowSet::loadConflictWindow(const QList<StoreMerge::Versions>& conflicts) {
    if (!m_main)
        return nullptr;
    // An open conflict window is replaced even for the same conflicts, because its choices belong
    // to the earlier merge. Disconnecting also drops the handler that load connected; the
    // end-of-run check loses nothing by it, as anyLoaded does not count this window.
    if (m_conflicts) {
        // Its going must not give up the merge that replaces its own.
        m_conflicts->disconnect(this);
        delete m_conflicts.data();
    }
    m_conflictVersions = conflicts;
    ConflictWindow* window = load(m_conflicts, Conflicts, &WindowSet::makeConflictWindow, nullptr);
    // The versions are needed only while makeConflictWindow runs, so this member's list is wiped
    // straight after, also when load returned null.
    StoreMerge::wipe(m_conflictVersions);
    return window;
}

LoginWindow* WindowSet::makeLoginWindow() {
    auto* login = new LoginWindow(m_session);
    connect(login, &LoginWindow::registerRequested, this, &WindowSet::loadRegisterWindow);
    // The main window is loaded before the login window is told to go, so the hand-over leaves a
    // counted window in place. The login window is the sender here and must outlive its own
    // signal, hence the deferred close.
    connect(login, &LoginWindow::loginSucceeded, this, [this, login] {
        loadMainWindow();
        destroyAfterHandler(login);
    });
    return login;
}

RegisterWindow* WindowSet::makeRegisterWindow() {
    auto* registration = new RegisterWindow({&EntryStoreFile::path, &EntryStore::createEntryStore});
    connect(registration, &RegisterWindow::registered, this, [this, registration](const QByteArray& name) {
        if (m_login)
            m_login->setAccountText(name);
        // The new name becomes the session's current account even if no login window is there to
        // show it. Closing the registration window afterwards leads to registrationGone, which
        // brings the login window back.
        m_session.currentAccount = name;
        destroyAfterHandler(registration);
    });
    return registration;
}

MainWindow* WindowSet::makeMainWindow() {
    auto* main = new MainWindow(m_session, m_usage);
    connect(main, &MainWindow::settingsRequested, this, &WindowSet::loadSettingsWindow);
    connect(main, &MainWindow::generatorRequested, this, &WindowSet::loadGeneratorWindow);
    connect(main, &MainWindow::healthReportRequested, this, &WindowSet::loadHealthReportWindow);
    connect(main, &MainWindow::notesRequested, this, &WindowSet::loadNotesWindow);
    main->setOneTimeCodes({[](QByteArrayView notes) { return OneTimeCode::mentionsSecret(notes); }, &currentCode});
    connect(main, &MainWindow::mergeConflictsFound, this, &WindowSet::loadConflictWindow);
    // The last steps of the window's creation: the usage figures, then its edge timer.
    UsageCountFetch::start(m_usage);
    new EdgeAutoHider(main);
    // Made before makeAutoTyper, which connects to the Locker's lockedChanged. The first callback
    // destroys the windows that work on the table; the settings window is only reported to the
    // Locker, not destroyed here.
    m_locker = new Locker(m_session, main,
                          {[this] {
                               // Typed notes go into their row first, to be sealed with the table.
                               if (m_notes)
                                   m_notes->handOverForLock();
                               delete m_notes.data();
                               delete m_generator.data();
                               delete m_healthReport.data();
                               delete m_versions.data();
                               // m_main is still set during a lock, so this deletion reaches the
                               // destroyed handler from makeConflictWindow and gives up the
                               // pending merge.
                               delete m_conflicts.data();
                           },
                           [this] { return settingsWindow(); }});
    makeAutoTyper(main);
    return main;
}

void WindowSet::makeAutoTyper(MainWindow* main) {
    AutoTyper::Shell shell;
    // The callbacks look up m_main and m_locker on each call instead of capturing main. m_main is
    // still null at this point, because load fills it only after makeMainWindow returns, and it
    // turns null again when the window is gone.
    shell.table = [this] { return m_main ? m_main->table() : nullptr; };
    shell.locked = [this] { return m_locker && m_locker->isLocked(); };
    shell.showLock = [this] {
        if (m_locker && m_locker->lockWindow())
            bringForward(m_locker->lockWindow());
    };
    shell.windows = [this] {
        QList<QWidget*> windows;
        QList<QWidget*> all{m_main.data(),         m_settings.data(), m_notes.data(),    m_generator.data(),
                            m_healthReport.data(), m_versions.data(), m_conflicts.data()};
        if (m_main)
            all.append(m_main->searchPanel());
        if (m_locker)
            all.append(m_locker->lockWindow());
        // Slots of windows not loaded are null, and so is the lock window while unlocked; this
        // loop keeps them out of the result. The login and registration windows are not reported.
        for (QWidget* w : all)
            if (w)
                windows.append(w);
        return windows;
    };
    shell.codeOf = &currentCode;
    m_autoTyper = new AutoTyper(openDesktopKeyboard(), std::move(shell), main);
    main->setAutoTypeOffered(true);
    connect(main, &MainWindow::autoTypeRequested, m_autoTyper, &AutoTyper::typeRow);
    // Only the end of a lock is passed on. The AutoTyper is the connection's context, so the
    // handler cannot run after it is destroyed.
    connect(m_locker, &Locker::lockedChanged, m_autoTyper, [this](bool locked) {
        if (!locked)
            m_autoTyper->lockEnded();
    });
    // Said once the window stands: a shortcut another program holds is no reason to stop the login.
    QTimer::singleShot(0, m_autoTyper, [this] { applyAutoTypeShortcut(AutoTypeSettings::shortcut()); });
}

void WindowSet::applyAutoTypeShortcut(const QString& keys) {
    QString error;
    if (m_autoTyper && !m_autoTyper->applyShortcut(keys, error))
        MessageBoxEx(u"提示 :"_s, error + u"。可以在“设置”窗口的“检查更新”页换一个快捷键。"_s, {u"确认"_s});
}

SettingsWindow* WindowSet::makeSettingsWindow() {
    auto* settings = new SettingsWindow(m_session, m_usage);
    // Connected only if a Locker exists when the window is made; it comes into being with the main
    // window.
    if (m_locker)
        connect(settings, &SettingsWindow::lockSettingsChanged, m_locker, &Locker::applySettings);
    connect(settings, &SettingsWindow::versionsRequested, this, &WindowSet::loadVersionsWindow);
    connect(settings, &SettingsWindow::autoTypeShortcutChanged, this, &WindowSet::applyAutoTypeShortcut);
    connect(settings, &SettingsWindow::entryKeyChanged, this,
            [this](const SecretBytes& newKey, const DiskState& before, const DiskState& after) {
                // The session gets the new key before the store is told of the resealed file, so
                // code reached from storeResealed that reads the session's key finds the new one.
                m_session.entryKey = newKey;
                if (m_main)
                    m_main->store().storeResealed(before, after);
            });
    // The kept versions listed, and the folder the main window watches, are those of the folder left behind.
    connect(settings, &SettingsWindow::dataFolderChanged, this, [this] {
        if (m_versions)
            m_versions->refresh();
        if (m_main)
            m_main->storeFolderMoved();
    });
    return settings;
}

VersionsWindow* WindowSet::makeVersionsWindow() {
    auto* versions = new VersionsWindow(m_session);
    connect(versions, &VersionsWindow::versionRead, this, [this](const EntryList& entries) {
        if (m_main)
            m_main->readRows(entries);
    });
    return versions;
}

ConflictWindow* WindowSet::makeConflictWindow() {
    // Needs a loaded main window, which loadConflictWindow has checked. The same holds for the
    // generator, notes and report creations below, which use m_main without a test of their own.
    MainWindow* main = m_main;
    auto* conflicts = new ConflictWindow(m_conflictVersions, main->passwordsHidden());
    connect(main, &MainWindow::passwordsHiddenChanged, conflicts, &ConflictWindow::setPasswordsHidden);
    connect(conflicts, &ConflictWindow::decided, this,
            [this, main, conflicts](const QList<StoreMerge::Choice>& choices) {
                // Once a decision is made, the destroyed handler below must not run, or the
                // window's close would call dropPendingMerge on a merge already decided. The
                // deferred close still works, because its connection has the window itself as
                // receiver.
                conflicts->disconnect(this);
                destroyAfterHandler(conflicts);
                main->finishMerge(choices);
            });
    // Closed without a decision (its cancel, its close button, a lock): the merge is given up.
    connect(conflicts, &QObject::destroyed, this, [this] {
        if (m_main)
            m_main->dropPendingMerge();
    });
    return conflicts;
}

GeneratorWindow* WindowSet::makeGeneratorWindow() {
    MainWindow* main = m_main;
    auto* generator = new GeneratorWindow(*main->table(), m_generatorRow, main->passwordsHidden());
    connect(main, &MainWindow::passwordsHiddenChanged, generator, &GeneratorWindow::setPasswordsHidden);
    // The main window is the receiver, so this connection ends with it and the captured pointer is
    // not used afterwards. The password is handed over first, and the generator closes once its
    // handler has returned.
    connect(generator, &GeneratorWindow::useRequested, main,
            [this, main, generator](int row, const SecretBytes& password) {
                main->usePassword(row, password.view());
                destroyAfterHandler(generator);
            });
    return generator;
}

NotesWindow* WindowSet::makeNotesWindow() {
    MainWindow* main = m_main;
    auto* notes = new NotesWindow(*main->table(), m_notesRow);
    connect(notes, &NotesWindow::notesAccepted, main, [this, main, notes](int row, const SecretBytes& text) {
        main->setRowNotes(row, text.view());
        destroyAfterHandler(notes);
    });
    return notes;
}

HealthReportWindow* WindowSet::makeHealthReportWindow() {
    MainWindow* main = m_main;
    auto* report = new HealthReportWindow(*main->table());
    connect(report, &HealthReportWindow::rowChosen, main, &MainWindow::showRow);
    return report;
}

// The conflict window goes before the main window, so its handler can still reach m_main to drop
// the merge. The login window goes last, as deleting the registration window runs
// registrationGone, which uses it. A repeated call does nothing, since the slots are then null and
// deleting null has no effect.
void WindowSet::destroyAll() {
    delete m_notes.data();
    delete m_conflicts.data();
    delete m_generator.data();
    delete m_healthReport.data();
    delete m_versions.data();
    delete m_settings.data();
    delete m_registration.data();
    delete m_main.data();
    delete m_login.data();
}

// The window closes, with its effect, once the handler that asked has returned, even when that handler
// then shows a message box: an object's deferred deletion waits for the event loop it was asked from, not
// for the message box's own loop, so the close hangs on one.
void WindowSet::destroyAfterHandler(QWidget* window) {
    auto* trigger = new QObject;
    // The window is the context object, so if it is destroyed before the trigger, the connection
    // is gone and close is not called on a dead window.
    connect(trigger, &QObject::destroyed, window, [window] { window->close(); });
    trigger->deleteLater();
}

void WindowSet::registrationGone() {
    // Back in front without staying on top.
    if (m_login) {
        m_login->show();
        m_login->raise();
        m_login->activateWindow();
    }
}

// Settings and versions are asked to close and are deleted later, through WA_DeleteOnClose. The
// notes, generator and report windows were built on the main window's table, so they are deleted
// at once.
void WindowSet::mainGone() {
    // MainWindow takes its SearchPanel with it; an open SettingsWindow and versions list go too, and the windows
    // on its table.
    if (m_settings)
        m_settings->close();
    if (m_versions)
        m_versions->close();
    delete m_notes.data();
    delete m_generator.data();
    delete m_healthReport.data();
    if (m_conflicts) {
        // The main window is half destroyed already: it gave its merge up, and is told nothing more.
        m_conflicts->disconnect(this);
        delete m_conflicts.data();
    }
}

// The generator, report, notes and conflict windows are left out because mainGone removes them
// with the main window; they cannot keep the run going by themselves.
bool WindowSet::anyLoaded() const {
    return m_login || m_registration || m_main || m_settings || m_versions;
}

// The run ends when the last of the program's windows is gone, not when the last one is hidden: LoginWindow
// stays loaded, hidden, while RegisterWindow is open.
void WindowSet::endRunIfNoneLeft() {
    // The check is queued, so it runs after the current handler and counts windows loaded in the
    // meantime. If the main window goes while settings are open, a check that still finds settings
    // does nothing, and the destruction of settings queues another that can quit.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!anyLoaded())
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}
