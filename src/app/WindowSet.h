#pragma once

#include "notebook/StoreMerge.h"
#include "session/Session.h"
#include "session/UsageFigures.h"

#include <QObject>
#include <QPointer>

class AutoTyper;
class Locker;
class LoginWindow;
class RegisterWindow;
class MainWindow;
class SettingsWindow;
class GeneratorWindow;
class HealthReportWindow;
class NotesWindow;
class VersionsWindow;
class ConflictWindow;
class QWidget;

// The program's shell: owns the run state and the windows, and decides which window comes next when one
// announces what happened. Loading a window that is loaded already makes no second one: the existing window
// is restored if minimised, otherwise activated, and its creation does not run again. Every window is
// top-level, without parent, not modal. The run ends when the last window is gone.
class WindowSet : public QObject {
    Q_OBJECT
public:
    WindowSet();
    ~WindowSet() override; // destroys whatever window is still loaded

    Session& session() { return m_session; }
    UsageFigures& usageFigures() { return m_usage; }

    LoginWindow* loginWindow() const; // null when not loaded
    RegisterWindow* registerWindow() const;
    MainWindow* mainWindow() const;
    SettingsWindow* settingsWindow() const;
    GeneratorWindow* generatorWindow() const;
    HealthReportWindow* healthReportWindow() const;
    NotesWindow* notesWindow() const;
    Locker* locker() const;       // lives with the main window
    AutoTyper* autoTyper() const; // lives with the main window
    VersionsWindow* versionsWindow() const;
    ConflictWindow* conflictWindow() const;

    LoginWindow* loadLoginWindow();
    RegisterWindow* loadRegisterWindow(); // also hides LoginWindow
    MainWindow* loadMainWindow();
    SettingsWindow* loadSettingsWindow();
    // For a row of MainWindow's table (from 1; 0 for none). An open generator for another row goes first.
    GeneratorWindow* loadGeneratorWindow(int row);
    HealthReportWindow* loadHealthReportWindow();
    // The notes of a row of MainWindow's table (from 1). An open notes window for another row goes first.
    NotesWindow* loadNotesWindow(int row);
    VersionsWindow* loadVersionsWindow();
    // For the conflicts of MainWindow's merge; one open for an earlier merge goes first.
    ConflictWindow* loadConflictWindow(const QList<StoreMerge::Versions>& conflicts);

    // The exit clean-up: destroys whatever window is still loaded (a run that ended by other means than the
    // last window closing).
    void destroyAll();

private:
    enum Kind { Login, Registration, Main, Settings, Generator, HealthReport, Notes, Versions, Conflicts, Kinds };
    template <typename Window>
    Window* load(QPointer<Window>& slot, Kind kind, Window* (WindowSet::*make)(), void (WindowSet::*whenDestroyed)());
    // Each makes its window (running its creation) and connects what it announces to what comes next.
    LoginWindow* makeLoginWindow();
    RegisterWindow* makeRegisterWindow();
    MainWindow* makeMainWindow();
    SettingsWindow* makeSettingsWindow();
    GeneratorWindow* makeGeneratorWindow();
    HealthReportWindow* makeHealthReportWindow();
    NotesWindow* makeNotesWindow();
    VersionsWindow* makeVersionsWindow();
    ConflictWindow* makeConflictWindow();
    void makeAutoTyper(MainWindow* main);
    void applyAutoTypeShortcut(const QString& keys);
    void destroyAfterHandler(QWidget* window);
    void registrationGone();
    void mainGone();
    bool anyLoaded() const;
    void endRunIfNoneLeft();

    Session m_session;
    UsageFigures m_usage;
    QPointer<LoginWindow> m_login;
    QPointer<RegisterWindow> m_registration;
    QPointer<MainWindow> m_main;
    QPointer<SettingsWindow> m_settings;
    // These work on MainWindow's table and close with it.
    QPointer<GeneratorWindow> m_generator;
    QPointer<HealthReportWindow> m_healthReport;
    QPointer<NotesWindow> m_notes;
    int m_generatorRow = 0;
    int m_notesRow = 0;
    QPointer<Locker> m_locker;
    QPointer<AutoTyper> m_autoTyper;
    QPointer<VersionsWindow> m_versions;
    // Works on MainWindow's merge and closes with it.
    QPointer<ConflictWindow> m_conflicts;
    QList<StoreMerge::Versions> m_conflictVersions; // handed to the next ConflictWindow made
    // A creation that is still running (its effect or a message lets events through) is not started twice.
    bool m_creating[Kinds] = {};
};
