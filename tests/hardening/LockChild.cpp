// The real program's windows in a process of their own, for a test that reads this process's memory.
//
//   LockChild <run folder>
//
// Reads from standard input, as raw UTF-8 lines: the login password, two stored entry passwords and one
// typed entry password. Registers the account with the two stored entries, logs in through the login window,
// reads with the passwords hidden, shows them, copies the first by a double-click on its cell (and keeps what
// the clipboard hands out, as a reader of it would), deletes the other's row (its texts now only in the undo
// step), types the first row into another window by the row menu's 自动输入 (through a keyboard that sends
// the keys nowhere), types the third into a new row's password cell
// and leaves that edit open, forgets the passwords it was given, prints "ready", and waits for a line. Then
// locks by the title-bar button, prints "locked" (or "not locked") and waits for standard input to close.

#include "accounts/AccountStore.h"
#include "accounts/LoginWindow.h"
#include "app/Locker.h"
#include "app/WindowSet.h"
#include "autotype/DesktopKeyboards.h"
#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "kit/Clipboard.h"
#include "kit/MessageBoxEx.h"
#include "kit/PopupMenu.h"
#include "kit/WindowEffect.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "text/Codepage.h"
#include "vault/RecordStore.h"
#include "vault/RunDirectory.h"
#include "vault/SecretBytes.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void say(const char* line) {
    const std::size_t n = std::strlen(line);
    if (::write(1, line, n) != ssize_t(n) || ::write(1, "\n", 1) != 1)
        std::_Exit(3);
}

// One line of standard input, read byte by byte into guarded memory so that no buffer keeps a copy.
SecretBytes readLine() {
    SecretBytes line(256);
    std::size_t n = 0;
    char c = 0;
    while (::read(0, &c, 1) == 1 && c != '\n' && n < line.size())
        line.data()[n++] = static_cast<unsigned char>(c);
    c = 0;
    SecretBytes exact(line.view().first(qsizetype(n)));
    return exact;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The code-page form of a UTF-8 secret, in guarded memory.
SecretBytes codePage(const SecretBytes& utf8) {
    QByteArray bytes = Codepage::fromUnicode(QString::fromUtf8(utf8.view()));
    SecretBytes result{QByteArrayView(bytes)};
    wipe(bytes);
    return result;
}

// A double-click as the mouse makes it: press, release, the second press as a double-click, release.
void doubleClick(QWidget* target, const QPoint& at) {
    using T = QEvent::Type;
    for (const T type : {T::MouseButtonPress, T::MouseButtonRelease, T::MouseButtonDblClick, T::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == T::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

// A desktop with one other window, which takes the focus when asked; the keys typed go nowhere, so that what
// the scan finds is the program's own.
class NowhereKeyboard : public DesktopKeyboard {
public:
    WindowId activeWindow() override { return m_active; }
    QString windowTitle(WindowId) override { return u"elsewhere"_s; }
    bool activate(WindowId window) override {
        m_active = window;
        return true;
    }
    WindowId previousWindow() override { return 1; }
    bool keyboardHeldElsewhere() override { return false; }
    bool waitForKeysReleased(int) override { return true; }
    bool typeText(QByteArrayView) override {
        ++typed;
        return true;
    }
    bool pressKey(Key) override { return true; }
    void pause(int) override {}
    QString error() const override { return {}; }
    bool setShortcut(const QString&) override { return true; }
    static inline int typed = 0;

private:
    WindowId m_active = 0;
};

template <typename T> T* child(QWidget* window, const QString& name) {
    T* widget = window ? window->findChild<T*>(name) : nullptr;
    if (!widget) {
        say("no widget");
        std::_Exit(2);
    }
    return widget;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    RunDirectory::set(QString::fromLocal8Bit(argv[1]));
    KdfCost::setDefault(KdfCost::minimal());
    setWindowEffectDuration(0);

    // Messages are answered at once with their first button, as a user who reads them would.
    setMessagePresenter([](const MessageRequest&) { return 1; });
    setDesktopKeyboardMaker([] { return std::make_unique<NowhereKeyboard>(); });
    // The steps run inside the event loop, as the program's own handlers do.
    WindowSet windows;
    QVariant reader;
    QTimer::singleShot(0, &app, [&windows, &reader] {
        const QByteArray account = cp(u"扫描用户");
        {
            std::array<SecretBytes, 4> secrets{readLine(), readLine(), readLine(), readLine()};
            SecretBytes key;
            AccountStore::ensureAccountStore();
            if (!AccountStore::addAccount(account, codePage(secrets[0]), &key))
                return QCoreApplication::exit(4);
            EntryList stored(2);
            for (int i = 0; i < 2; ++i) {
                stored[i][Field::Category] = cp(u"类别");
                stored[i][Field::Account] = "user" + QByteArray::number(i);
                stored[i][Field::Password] = codePage(secrets[1 + i]).view().toByteArray();
            }
            if (EntryStore::saveEntries(account, key, stored) != StoreError::None)
                return QCoreApplication::exit(5);
            for (Entry& e : stored)
                wipe(e[Field::Password]);

            LoginWindow* login = windows.loadLoginWindow();
            child<QLineEdit>(login, u"编辑框EX_账户"_s)->setText(Codepage::toUnicode(account));
            child<QLineEdit>(login, u"编辑框EX_密码"_s)->setText(QString::fromUtf8(secrets[0].view()));
            child<QPushButton>(login, u"按钮EX1_登录"_s)->click();
            settle();
            MainWindow* main = windows.mainWindow();
            if (!main)
                return QCoreApplication::exit(6);
            child<QPushButton>(main, u"按钮EX1读取"_s)->click();
            child<QCheckBox>(main, u"选择框EX1显示密码"_s)->setChecked(false);
            EntryGrid* grid = main->grid();
            grid->doItemsLayout();
            const QModelIndex copied = main->table()->index(0, EntryTable::PasswordColumn - 1);
            doubleClick(grid->viewport(), grid->visualRect(copied).center());
            settle();
            // As a reader of the clipboard keeps what it was handed (a variant sharing its characters).
            reader = QGuiApplication::clipboard()->mimeData()->text();
            emit grid->rowRightClicked(1);
            main->popupMenu()->menu()->hide();
            main->popupMenu()->choose(5); // 自动输入
            settle();
            if (NowhereKeyboard::typed != 2)
                return QCoreApplication::exit(9);
            main->table()->setRowSelected(2, true, true);
            child<QPushButton>(main, u"按钮EX1删除该行"_s)->click();
            if (main->table()->rowCount() != 1)
                return QCoreApplication::exit(8);
            child<QPushButton>(main, u"按钮EX1新建"_s)->click();
            const QModelIndex cell =
                main->table()->index(main->table()->rowCount() - 1, EntryTable::PasswordColumn - 1);
            grid->setCurrentIndex(cell);
            grid->edit(cell);
            auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(cell));
            if (!editor)
                return QCoreApplication::exit(7);
            editor->setText(QString::fromUtf8(secrets[3].view()));
            settle();
        }
        say("ready");
        (void)readLine();

        MainWindow* main = windows.mainWindow();
        child<QToolButton>(main, u"窗口EX1按钮4"_s)->click();
        settle();
        Locker* locker = windows.locker();
        say(locker && locker->isLocked() ? "locked" : "not locked");
        char c = 0;
        while (::read(0, &c, 1) == 1) {
        }
        windows.destroyAll();
        QCoreApplication::exit(0);
    });
    return QApplication::exec();
}
