#include "autotype/AutoTyper.h"

#include "autotype/AutoTypeChooser.h"
#include "autotype/WindowMatch.h"
#include "entries/EntryTable.h"
#include "entries/Fields.h"
#include "kit/Clipboard.h"
#include "kit/MessageBoxEx.h"
#include "text/Codepage.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

const QString Notice = u"提示 :"_s;
const QString Confirm = u"确认"_s;

struct Shown {
    QPointer<QWidget> window;
    bool minimized;
    bool active;
};

} // namespace

AutoTyper::AutoTyper(std::unique_ptr<DesktopKeyboard> keyboard, Shell shell, QObject* parent)
    : QObject(parent), m_keyboard(std::move(keyboard)), m_shell(std::move(shell)) {
    if (m_keyboard)
        m_keyboard->onShortcut([this] { typeForActiveWindow(); });
}

AutoTyper::~AutoTyper() {
    delete m_chooser.data();
}

AutoTypeChooser* AutoTyper::chooser() const {
    return m_chooser;
}

bool AutoTyper::applyShortcut(const QString& keys, QString& error) {
    if (!m_keyboard)
        return true;
    if (m_keyboard->setShortcut(keys))
        return true;
    error = u"无法设置自动输入的快捷键 %1：%2"_s.arg(keys, m_keyboard->error());
    return false;
}

bool AutoTyper::ownWindow(DesktopKeyboard::WindowId window) const {
    if (!window)
        return false;
    for (QWidget* w : m_shell.windows ? m_shell.windows() : QList<QWidget*>{})
        if (w && w->internalWinId() == window)
            return true;
    if (m_chooser && m_chooser->internalWinId() == window)
        return true;
    return false;
}

void AutoTyper::refuse(const QString& text) {
    MessageBoxEx(Notice, text, {Confirm});
    emit finished(false);
}

bool AutoTyper::waitForFocus(DesktopKeyboard::WindowId target) {
    QElapsedTimer waited;
    waited.start();
    m_keyboard->activate(target);
    while (m_keyboard->activeWindow() != target) {
        if (waited.elapsed() > m_focusWaitMs)
            return false;
        m_keyboard->pause(20);
    }
    return true;
}

bool AutoTyper::typeInto(DesktopKeyboard::WindowId target, int row) {
    EntryTable* table = m_shell.table ? m_shell.table() : nullptr;
    if (!table || row < 1 || row > table->rowCount())
        return false;
    const AutoTypeRun::RowTexts texts = AutoTypeRun::take(*table, row);
    if (m_keyboard->keyboardHeldElsewhere()) {
        MessageBoxEx(Notice,
                     u"另一个程序正独占着键盘（可能是一个输入密码的窗口），现在输入的内容会到达它而不是要登录的窗口。"
                     u"没有输入任何内容。"_s,
                     {Confirm});
        return false;
    }
    if (!waitForFocus(target)) {
        MessageBoxEx(Notice, u"要输入的窗口没有得到焦点（可能已经关闭），没有输入任何内容。"_s, {Confirm});
        return false;
    }
    // The keys of the shortcut that started this are still held a moment; typed under them, letters would
    // turn into commands.
    if (!m_keyboard->waitForKeysReleased(3000)) {
        MessageBoxEx(Notice, u"键盘上还有键被按住，没有输入任何内容。请松开所有键后再试。"_s, {Confirm});
        return false;
    }
    QString error;
    if (!AutoTypeRun::type(texts, *m_keyboard, target, m_shell.codeOf, error)) {
        MessageBoxEx(Notice, error, {Confirm});
        return false;
    }
    return true;
}

void AutoTyper::typeRow(int row) {
    if (m_busy)
        return;
    if (!m_keyboard) {
        offerClipboard(row);
        return;
    }
    const QScopedValueRollback busy(m_busy, true);
    const DesktopKeyboard::WindowId target = m_keyboard->previousWindow();
    if (!target || ownWindow(target)) {
        refuse(u"没有找到要输入的窗口：请先打开要登录的程序，再回到这里选择“自动输入”。"_s);
        return;
    }
    emit finished(typeAside(target, row));
}

