#include "app/Session.h"
#include "app/WindowSet.h"
#include "platform/Clipboard.h"
#include "platform/SecretBytes.h"

#include <QApplication>

namespace {

// Releases what lived for the whole run: the account's key, the plain passwords held for the table, and a
// password copied to the clipboard a moment ago.
void exitCleanUp() {
    clearCopiedSecret();
    Session& state = session();
    for (QByteArray& password : state.passwordCache)
        wipe(password);
    state.passwordCache.clear();
    state.entryKey = SecretBytes();
    wipe(state.currentAccount);
    state.currentAccount.clear();
}

} // namespace

int main(int argc, char* argv[]) {
    // The program takes no command line: only its own name reaches Qt, so no option changes a run.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkaro"));

    session(); // the program-wide state, empty
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &exitCleanUp);

    WindowSet::loadLoginWindow();
    const int result = QApplication::exec();
    WindowSet::destroyAll();
    exitCleanUp();
    return result;
}
