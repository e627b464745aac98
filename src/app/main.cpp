#include "app/SingleInstance.h"
#include "app/WindowSet.h"
#include "kit/Clipboard.h"
#include "kit/MessageBoxEx.h"
#include "kit/QtTranslations.h"
#include "session/DataFolder.h"
#include "vault/AtomicFile.h"
#include "vault/BackupFolder.h"
#include "vault/ProcessHardening.h"
#include "vault/RunDirectory.h"

#include <QApplication>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

void bringWindowsForward() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

} // namespace

int main(int argc, char* argv[]) {
    hardenProcess();
    // The program takes no command line: only its own name reaches Qt, so no option changes a run.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(u"Velkaro"_s);
    loadQtTranslations(app);

    // Others who may write here could replace the stores or plant links for them to be written through.
    if (RunDirectory::writableByOthers(RunDirectory::path())) {
        MessageBoxEx(
            u"告警 :"_s,
            u"程序所在的文件夹其他用户也可以写入，账户和密码文件放在这里不安全。请把程序放到只有你能写入的文件夹后再运行。"_s,
            {u"确认"_s});
        return 1;
    }
    SingleInstance instance(RunDirectory::path());
    if (!instance.isFirst())
        return instance.askFirstToComeForward() ? 0 : 1;
    // The stores may live in a folder of the user's choice; the same rules hold there, one program at a time.
    QString dataFolder;
    if (const DataFolder::Verdict data = DataFolder::takeAtStart(&dataFolder); data != DataFolder::Verdict::Usable) {
        MessageBoxEx(u"告警 :"_s, DataFolder::refusalNotice(data, dataFolder), {u"确认"_s});
        return 1;
    }
    // Only one program writes here, so what a killed writer left is no one's work in progress.
    AtomicFile::removeLeftovers(RunDirectory::path());
    BackupFolder::removeLeftovers();

    WindowSet windows; // the program-wide state, empty, and no window yet
    QObject::connect(&instance, &SingleInstance::comeForwardRequested, &bringWindowsForward);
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
