#include "app/Locker.h"

#include "accounts/AccountStore.h"
#include "accounts/LockWindow.h"
#include "desktop/IdleWatcher.h"
#include "desktop/LockSettings.h"
#include "desktop/ScreenLockListener.h"
#include "desktop/SettingsWindow.h"
#include "kit/BusyWork.h"
#include "kit/MessageBoxEx.h"
#include "notebook/MainWindow.h"
#include "notebook/SearchPanel.h"
#include "session/Session.h"

#include <QApplication>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// A message or menu open over the windows would stay in sight through the lock. Closing a box answers it
// with no button, which every handler takes as "no".
void closeOpenBoxes() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            w->close();
}

} // namespace

Locker::Locker(Session& session, MainWindow* main, OtherWindows others)
    : QObject(main), m_session(session), m_others(std::move(others)), m_main(main), m_idle(new IdleWatcher(this)),
      m_screenLock(new ScreenLockListener(this)) {
    connect(m_main, &MainWindow::lockRequested, this, &Locker::lock);
    connect(m_idle, &IdleWatcher::idle, this, &Locker::lock);
    connect(m_screenLock, &ScreenLockListener::screenLocked, this, [this] {
        if (m_lockOnScreenLock)
            lock();
    });
    applySettings(LockSettings::idleMinutes(), LockSettings::onScreenLock());
    m_lockLater = new QTimer(this);
    m_lockLater->setSingleShot(true);
    m_lockLater->setInterval(50);
    connect(m_lockLater, &QTimer::timeout, this, &Locker::lock);
}

LockWindow* Locker::lockWindow() const {
    return m_lockWindow;
}

Locker::~Locker() {
    delete m_lockWindow.data();
}

void Locker::applySettings(int idleMinutes, bool onScreenLock) {
    m_idle->setLimit(std::chrono::minutes(idleMinutes));
    m_lockOnScreenLock = onScreenLock;
}

void Locker::lock() {
    if (isLocked())
        return;
    if (busyWorkRunning()) {
        // A save, read or import is reading or filling the table on a thread of its own: sealing and emptying
        // the table under it would tear it. The lock comes as soon as the work is done.
        m_lockLater->start();
        return;
    }
    closeOpenBoxes();
    // The tools that work on the table go, as they do with the main window: they hold its passwords or read
    // into it, and the table is about to be emptied under them.
    m_others.closeTableTools();
    m_unsaved = m_main->hasUnsavedChanges();
    TableSnapshot state = m_main->takeTableState();
    {
        const SecretBytes plain = state.encode();
        m_sealed = SealedSecret::seal(plain, m_session.entryKey);
    }
    if (!m_sealed) {
        // Without the entry key there is nothing to seal under; the table stays as it was, unlocked.
        m_main->restoreTableState(state);
        return;
    }
    state.wipe();
    m_session.entryKey = SecretBytes();

    SearchPanel* panel = m_main->searchPanel();
    m_shown.main = m_main->isVisible();
    m_shown.mainMinimized = m_main->isMinimized();
    m_shown.panel = panel && panel->isVisible();
    SettingsWindow* settings = m_others.settings();
    m_shown.settings = settings && settings->isVisible() ? settings : nullptr;
    if (settings) {
        settings->clearPasswordBoxes();
        settings->hide();
    }
    m_main->hide();
    if (panel)
        panel->hide();
    m_idle->pause();

    m_lockWindow = new LockWindow(m_session.currentAccount);
    connect(m_lockWindow, &LockWindow::unlockRequested, this, &Locker::unlock);
    connect(m_lockWindow, &LockWindow::closeRequested, this, &Locker::closeWhileLocked);
    m_lockWindow->show();
    m_lockWindow->raise();
    m_lockWindow->activateWindow();
    emit lockedChanged(true);
}

void Locker::unlock(const SecretBytes& password) {
    if (!isLocked())
        return;
    SecretBytes entryKey;
    // No login password is empty (registration asks for six bytes at least), so an empty box is refused
    // without a costly derivation.
    const StoreStatus verified = password.isEmpty()
                                     ? StoreStatus(StoreError::NotFound)
                                     : AccountStore::verifyPassword(m_session.currentAccount, password, &entryKey);
    if (verified.error() == StoreError::NotFound) {
        m_lockWindow->refusePassword();
        return;
    }
    if (!verified) {
        // An account file that cannot be read refuses every password: retyping it would never help.
        MessageBoxEx(u"告警 :"_s, u"无法解锁："_s + AccountStore::refusalNotice(verified), {u"确认"_s});
        return;
    }
    std::optional<TableSnapshot> state;
    if (const std::optional<SecretBytes> plain = m_sealed->open(entryKey))
        state = TableSnapshot::decode(*plain);
    m_session.entryKey = std::move(entryKey);
    m_sealed.reset();
    m_lockWindow->allowClose();
    m_lockWindow->close();
    m_lockWindow->deleteLater();
    if (state)
        m_main->restoreTableState(*state);
    showWindowsAgain();
    m_idle->resume();
    emit lockedChanged(false);
    if (!state) {
        // Only a key changed under the running program gets here; saying nothing would pass for success.
        MessageBoxEx(u"告警 :"_s, u"锁定前的表格内容无法恢复，表格现在是空的。数据文件没有改变，可以重新读取。"_s,
                     {u"确认"_s});
    }
}

void Locker::showWindowsAgain() {
    if (m_shown.main) {
        if (m_shown.mainMinimized)
            m_main->showMinimized();
        else
            m_main->show();
    }
    if (m_shown.settings)
        m_shown.settings->show();
    if (SearchPanel* panel = m_main->searchPanel(); panel && m_shown.panel)
        panel->show();
    if (m_shown.main && !m_shown.mainMinimized) {
        m_main->raise();
        m_main->activateWindow();
    }
    m_shown = Shown();
}

void Locker::closeWhileLocked() {
    enum class Answer { Close, Cancel };
    if (m_unsaved &&
        MessageBoxEx<Answer>(u"提示"_s, u"表格中有还没有保存的内容，关闭后会丢失。是否关闭？"_s,
                             {{Answer::Close, u"确认关闭"_s}, {Answer::Cancel, u"取消"_s}}) != Answer::Close)
        return;
    // The run ends as it does when the main window is closed: the main window takes its companions along.
    m_sealed.reset();
    m_lockWindow->allowClose();
    m_lockWindow->close();
    m_main->close();
}
