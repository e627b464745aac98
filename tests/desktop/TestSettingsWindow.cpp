/*
 * Checks the settings window from the outside: its controls are found by object name, clicked or
 * filled, and the outcome is read from the settings file, the autostart folder, the clipboard, the
 * recorded messages and the account store. Fixture replaces what would reach the user's desktop,
 * namely the autostart store and the opener of web addresses, and has to be made before a window
 * is. Most tests build the window directly on the session and usage figures that WindowSet holds;
 * the one on usage figures lets WindowSet load both windows. Where behaviour depends on a stored
 * value, that value is written first, because the window reads it when it is created.
 */
#include "TestSupport.h"

#include "BuildSettings.h"
#include "accounts/AccountStore.h"
#include "app/WindowSet.h"
#include "desktop/Autorun.h"
#include "desktop/SettingsWindow.h"
#include "kit/ShellOpen.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "session/Session.h"
#include "session/SettingsFile.h"
#include "text/Codepage.h"
#include "vault/RunDirectory.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Account = "alice";
const QByteArray Password = "secret1";

// A file that cannot be opened gives an empty string, so a missing entry shows up as a failed
// comparison of its text.
QString entryText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A run directory, recorded messages and an autostart folder of the test's own.
struct Fixture {
    // The order of the members matters. They are destroyed from last to first, so the windows go
    // while the opener, the autostart store and the run directory are still in place.
    TestRunDirectory run;
    MessageRecorder messages;
    QTemporaryDir autostart;
    // Set by autostartStore() while the store member below is being initialized. It has to be
    // declared before that member, or its own nullptr initializer would run later and wipe the
    // pointer.
    XdgAutorun* xdg = nullptr;
    QList<QUrl> opened;
    bool browserOpens = true; // whether the opener finds a browser
    ScopedOverride<std::unique_ptr<AutorunStore>> store{&Autorun::setStore, autostartStore()};
    // The lambda holds a pointer to this fixture and reads browserOpens at each call, so a test
    // may set it after construction, but the fixture must not be moved or copied.
    ScopedOverride<UrlOpener> opener{&setUrlOpener, [this](const QUrl& url) {
                                         opened.append(url);
                                         return browserOpens;
                                     }};
    WindowSet windows; // the run state the windows are handed

private:
    std::unique_ptr<AutorunStore> autostartStore() {
        // Only the path is chosen here; the folder itself does not exist yet.
        // autorunThatCannotChange uses that to put a plain file in its place.
        auto made = std::make_unique<XdgAutorun>(autostart.filePath(u"autostart"_s));
        // Taken before ownership is handed on. The pointer does not own the store and is good only
        // as long as the override keeps it.
        xdg = made.get();
        return made;
    }
};