bool AutoTyper::typeAside(DesktopKeyboard::WindowId target, int row) {
    // Out of the way, as they were kept to come back as they were; the window manager gives the focus back to
    // the window below them, which a request for it from a window in front might not get.
    QList<Shown> shown;
    for (QWidget* w : m_shell.windows())
        if (w && w->isVisible())
            shown.append({w, w->isMinimized(), w->isActiveWindow()});
    for (const Shown& s : std::as_const(shown))
        s.window->hide();
    const bool typed = typeInto(target, row);
    if (m_shell.locked && m_shell.locked()) {
        // A lock came meanwhile: the lock window stands, the windows come back after the unlock.
        for (const Shown& s : std::as_const(shown))
            m_hiddenUntilUnlock.append(s.window);
        return typed;
    }
    for (const Shown& s : std::as_const(shown)) {
        if (!s.window)
            continue;
        if (s.minimized)
            s.window->showMinimized();
        else
            s.window->show();
    }
    for (const Shown& s : std::as_const(shown))
        if (s.window && s.active) {
            s.window->raise();
            s.window->activateWindow();
        }
    return typed;
}

void AutoTyper::typeForActiveWindow() {
    if (!m_keyboard || m_busy)
        return;
    const DesktopKeyboard::WindowId target = m_keyboard->activeWindow();
    if (m_shell.locked && m_shell.locked()) {
        // The rows are sealed: the lock window first, the typing after the unlock.
        if (target && !ownWindow(target))
            m_afterUnlock = target;
        if (m_shell.showLock)
            m_shell.showLock();
        return;
    }
    matchAndType(target, false);
}

void AutoTyper::lockEnded() {
    for (const QPointer<QWidget>& w : std::exchange(m_hiddenUntilUnlock, {}))
        if (w)
            w->show();
    // The unlock has just brought the program's windows forward and closed the lock window; the window manager
    // may not have done so yet. The typing starts once it has, and the windows step aside for it.
    if (const std::optional<DesktopKeyboard::WindowId> target = std::exchange(m_afterUnlock, std::nullopt))
        QTimer::singleShot(m_afterUnlockMs, this, [this, target = *target] { matchAndType(target, true); });
}

void AutoTyper::matchAndType(DesktopKeyboard::WindowId target, bool stepAside) {
    EntryTable* table = m_shell.table ? m_shell.table() : nullptr;
    const QString title = target && !ownWindow(target) ? m_keyboard->windowTitle(target) : QString();
    const QList<int> rows = table && !title.isEmpty() ? WindowMatch::matchingRows(*table, title) : QList<int>{};
    if (rows.isEmpty()) {
        const QPoint at = QCursor::pos();
        m_balloon.showBalloonAt(at.x() + 5, at.y(),
                                title.isEmpty()
                                    ? u"自动输入：没有可以输入的窗口。"_s
                                    : u"自动输入：表格中没有与“%1”相符的条目（按账号类别或网址）。"_s.arg(title));
        emit finished(false);
        return;
    }
    if (rows.size() == 1) {
        const QScopedValueRollback busy(m_busy, true);
        emit finished(stepAside ? typeAside(target, rows.first()) : typeInto(target, rows.first()));
        return;
    }
    QList<QPair<int, QString>> choices;
    for (int row : rows)
        choices.append({row, Codepage::toUnicode(table->storedText(row, Field::Category)) + u" / "_s +
                                 Codepage::toUnicode(table->storedText(row, Field::Account))});
    delete m_chooser.data();
    m_chooser = new AutoTypeChooser(title, choices);
    m_chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_chooser, &AutoTypeChooser::chosen, this, [this, target](int row) {
        m_chooser->hide();
        m_chooser->close();
        const QScopedValueRollback busy(m_busy, true);
        emit finished(typeInto(target, row));
    });
    m_chooser->show();
    m_chooser->raise();
    m_chooser->activateWindow();
}

void AutoTyper::offerClipboard(int row) {
    EntryTable* table = m_shell.table ? m_shell.table() : nullptr;
    if (!table || row < 1 || row > table->rowCount())
        return;
    if (!m_clipboardExplained) {
        m_clipboardExplained = true;
        enum class Answer { Copy, Cancel };
        if (MessageBoxEx<Answer>(u"提示"_s,
                                 u"这个桌面（Wayland）不允许一个程序向另一个程序的窗口输入，无法自动输入。"
                                 u"可以把这一行的密码复制到剪贴板，再自己粘贴（剪贴板稍后会被清空）。是否复制？"_s,
                                 {{Answer::Copy, u"复制密码"_s}, {Answer::Cancel, u"取消"_s}}) != Answer::Copy) {
            emit finished(false);
            return;
        }
    }
    QString password = Codepage::toUnicode(table->storedText(row, Field::Password));
    copyToClipboard(password, true);
    password.fill(u' ');
    const QPoint at = QCursor::pos();
    m_balloon.showBalloonAt(at.x() + 5, at.y(), u"已复制到剪贴板"_s);
    emit finished(false);
}
