#include "app/WindowSet.h"
#include "platform/Clipboard.h"
#include "platform/QtTranslations.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    // The program takes no command line: only its own name reaches Qt, so no option changes a run.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(u"Velkaro"_s);
    loadQtTranslations(app);

    WindowSet windows; // the program-wide state, empty, and no window yet
    // Releases what lived for the whole run: the account's key, the plain passwords held for the table, and
    // a password copied to the clipboard a moment ago.
    const auto exitCleanUp = [&windows] {
        clearCopiedSecret();
        windows.session().clear();
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, exitCleanUp);

    windows.loadLoginWindow();
    const int result = QApplication::exec();
    windows.destroyAll();
    exitCleanUp();
    return result;
}
