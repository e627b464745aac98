// velkaro-cycles: the program's windows on the offscreen platform, driven through cycles of clear, import of
// 1,000 rows from a "--" file, save, read, lock and unlock, every message box shown and answered with its first
// button;
// prints the process's resident memory after every 25 cycles, so that growth per cycle can be seen to level
// off or not (run it under heaptrack to see what holds the memory).
//
//   velkaro-cycles [--build-cost] [CYCLES]   (200 cycles unless told; under X when DISPLAY is set)

#include "accounts/AccountStore.h"
#include "accounts/LockWindow.h"
#include "accounts/LoginWindow.h"
#include "app/Locker.h"
#include "app/WindowSet.h"
#include "entries/EntryTable.h"
#include "exchange/TextExchange.h"
#include "kit/FileDialogs.h"
#include "kit/MessageBoxEx.h"
#include "kit/WindowEffect.h"
#include "notebook/MainWindow.h"
#include "vault/KdfCost.h"
#include "vault/RunDirectory.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

template <typename T> T* child(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromUtf8(name));
    if (!found) {
        std::fprintf(stderr, "velkaro-cycles: no %s\n", name);
        std::exit(1);
    }
    return found;
}

QByteArray rowsFile(int rows) {
    EntryList entries;
    for (int i = 1; i <= rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        entries.append({"mail" + n, "user" + n, "Pa55-word!" + n, "138" + n, "u" + n + "@example.com", "110" + n,
                        "name" + n, "https://site" + n + ".example.com"});
    }
    return TextExchange::exportBytes(entries);
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // The login's key derivation takes its memory and gives it back at every unlock; at the cheap cost the
    // cycles run faster, and --build-cost shows that what stays behind is the same.
    if (!arguments.removeAll(QStringLiteral("--build-cost")))
        KdfCost::setDefault(KdfCost::minimal());
    const int cycles = arguments.isEmpty() ? 200 : std::max(1, arguments.first().toInt());
    QTemporaryDir dir;
    RunDirectory::set(dir.path());
    setWindowEffectDuration(0);
    // The message boxes are the real ones, answered by their first button as soon as they show.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QStringLiteral("MessageBoxEx"))
                if (auto* first = w->findChild<QPushButton*>(QStringLiteral("MessageButton1")))
                    first->click();
    });
    answer.start(5);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg && type != QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    const QString file = dir.filePath(QStringLiteral("rows.txt"));
    if (!TextExchange::writeFile(file, rowsFile(1000)))
        return 1;
    setFileDialogPresenter([&file](const FileDialogRequest&) { return std::optional<QString>(file); });

    const QByteArray account = "cycles";
    const QString password = QStringLiteral("cycles-pass1");
    AccountStore::ensureAccountStore();
    SecretBytes key;
    if (!AccountStore::addAccount(account, SecretBytes(password.toUtf8()), &key))
        return 1;
    WindowSet windows;
    LoginWindow* login = windows.loadLoginWindow();
    child<QLineEdit>(login, "编辑框EX_账户")->setText(QString::fromLatin1(account));
    child<QLineEdit>(login, "编辑框EX_密码")->setText(password);
    child<QPushButton>(login, "按钮EX1_登录")->click();
    settle();
    MainWindow* main = windows.mainWindow();
    if (!main)
        return 1;
    child<QCheckBox>(main, "选择框EX1显示密码")->setChecked(false);

    std::printf("cycle resident_KiB\n0 %ld\n", residentKiB());
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        child<QPushButton>(main, "按钮EX1清除所有")->click();
        child<QPushButton>(main, "按钮EX1导入账号密码")->click();
        child<QPushButton>(main, "按钮EX1保存")->click();
        child<QPushButton>(main, "按钮EX1清除所有")->click();
        child<QPushButton>(main, "按钮EX1读取")->click();
        windows.locker()->lock();
        settle();
        LockWindow* lock = windows.locker()->lockWindow();
        if (!lock)
            return 2;
        child<QLineEdit>(lock, "编辑框EX_密码")->setText(password);
        child<QPushButton>(lock, "按钮EX1_解锁")->click();
        settle();
        if (main->table()->rowCount() != 1000) {
            std::fprintf(stderr, "velkaro-cycles: %d rows after cycle %d\n", main->table()->rowCount(), cycle);
            return 3;
        }
        if (cycle % 25 == 0)
            std::printf("%d %ld\n", cycle, residentKiB());
        std::fflush(stdout);
    }
    windows.destroyAll();
    settle();
    return 0;
}