void setBox(QWidget& window, const QString& name, const QString& text) {
    child<QLineEdit>(window, name)->setText(text);
}

} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT
private slots:

    // Only exactly "是" in the settings file checks the box; the autostart entry is not looked at.
    void boxStartsFromSettingsFile_data() {
        QTest::addColumn<QString>("stored"); // empty: no value at all
        QTest::addColumn<bool>("checked");
        QTest::newRow("missing") << QString() << false;
        QTest::newRow("是") << u"是"_s << true;
        // The comparison is exact: a trailing blank is not trimmed away and leaves the box
        // unchecked.
        QTest::newRow("是 and a blank") << u"是 "_s << false;
        QTest::newRow("否") << u"否"_s << false;
        QTest::newRow("yes") << u"yes"_s << false;
    }
    void boxStartsFromSettingsFile() {
        QFETCH(QString, stored);
        QFETCH(bool, checked);
        Fixture f;
        // The value is converted to the settings file's encoding first, as the file holds bytes
        // and not Unicode text.
        if (!stored.isEmpty())
            QVERIFY(SettingsFile::writeValue(SettingsFile::autorunKey(), Codepage::fromUnicode(stored)));
        // An entry left by other means does not check the box.
        QVERIFY(f.xdg->set(Autorun::programPath()));
        SettingsWindow window(f.windows.session(), f.windows.usageFigures());
        QCOMPARE(child<QCheckBox>(window, u"选择框EX1开机启动"_s)->isChecked(), checked);
    }

    // Checking writes the entry, then "是"; unchecking removes it (also when there is none), then "否".
    void toggleAutorun_data() {
        QTest::addColumn<bool>("entryBeforeUnchecking");
        QTest::newRow("entry present") << true;
        QTest::newRow("no entry present") << false;
    }
    void toggleAutorun() {
        QFETCH(bool, entryBeforeUnchecking);
        Fixture f;
        SettingsWindow window(f.windows.session(), f.windows.usageFigures());
        QCheckBox* box = child<QCheckBox>(window, u"选择框EX1开机启动"_s);
        QVERIFY(!QFile::exists(f.xdg->entryPath()));

        box->click();
        QVERIFY(box->isChecked());
        QCOMPARE(SettingsFile::readValue(SettingsFile::autorunKey()), cp(u"是"));
        // The entry starts the file that is running, here a program not named Velkaro.
        const QString entry = entryText(f.xdg->entryPath());
        const QString program = QCoreApplication::applicationFilePath();
        QVERIFY(!program.endsWith(u"/Velkaro"_s));
        // The line breaks on both sides pin the whole line, so an added argument or a missing
        // quote would fail.
        QVERIFY2(entry.contains(u"\nExec=\""_s + program + u"\"\n"_s), qPrintable(entry));
        QVERIFY2(entry.contains(u"\nPath="_s + QCoreApplication::applicationDirPath() + u"\n"_s), qPrintable(entry));

        // Stands for an entry deleted behind the program's back. Unchecking then has nothing to
        // remove and must still count as done, without a message.
        if (!entryBeforeUnchecking)
            QVERIFY(QFile::remove(f.xdg->entryPath()));
        box->click();
        QVERIFY(!box->isChecked());
        QVERIFY(!QFile::exists(f.xdg->entryPath()));
        QCOMPARE(SettingsFile::readValue(SettingsFile::autorunKey()), cp(u"否"));
        QVERIFY(f.messages.messages.isEmpty());

        // The next opening starts from the file.
        SettingsWindow again(f.windows.session(), f.windows.usageFigures());
        QVERIFY(!child<QCheckBox>(again, u"选择框EX1开机启动"_s)->isChecked());
    }

    // When the desktop refuses the change, the box and the settings file keep the entry's state, and the
    // message says which entry could not be changed.
    void autorunThatCannotChange_data() {
        QTest::addColumn<bool>("checkedBefore");
        QTest::newRow("entry cannot be written") << false;
        QTest::newRow("entry cannot be removed") << true;
    }
    void autorunThatCannotChange() {
        QFETCH(bool, checkedBefore);
        Fixture f;
        // The same path autostartStore() gives the XdgAutorun store, so what is put there gets in
        // that store's way.
        const QString folder = f.autostart.filePath(u"autostart"_s);
        if (checkedBefore) {
            QVERIFY(SettingsFile::writeYes(SettingsFile::autorunKey(), true));
            // A folder with something in it where the entry file should be: it cannot be removed.
            QVERIFY(QDir().mkpath(f.xdg->entryPath() + u"/inside"_s));
        } else {
            // A file where the autostart folder should be: no entry can be made there.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // Read after the set-up, as raw bytes; in the row where nothing was stored, the same
        // absence is expected afterwards.
        const QByteArray before = SettingsFile::readValue(SettingsFile::autorunKey());
        SettingsWindow window(f.windows.session(), f.windows.usageFigures());
        QCheckBox* box = child<QCheckBox>(window, u"选择框EX1开机启动"_s);
        QCOMPARE(box->isChecked(), checkedBefore);

        box->click();

        // The click has flipped the box, so the window has to set it back itself once the change
        // has failed.
        QCOMPARE(box->isChecked(), checkedBefore);
        QCOMPARE(SettingsFile::readValue(SettingsFile::autorunKey()), before);
        // Exactly one message also shows that putting the box back does not count as another
        // change, which would try the entry again and fail again.
        QCOMPARE(f.messages.messages.size(), 1);
        const MessageRequest& message = f.messages.messages.first();
        QCOMPARE(message.title, u"提示 :"_s);
        QCOMPARE(message.text, (checkedBefore ? u"无法删除开机启动项，开机自动启动仍然打开：\n"_s
                                              : u"无法写入开机启动项，开机自动启动没有打开：\n"_s) +
                                   f.xdg->entryPath());
        QCOMPARE(message.buttons, QStringList{u"确认"_s});
    }

    // The Run value on Windows quotes the path, so a folder with blanks is not split into a program and
    // arguments.
    void runValueIsTheQuotedPath() {
        // Once the C++ escapes are read, the result is the path itself with one quote before and
        // one after; its single backslashes are not doubled.
        QCOMPARE(Autorun::runValue(u"C:\\Program Files\\我的 工具\\密码本.exe"_s),
                 u"\"C:\\Program Files\\我的 工具\\密码本.exe\""_s);
    }

    // The entry starts the program from its folder, whatever characters the folder's name holds.
    void autostartEntry_data() {
        QTest::addColumn<QString>("folderName");
        // ROOT stands for the temporary folder, whose path is known only at run time and is put in
        // by the test.
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << u"tools"_s << u"\"ROOT/tools/Velkaro\""_s << u"ROOT/tools"_s;
        QTest::newRow("blank and Chinese") << u"我的 工具"_s << u"\"ROOT/我的 工具/Velkaro\""_s << u"ROOT/我的 工具"_s;
        // Exec is escaped twice. Quoting puts a backslash before the quote and the dollar sign,
        // and the entry file's string format then doubles each backslash, so two stand before
        // either character in the file. The percent sign is doubled, as a single one would begin a
        // field code. Path is only a string, so this name goes in unchanged.
        QTest::newRow("quote, dollar, percent")
            << u"a\"b $HOME 100%"_s << u"\"ROOT/a\\\\\"b \\\\$HOME 100%%/Velkaro\""_s << u"ROOT/a\"b $HOME 100%"_s;
        // One backslash in the name becomes two by quoting and four by the string format; in Path,
        // which is not quoted, it becomes two. The backquote gets two backslashes in Exec and none
        // in Path.
        QTest::newRow("backslash and backquote")
            << u"x\\y`z"_s << u"\"ROOT/x\\\\\\\\y\\\\`z/Velkaro\""_s << u"ROOT/x\\\\y`z"_s;
    }
    void autostartEntry() {
        QFETCH(QString, folderName);
        QFETCH(QString, exec);
        QFETCH(QString, path);
        QTemporaryDir root;
        // Only a name: neither this folder nor a program in it is created, and writing the entry
        // must not depend on them.
        const QString folder = root.filePath(folderName);
        XdgAutorun store(root.filePath(u"config/autostart"_s)); // made on the first write
        QVERIFY(store.set(folder + u"/Velkaro"_s));
        const QStringList lines = entryText(store.entryPath()).split(u'\n');
        QCOMPARE(lines.value(0), u"[Desktop Entry]"_s);
        QVERIFY(lines.contains(u"Type=Application"_s));
        // Comparing the filtered list with a list of one also proves that there is exactly one
        // such line.
        QCOMPARE(lines.filter(QRegularExpression(u"^Exec="_s)),
                 QStringList{u"Exec="_s + QString(exec).replace(u"ROOT"_s, root.path())});
        QCOMPARE(lines.filter(QRegularExpression(u"^Path="_s)),
                 QStringList{u"Path="_s + QString(path).replace(u"ROOT"_s, root.path())});
        // Written whole through a temporary file: nothing else is left in the folder.
        QCOMPARE(QDir(root.filePath(u"config/autostart"_s)).entryList(QDir::Files), QStringList{u"Velkaro.desktop"_s});
        QVERIFY(store.remove());
        // Removing an entry that is already gone succeeds too; toggleAutorun depends on this when
        // the file has been deleted beforehand.
        QVERIFY(store.remove());
        QVERIFY(!QFile::exists(store.entryPath()));
    }

    void pageButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("page");
        QTest::newRow("设置") << u"按钮EX2设置"_s << u"设置"_s << 0;
        QTest::newRow("关于") << u"按钮EX2关于"_s << u"关于"_s << 1;
        QTest::newRow("检查更新") << u"按钮EX2检查更新"_s << u"检查更新"_s << 2;
    }
    void pageButtons() {
        QFETCH(QString, button);
        QFETCH(QString, caption);
        QFETCH(int, page);
        Fixture f;
        SettingsWindow window(f.windows.session(), f.windows.usageFigures());
        QTabWidget* pages = child<QTabWidget>(window, u"选择夹EX1"_s);
        // Starts on another page than the expected one, so that the click has something to do: for
        // page 2 it starts on (2 + 1) % 3 = 0.
        pages->setCurrentIndex((page + 1) % 3);
        QPushButton* selector = child<QPushButton>(window, button);
        QCOMPARE(selector->text(), caption);
        selector->click();
        QCOMPARE(pages->currentIndex(), page);
        QCOMPARE(pages->tabText(page), caption);
        QVERIFY(f.messages.messages.isEmpty());
        // Choosing the update page only turns to it; no address is opened until the user asks for
        // that on the page.
        QVERIFY(f.opened.isEmpty());
    }

    // Every named control lies inside its parent and below the title bar, in the designed 380 x 278.
    void controlsFitTheWindow() {
        Fixture f;
        SettingsWindow window(f.windows.session(), f.windows.usageFigures());
        QCOMPARE(window.size(), QSize(380, 278));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTabWidget* pages = child<QTabWidget>(window, u"选择夹EX1"_s);
        const QWidget* frame = window.findChild<QWidget*>(u"窗口EX1"_s);
        // The title bar holds only its close button.
        QVERIFY(frame->findChild<QWidget*>(u"窗口EX1关闭"_s));
        QVERIFY(!frame->findChild<QWidget*>(u"窗口EX1按钮1"_s));
        int checked = 0;
        for (int page = 0; page < pages->count(); ++page) {
            // A tab widget shows one page at a time, so each page has to be turned to before its
            // controls count as visible.
            pages->setCurrentIndex(page);
            for (QWidget* w : window.findChildren<QWidget*>()) {
                const QString name = w->objectName();
                // Leaves out what is not a placed control: unnamed widgets, Qt's own helpers, the
                // title bar with its children, and controls hidden at the moment, such as those on
                // the other pages.
                if (name.isEmpty() || name.startsWith(u"qt_"_s) || w == frame || frame->isAncestorOf(w) ||
                    !w->isVisibleTo(&window))
                    continue;
                const QRect inWindow(w->mapTo(&window, QPoint(0, 0)), w->size());
                // Checked against the parent and then against the window, since a control may fit
                // a parent that itself sticks out of the window.
                QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(name));
                QVERIFY2(window.rect().contains(inWindow), qPrintable(name));
                QVERIFY2(inWindow.top() >= SkinnedWindow::TitleBarHeight, qPrintable(name));
                ++checked;
            }
        }
        QVERIFY(checked > 20); // the walk did reach the pages' controls
        QCOMPARE(child<QLineEdit>(window, u"编辑框EX1原始密码"_s)->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(window, u"编辑框EX1新密码"_s)->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(window, u"编辑框EX1新密码确认"_s)->echoMode(), QLineEdit::Password);
        // The text is fixed here, so a new version number has to be entered in this test too.
        QCOMPARE(child<QLabel>(window, u"标签EX9"_s)->text(), u"当前版本：V3.1"_s);
    }

    // The access code goes to the clipboard and into the message; only a web address is opened.
    void updateShare_data() {
        QTest::addColumn<QString>("link");
        // Says whether the address is handed to the opener, not whether a page appears; the two
        // differ in the row without a browser.
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("browser"); // whether something opens the address
        QTest::newRow("https") << u"https://share.example.net/s/abc?pwd=1"_s << true << true;
        QTest::newRow("http") << u"http://share.example.net/s/abc"_s << true << true;
        QTest::newRow("no browser to open it") << u"http://share.example.net/s/abc"_s << true << false;
        QTest::newRow("none configured") << QString() << false << true;
        QTest::newRow("local file") << u"file:///bin/sh"_s << false << true;
        QTest::newRow("script") << u"javascript:alert(1)"_s << false << true;
        // Without a scheme the text is not taken as a web address, and none is added for it.
        QTest::newRow("not an address") << u"share.example.net/s/abc"_s << false << true;
    }
    void updateShare() {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        QFETCH(bool, browser);
        Fixture f;
        f.browserOpens = browser;
        SettingsWindow window(f.windows.session(), f.windows.usageFigures());
        window.openUpdateShare(link, u"k3x9"_s);
        // Expected in every row, so the code is copied even when the address is then refused or no
        // browser is found.
        QCOMPARE(QGuiApplication::clipboard()->text(), u"k3x9"_s);
        QVERIFY(!f.messages.messages.isEmpty());
        const MessageRequest& shown = f.messages.messages.first();
        QCOMPARE(shown.title, u"提示 :"_s);
        QCOMPARE(shown.text, u"已把密码：k3x9，置入剪辑版，打开网页后直接黏贴即可,如果出现页面错误，刷新即可"_s);
        QCOMPARE(shown.buttons, QStringList{u"确认"_s});
        QCOMPARE(shown.defaultButton, 1);
        QCOMPARE(shown.autoCloseMs, 2000);
        if (opened) {
            QCOMPARE(f.opened, QList<QUrl>{QUrl(link)});
            // The message about the code always comes first; a second one follows only when the
            // opener reports failure.
            QCOMPARE(f.messages.messages.size(), browser ? 1 : 2);
            if (!browser)
                QVERIFY(f.messages.messages[1].text.startsWith(u"打不开网址："_s + link + u"\n"_s));
        } else {
            QVERIFY(f.opened.isEmpty());
            // Said plainly rather than leaving the user waiting for a page.
            QCOMPARE(f.messages.messages.size(), 2);
            QCOMPARE(f.messages.messages[1].title, u"提示 :"_s);
        }
    }

    void shareButtonUsesConfiguredCode() {
        Fixture f;
        SettingsWindow window(f.windows.session(), f.windows.usageFigures());
        child<QPushButton>(window, u"按钮EX2进入网盘"_s)->click();
        QVERIFY(!f.messages.messages.isEmpty());
        // Only the beginning is compared, and only of the first message, so the test holds
        // whatever link the build is configured with.
        QVERIFY(f.messages.messages.first().text.startsWith(
            u"已把密码："_s + QString::fromUtf8(BuildSettings::shareAccessCode) + u"，"_s));
    }

    // The old password is checked first, then empty, short, differing and Chinese, in that order.
    void changePassword_data() {
        QTest::addColumn<QString>("oldBox");
        QTest::addColumn<QString>("newBox");
        QTest::addColumn<QString>("confirmBox");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QStringList>("texts");     // one message per press
        QTest::addColumn<QString>("loginPassword"); // the password that logs in afterwards
        const QString old = QString::fromLatin1(Password);
        const QString ok = u"修改成功"_s;
        QTest::newRow("wrong old, empty new boxes")
            << u"wrong1"_s << QString() << QString() << 1 << QStringList{u"原始密码错误"_s} << old;
        // The old password is not trimmed either: one blank at the end makes it wrong.
        QTest::newRow("old password is exact")
            << old + u" "_s << u"abcdef"_s << u"abcdef"_s << 1 << QStringList{u"原始密码错误"_s} << old;
        QTest::newRow("empty new") << old << QString() << QString() << 1 << QStringList{u"密码不能为空"_s} << old;
        QTest::newRow("short") << old << u"abc12"_s << u"abc12"_s << 1 << QStringList{u"密码长度不能小于6位数"_s}
                               << old;
        // Breaks two rules, length and characters, and the length is the one reported. The same
        // kind of overlap in other rows fixes the rest of the order.
        QTest::newRow("Chinese first and short")
            << old << u"中文1"_s << u"中文1"_s << 1 << QStringList{u"密码长度不能小于6位数"_s} << old;
        QTest::newRow("short and differing")
            << old << u"abc"_s << u"xyz"_s << 1 << QStringList{u"密码长度不能小于6位数"_s} << old;
        QTest::newRow("differing") << old << u"abcdef"_s << u"abcdeg"_s << 1 << QStringList{u"两次输入的密码不相同"_s}
                                   << old;
        // Only five characters, yet not reported as short. The rows fit a count of two for a
        // Chinese character and one for a digit: this password counts 4 x 2 + 1 = 9, while the one
        // of two Chinese characters and a digit counts 5, below the limit of 6.
        QTest::newRow("Chinese first, differing")
            << old << u"中文密码1"_s << u"中文密码2"_s << 1 << QStringList{u"两次输入的密码不相同"_s} << old;
        QTest::newRow("Chinese first") << old << u"中文密码1"_s << u"中文密码1"_s << 1
                                       << QStringList{u"请输入英文数字密码"_s} << old;
        // Reusing the old password is allowed and counts as a full change, so the test expects a
        // new entry key here as well.
        QTest::newRow("new equal to old") << old << old << old << 1 << QStringList{ok} << old;
        // The boxes keep their text, so at the second press the old password box no longer holds
        // the current password.
        QTest::newRow("changed, pressed twice")
            << old << u"fresh22"_s << u"fresh22"_s << 2 << QStringList{ok, u"原始密码错误"_s} << u"fresh22"_s;
    }
    void changePassword() {
        QFETCH(QString, oldBox);
        QFETCH(QString, newBox);
        QFETCH(QString, confirmBox);
        QFETCH(int, presses);
        QFETCH(QStringList, texts);
        QFETCH(QString, loginPassword);
        Fixture f;
        QCOMPARE(AccountStore::ensureAccountStore(), AccountStore::Ensured::Created);
        SecretBytes entryKey;
        QVERIFY(AccountStore::addAccount(Account, SecretBytes(Password), &entryKey));
        // A second account, to show at the end that changing one password leaves the others alone.
        QVERIFY(AccountStore::addAccount("bob", SecretBytes(QByteArrayView("bobpass1"))));
        const Entry entry{cp(u"邮箱"), "alice@example.net", "p@ss", "", "", "", "", "https://mail.example.net"};
        // Saved under the key from before the change, so loading them later shows whether the
        // change carried the entries over.
        QCOMPARE(EntryStore::saveEntries(Account, entryKey, {entry}), StoreError::None);
        // The window has no box for the account name; the session tells it whose password is
        // changed.
        f.windows.session().currentAccount = Account;

        SettingsWindow window(f.windows.session(), f.windows.usageFigures());
        setBox(window, u"编辑框EX1原始密码"_s, oldBox);
        setBox(window, u"编辑框EX1新密码"_s, newBox);
        setBox(window, u"编辑框EX1新密码确认"_s, confirmBox);
        for (int i = 0; i < presses; ++i)
            child<QPushButton>(window, u"按钮EX1"_s)->click();

        QStringList shown;
        for (const MessageRequest& m : std::as_const(f.messages.messages)) {
            shown.append(m.text);
            const bool success = m.text == u"修改成功"_s;
            // Success differs from every refusal in its title and in having no buttons, so both
            // follow from the text.
            QCOMPARE(m.title, success ? u"告警 :"_s : u"提示 :"_s);
            QCOMPARE(m.buttons, success ? QStringList() : QStringList{u"确认"_s});
        }
        QCOMPARE(shown, texts);
        // The boxes keep what was typed.
        QCOMPARE(child<QLineEdit>(window, u"编辑框EX1原始密码"_s)->text(), oldBox);
        QCOMPARE(child<QLineEdit>(window, u"编辑框EX1新密码"_s)->text(), newBox);
        QCOMPARE(child<QLineEdit>(window, u"编辑框EX1新密码确认"_s)->text(), confirmBox);

        // Only the resulting password logs in, and it still opens the same entries, under a new key after
        // a change; the other account is untouched.
        const SecretBytes login(Codepage::fromUnicode(loginPassword));
        SecretBytes unwrapped;
        // Hands back the entry key that the password opens, which is then compared with the key
        // from the account's creation and used to load the entries.
        QVERIFY(AccountStore::verifyPassword(Account, login, &unwrapped));
        // The key must be the same exactly when no change succeeded; a refused attempt may not
        // replace it.
        QCOMPARE(unwrapped == entryKey, !texts.contains(u"修改成功"_s));
        // Only the row with a truly different new password gets here. After a change to the same
        // password the old one rightly still logs in.
        if (loginPassword != QString::fromLatin1(Password))
            QVERIFY(!AccountStore::verifyPassword(Account, SecretBytes(Password)));
        EntryList loaded;
        QCOMPARE(EntryStore::loadEntries(Account, unwrapped, loaded), StoreError::None);
        QCOMPARE(loaded, EntryList{entry});
        QVERIFY(AccountStore::verifyPassword("bob", SecretBytes(QByteArrayView("bobpass1"))));
    }

    // The figures fetched at MainWindow's creation, copied once at creation; without them both stay "0". They
    // come from a page fetched over plain HTTP, so both windows show them as text, whatever markup they hold.
    void usageFigures_data() {
        QTest::addColumn<bool>("withMainWindow");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("today");
        QTest::newRow("from MainWindow") << true << u"1234次"_s << u"56次"_s;
        QTest::newRow("markup shown as text")
            << true << u"<a href=\"http://example.com/\">12</a>次"_s << u"<img src=\"/etc/passwd\"><b>3</b>次"_s;
        QTest::newRow("no MainWindow") << false << u"0"_s << u"0"_s;
    }
    void usageFigures() {
        QFETCH(bool, withMainWindow);
        QFETCH(QString, total);
        QFETCH(QString, today);
        Fixture f;
        // Both windows use the same label names, so one check serves for both. A QCOMPARE that
        // fails in here records the failure but leaves only the lambda.
        const auto expectFigures = [&](const QWidget& window) {
            for (const auto& [name, text] :
                 {std::pair{u"标签EX使用次数总"_s, total}, std::pair{u"标签EX今日使用次数"_s, today}}) {
                const auto* label = child<QLabel>(window, name);
                QCOMPARE(label->text(), text);
                // The text alone would not prove this: a label left on automatic format returns
                // the same text but draws the markup.
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
        };
        if (withMainWindow) {
            MainWindow* main = f.windows.loadMainWindow();
            QVERIFY(main);
            // Set after the main window has been loaded, so the check that follows shows its
            // labels taking in new figures while it exists.
            f.windows.usageFigures().setFigures(total, today);
            expectFigures(*main);
        }
        // Loaded only after the figures are set, as this window copies them once when it is
        // created.
        SettingsWindow* window = f.windows.loadSettingsWindow();
        QVERIFY(window);
        expectFigures(*window);
        if (withMainWindow) {
            // Not refreshed while the window stays open.
            f.windows.usageFigures().setFigures(u"9次"_s, u"1次"_s);
            // The main window follows the new figures while the open settings window keeps the old
            // ones, so the two are expected to differ from here on.
            QCOMPARE(child<QLabel>(*f.windows.mainWindow(), u"标签EX使用次数总"_s)->text(), u"9次"_s);
            QCOMPARE(child<QLabel>(*window, u"标签EX使用次数总"_s)->text(), total);
        }
        f.windows.destroyAll();
    }

private:
    // A member and not a local variable, so it is in place before the first test function runs and
    // until after the last.
    CheapKdfCost m_cost;
};

QTEST_MAIN(TestSettingsWindow)
#include "TestSettingsWindow.moc"
