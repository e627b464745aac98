#include "desktop/SettingsWindow.h"

#include "BuildSettings.h"
#include "accounts/AccountStore.h"
#include "accounts/PasswordRules.h"
#include "accounts/PasswordStrengthNote.h"
#include "desktop/AutoTypeSettings.h"
#include "desktop/Autorun.h"
#include "desktop/LockSettings.h"
#include "kit/Clipboard.h"
#include "kit/DesignedControl.h"
#include "kit/FileDialogs.h"
#include "kit/MessageBoxEx.h"
#include "kit/ShellOpen.h"
#include "session/DataFolder.h"
#include "session/EntryStoreFile.h"
#include "session/Session.h"
#include "session/SettingsFile.h"
#include "session/UsageFigures.h"
#include "text/Codepage.h"
#include "vault/DiskState.h"
#include "vault/RetiredKeys.h"
#include "vault/RunDirectory.h"
#include "vault/SecretBytes.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace {

const QString Notice = u"提示 :"_s;
const QString Confirm = u"确认"_s;

// A password box's text in the code page, in guarded memory; the plain copy is wiped.
SecretBytes secretText(const QLineEdit* box) {
    QByteArray bytes = Codepage::fromUnicode(box->text());
    SecretBytes secret(bytes);
    wipe(bytes);
    return secret;
}

// A key derivation the machine refused its memory or a thread: nothing to do with the files or the password.
bool refusedByMachine(const StoreStatus& status) {
    return status.error() == StoreError::NoMemory || status.error() == StoreError::NoThread;
}

} // namespace

SettingsWindow::SettingsWindow(const Session& session, const UsageFigures& usage)
    : SkinnedWindow(u"设置"_s, QSize(380, 278)), m_session(session) {
    constexpr int top = TitleBarHeight + 4;
    QPushButton* settingsPage = placed(new QPushButton(u"设置"_s, this), u"按钮EX2设置"_s, QRect(8, top, 80, 26));
    QPushButton* aboutPage = placed(new QPushButton(u"关于"_s, this), u"按钮EX2关于"_s, QRect(94, top, 80, 26));
    QPushButton* updatePage =
        placed(new QPushButton(u"检查更新"_s, this), u"按钮EX2检查更新"_s, QRect(180, top, 80, 26));
    QPushButton* versions = placed(new QPushButton(u"历史版本"_s, this), u"按钮EX2历史版本"_s, QRect(266, top, 80, 26));
    connect(versions, &QPushButton::clicked, this, &SettingsWindow::versionsRequested);

    // The buttons above are the page selectors, so the page control's own tabs stay hidden.
    m_pages = placed(new QTabWidget(this), u"选择夹EX1"_s, QRect(4, top + 30, 372, 278 - (top + 30) - 4));
    m_pages->tabBar()->hide();
    connect(settingsPage, &QPushButton::clicked, m_pages, [this] { m_pages->setCurrentIndex(0); });
    connect(aboutPage, &QPushButton::clicked, m_pages, [this] { m_pages->setCurrentIndex(1); });
    connect(updatePage, &QPushButton::clicked, m_pages, [this] { m_pages->setCurrentIndex(2); });

    auto* settings = new QWidget;
    placed(new QLabel(u"开机启动："_s, settings), u"标签EX1"_s, QRect(14, 6, 76, 24));
    m_autorunBox = placed(new QCheckBox(settings), u"选择框EX1开机启动"_s, QRect(92, 6, 200, 24));
    m_autorunBox->setText(u"开机自动启动"_s);
    // clicked, not toggled: only the user's click writes, never the initial state from the file.
    connect(m_autorunBox, &QCheckBox::clicked, this, &SettingsWindow::toggleAutorun);

    auto* group = placed(new QGroupBox(settings), u"分组框EX1"_s, QRect(12, 34, 344, 152));
    group->setTitle(u"修改密码"_s);
    QLabel* oldLabel = placed(new QLabel(u"原始密码："_s, group), u"标签EX2"_s, QRect(19, 35, 62, 24));
    m_oldPassword = placed(new QLineEdit(group), u"编辑框EX1原始密码"_s, QRect(81, 32, 152, 32));
    QLabel* newLabel = placed(new QLabel(u"新密码："_s, group), u"标签EX3"_s, QRect(25, 72, 56, 24));
    m_newPassword = placed(new QLineEdit(group), u"编辑框EX1新密码"_s, QRect(81, 71, 152, 32));
    new PasswordStrengthNote(m_newPassword, [this] { return m_session.currentAccount; });
    QLabel* confirmationLabel = placed(new QLabel(u"确认新密码："_s, group), u"标签EX4"_s, QRect(5, 113, 76, 24));
    m_confirmation = placed(new QLineEdit(group), u"编辑框EX1新密码确认"_s, QRect(81, 111, 152, 32));
    labelled(m_oldPassword, oldLabel);
    labelled(m_newPassword, newLabel);
    labelled(m_confirmation, confirmationLabel);
    QPushButton* change = placed(new QPushButton(u"修改密码"_s, group), u"按钮EX1"_s, QRect(253, 33, 64, 32));
    connect(change, &QPushButton::clicked, this, &SettingsWindow::changePassword);

    // The one row left below the password group.
    placed(new QLabel(u"无操作锁定："_s, settings), u"标签EX10"_s, QRect(14, 187, 76, 20));
    m_idleMinutes = placed(new QSpinBox(settings), u"编辑框EX1锁定分钟数"_s, QRect(92, 187, 84, 20));
    m_idleMinutes->setRange(0, LockSettings::maxIdleMinutes);
    m_idleMinutes->setSuffix(u" 分钟"_s);
    m_idleMinutes->setSpecialValueText(u"从不"_s);
    m_idleMinutes->setAccessibleName(u"无操作锁定分钟数"_s);
    m_screenLockBox =
        placed(new QCheckBox(u"锁屏时锁定"_s, settings), u"选择框EX1锁屏时锁定"_s, QRect(196, 187, 120, 20));
    m_pages->addTab(settings, u"设置"_s);

    auto* about = new QWidget;
    QLabel* aboutText =
        placed(new QLabel(u"Velkaro 是一本放在本机的密码记事本：每个账号的条目单独加密保存，登录后才能打开，"
                          u"不会上传任何内容。"_s,
                          about),
               u"标签EX5"_s, QRect(12, 6, 344, 66));
    aboutText->setWordWrap(true);
    aboutText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placed(new QLabel(u"当前版本：V"_s + QString::fromUtf8(BuildSettings::version), about), u"标签EX9"_s,
           QRect(12, 80, 200, 24));
    placed(new QLabel(u"累计使用软件次数："_s, about), u"标签EX7"_s, QRect(12, 112, 130, 24));
    m_totalLabel = placed(new QLabel(u"0"_s, about), u"标签EX使用次数总"_s, QRect(142, 112, 200, 24));
    placed(new QLabel(u"今日使用次数："_s, about), u"标签EX8"_s, QRect(12, 142, 130, 24));
    m_todayLabel = placed(new QLabel(u"0"_s, about), u"标签EX今日使用次数"_s, QRect(142, 142, 200, 24));
    // The figures come from a page fetched over plain HTTP: shown as text, never as markup, links or images.
    for (QLabel* figure : {m_totalLabel, m_todayLabel})
        figure->setTextFormat(Qt::PlainText);
    // Where the stores live, below the figures: the one free row of the window.
    QLabel* dataLabel = placed(new QLabel(u"数据文件夹："_s, about), u"标签EX数据文件夹"_s, QRect(12, 172, 76, 24));
    m_dataFolderLabel = placed(new QLabel(about), u"标签EX数据文件夹路径"_s, QRect(88, 172, 200, 24));
    m_dataFolderLabel->setTextFormat(Qt::PlainText);
    QPushButton* dataFolder =
        placed(new QPushButton(u"更改…"_s, about), u"按钮EX2数据文件夹"_s, QRect(292, 170, 64, 28));
    dataFolder->setAccessibleName(u"更改数据文件夹"_s);
    dataLabel->setBuddy(dataFolder);
    connect(dataFolder, &QPushButton::clicked, this, &SettingsWindow::chooseDataFolder);
    m_pages->addTab(about, u"关于"_s);

    auto* update = new QWidget;
    QPushButton* share =
        placed(new QPushButton(u"进入更新网盘"_s, update), u"按钮EX2进入网盘"_s, QRect(124, 30, 120, 32));
    connect(share, &QPushButton::clicked, this, &SettingsWindow::openConfiguredShare);
    QLabel* invitation = placed(new QLabel(u"新版本都发布在更新网盘里，点击上面的按钮进入下载。"_s, update),
                                u"标签EX6"_s, QRect(12, 80, 344, 48));
    invitation->setWordWrap(true);
    invitation->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Below the invitation, in the room this page leaves: the settings page and the about page have none.
    QLabel* shortcutLabel = placed(new QLabel(u"自动输入快捷键："_s, update), u"标签EX11"_s, QRect(12, 150, 112, 24));
    m_autoTypeKeys = placed(new QKeySequenceEdit(update), u"编辑框EX1自动输入快捷键"_s, QRect(124, 148, 140, 26));
    labelled(m_autoTypeKeys, shortcutLabel);
    // The keys are typed into the edit's own line edit, which a reader names by itself.
    if (auto* keysBox = m_autoTypeKeys->findChild<QLineEdit*>())
        keysBox->setAccessibleName(shortcutLabel->text());
    m_pages->addTab(update, u"检查更新"_s);

    showSettings(usage);
}

void SettingsWindow::showSettings(const UsageFigures& usage) {
    // The box starts from the settings file only; the desktop's own autostart entry is not consulted.
    m_autorunBox->setChecked(SettingsFile::readYes(SettingsFile::autorunKey()));
    // The current password is masked too: it is the login password, and the window may be watched.
    for (QLineEdit* box : {m_oldPassword, m_newPassword, m_confirmation})
        box->setEchoMode(QLineEdit::Password);
    m_idleMinutes->setValue(LockSettings::idleMinutes());
    m_screenLockBox->setChecked(LockSettings::onScreenLock());
    // Connected only now, so that the values read from the file are not written back.
    connect(m_idleMinutes, &QSpinBox::valueChanged, this, &SettingsWindow::idleMinutesEdited);
    connect(m_screenLockBox, &QCheckBox::clicked, this, &SettingsWindow::screenLockToggled);
    m_autoTypeKeys->setKeySequence(QKeySequence::fromString(AutoTypeSettings::shortcut(), QKeySequence::PortableText));
    connect(m_autoTypeKeys, &QKeySequenceEdit::editingFinished, this, &SettingsWindow::autoTypeKeysEdited);
    // Copied once: the figures are not refreshed while this window stays open.
    m_totalLabel->setText(usage.total());
    m_todayLabel->setText(usage.today());
    showDataFolder();
}

void SettingsWindow::showDataFolder() {
    const QString folder = QDir::toNativeSeparators(RunDirectory::dataPath());
    // Long paths are cut in the middle, where they say least; the whole one is the label's name and tip.
    m_dataFolderLabel->setText(
        m_dataFolderLabel->fontMetrics().elidedText(folder, Qt::ElideMiddle, m_dataFolderLabel->width()));
    m_dataFolderLabel->setAccessibleName(folder);
    m_dataFolderLabel->setToolTip(folder);
}

void SettingsWindow::chooseDataFolder() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Folder;
    request.initialFolder = RunDirectory::dataPath();
    const std::optional<QString> picked = showFileDialog(this, request);
    if (!picked)
        return;
    const QString folder = QDir::cleanPath(*picked);
    const QString shown = QDir::toNativeSeparators(folder);
    if (DataFolder::sameFolder(folder, RunDirectory::dataPath())) {
        MessageBoxEx(Notice, u"账户和密码文件已经保存在这个文件夹里：\n"_s + shown, {Confirm});
        return;
    }
    if (const DataFolder::Verdict verdict = DataFolder::check(folder); verdict != DataFolder::Verdict::Usable) {
        MessageBoxEx(Notice, DataFolder::refusalNotice(verdict, folder) + u"\n数据文件夹没有改变。"_s, {Confirm});
        return;
    }
    if (DataFolder::holdsStores(folder)) {
        // Most likely the other computer's stores in a synced folder: used as they are, never overwritten.
        enum class Use { Use, Cancel };
        if (MessageBoxEx<Use>(
                Notice,
                u"这个文件夹里已经有账户和密码文件：\n%1\n要直接使用它们吗？里面的文件不会被覆盖，"
                u"当前文件夹里的文件也保持原样。重新启动程序后生效，登录时用的是那里的账户。"_s.arg(shown),
                {{Use::Use, u"使用"_s}, {Use::Cancel, u"取消"_s}}, Use::Cancel) != Use::Use)
            return;
        if (!DataFolder::chooseForNextStart(folder)) {
            MessageBoxEx(Notice, u"无法写入设置文件 M配置.ini，数据文件夹没有改变"_s, {Confirm});
            return;
        }
        MessageBoxEx(Notice, u"已选择数据文件夹：\n%1\n请关闭程序后重新启动。"_s.arg(shown), {Confirm});
        return;
    }
    enum class How { Move, Copy, Cancel };
    const std::optional<How> how =
        MessageBoxEx<How>(Notice,
                          u"把账户和密码文件（连同备份）放到这个文件夹：\n%1\n“移动”后原来的文件夹里不再留下它们，"
                          u"“复制”则原来的文件保留不动，但程序以后只使用新的文件夹。"_s.arg(shown),
                          {{How::Move, u"移动"_s}, {How::Copy, u"复制"_s}, {How::Cancel, u"取消"_s}}, How::Cancel);
    if (!how || *how == How::Cancel)
        return;
    const DataFolder::Transferred done =
        DataFolder::transferTo(folder, *how == How::Move ? DataFolder::Transfer::Move : DataFolder::Transfer::Copy);
    if (!done.status) {
        MessageBoxEx(
            Notice,
            done.settingsUnwritable
                ? u"无法写入设置文件 M配置.ini，数据文件夹没有改变，文件都保持原样"_s
                : u"无法把文件 %1 放到新的文件夹，数据文件夹没有改变，原来的文件都保持原样"_s.arg(done.status.detail()),
            {Confirm});
        return;
    }
    showDataFolder();
    emit dataFolderChanged();
    QString told = (*how == How::Move ? u"已把 %1 个文件移到数据文件夹：\n%2\n以后账户和密码文件都保存在这里。"_s
                                      : u"已把 %1 个文件复制到数据文件夹：\n%2\n以后账户和密码文件都保存在这里；"
                                        u"原来文件夹里的文件保留不动，程序不再使用它们。"_s)
                       .arg(done.files)
                       .arg(shown);
    if (done.leftBehind > 0)
        told += u"\n原来的文件夹里有 %1 个文件没能删除，它们只是旧的副本。"_s.arg(done.leftBehind);
    MessageBoxEx(Notice, told, {Confirm});
}

void SettingsWindow::toggleAutorun() {
    // The box and the settings file follow the desktop's entry: when it cannot be changed, both keep the state
    // the entry still has, and the user is told why.
    const bool wanted = m_autorunBox->isChecked();
    AutorunStore& store = Autorun::store();
    if (!(wanted ? store.set(Autorun::programPath()) : store.remove())) {
        m_autorunBox->setChecked(!wanted);
        MessageBoxEx(Notice,
                     (wanted ? u"无法写入开机启动项，开机自动启动没有打开：\n%1"_s
                             : u"无法删除开机启动项，开机自动启动仍然打开：\n%1"_s)
                         .arg(store.location()),
                     {Confirm});
        return;
    }
    if (!SettingsFile::writeYes(SettingsFile::autorunKey(), wanted)) {
        wanted ? store.remove() : store.set(Autorun::programPath());
        m_autorunBox->setChecked(!wanted);
        MessageBoxEx(Notice, u"无法写入设置文件 M配置.ini，开机自动启动没有改变"_s, {Confirm});
    }
}

void SettingsWindow::openConfiguredShare() {
    openUpdateShare(QString::fromUtf8(BuildSettings::shareLink), QString::fromUtf8(BuildSettings::shareAccessCode));
}

void SettingsWindow::openUpdateShare(const QString& link, const QString& accessCode) {
    copyToClipboard(accessCode, true);
    MessageBoxEx(Notice,
                 u"已把密码："_s + accessCode + u"，置入剪辑版，打开网页后直接黏贴即可,如果出现页面错误，刷新即可"_s,
                 {Confirm}, 1, 2000);
    // Only a web address goes to the shell's open verb; anything else could start a program.
    const QUrl address(link, QUrl::StrictMode);
    if (address.isValid() && (address.scheme() == u"http"_s || address.scheme() == u"https"_s) &&
        !address.host().isEmpty()) {
        if (!openInBrowser(address))
            MessageBoxEx(Notice, notOpenedText(address), {Confirm});
        return;
    }
    MessageBoxEx(Notice, u"这个版本没有配置更新网盘的地址，无法打开网页"_s, {Confirm}, 1);
}

void SettingsWindow::changePassword() {
    const QByteArray& account = m_session.currentAccount;
    const SecretBytes oldPassword = secretText(m_oldPassword);
    SecretBytes oldKey;
    if (const StoreStatus verified = AccountStore::verifyPassword(account, oldPassword, &oldKey); !verified) {
        // Only another password is a wrong one; an account file that cannot be read would refuse any.
        MessageBoxEx(Notice,
                     verified.error() == StoreError::NotFound
                         ? u"原始密码错误"_s
                         : u"修改失败："_s + AccountStore::refusalNotice(verified) + u"原密码仍然有效"_s,
                     {Confirm});
        return;
    }
    const SecretBytes newPassword = secretText(m_newPassword);
    const SecretBytes confirmation = secretText(m_confirmation);
    const PasswordRules::Verdict verdict = PasswordRules::checkNewPassword(newPassword.view(), confirmation.view());
    if (verdict != PasswordRules::Verdict::Accepted) {
        MessageBoxEx(Notice, PasswordRules::message(verdict), {Confirm});
        return;
    }
    // Versions saved until now are sealed under today's key; it stays at hand under today's password.
    if (const StoreStatus kept = RetiredKeys::retire(account, oldPassword, oldKey); !kept) {
        MessageBoxEx(Notice,
                     refusedByMachine(kept) ? u"修改失败："_s + AccountStore::refusalNotice(kept) + u"原密码仍然有效"_s
                     : kept.error() == StoreError::NotAFile
                         ? u"修改失败：备份文件夹是指向别处的链接（或不是文件夹），为安全起见没有修改。原密码仍然有效"_s
                         : u"修改失败：备份文件夹无法写入，以前保存的版本会打不开。原密码仍然有效"_s,
                     {Confirm});
        return;
    }
    const QString store = EntryStoreFile::path(account);
    const DiskState before = DiskState::of(store);
    SecretBytes newKey;
    const StoreStatus changed = AccountStore::updatePassword(account, oldPassword, confirmation, &newKey);
    if (changed) {
        // The entries are sealed under a new key now; the rest of the run works with it.
        emit entryKeyChanged(newKey, before, DiskState::of(store));
        MessageBoxEx(u"告警 :"_s, u"修改成功"_s);
    } else if (changed.error() == StoreError::NotAFile)
        MessageBoxEx(Notice,
                     u"修改失败：账户文件DL.edb、它的锁文件DL.edb.lock或数据文件是指向别处的链接（或不是普通文件），"
                     u"为安全起见没有修改。原密码仍然有效"_s,
                     {Confirm});
    else if (refusedByMachine(changed))
        MessageBoxEx(Notice, u"修改失败："_s + AccountStore::refusalNotice(changed) + u"原密码仍然有效"_s, {Confirm});
    else if (changed.error() == StoreError::NotFound)
        // Changed by another program since the check above; saying nothing would pass for success.
        MessageBoxEx(Notice, u"原始密码错误"_s, {Confirm});
    else
        // The stores are as they were, so the old password still holds.
        MessageBoxEx(Notice, u"修改失败，账号文件无法写入，原密码仍然有效"_s, {Confirm});
}

void SettingsWindow::idleMinutesEdited(int minutes) {
    if (!LockSettings::setIdleMinutes(minutes)) {
        MessageBoxEx(Notice, u"设置没有保存：配置文件无法写入，本次运行仍按新的分钟数锁定"_s, {Confirm});
    }
    emit lockSettingsChanged(m_idleMinutes->value(), m_screenLockBox->isChecked());
}

void SettingsWindow::screenLockToggled(bool on) {
    if (!LockSettings::setOnScreenLock(on)) {
        MessageBoxEx(Notice, u"设置没有保存：配置文件无法写入，本次运行仍按新的选择锁定"_s, {Confirm});
    }
    emit lockSettingsChanged(m_idleMinutes->value(), m_screenLockBox->isChecked());
}

void SettingsWindow::autoTypeKeysEdited() {
    // One combination: the edit box gathers up to four, a global shortcut is one.
    const QKeySequence typed = m_autoTypeKeys->keySequence();
    const QKeySequence keys = typed.isEmpty() ? QKeySequence() : QKeySequence(typed[0]);
    if (keys != typed)
        m_autoTypeKeys->setKeySequence(keys);
    const QString text = keys.toString(QKeySequence::PortableText);
    if (!AutoTypeSettings::setShortcut(text))
        MessageBoxEx(Notice, u"设置没有保存：配置文件无法写入，本次运行仍使用新的快捷键"_s, {Confirm});
    emit autoTypeShortcutChanged(text);
}

void SettingsWindow::clearPasswordBoxes() {
    // setText also drops the boxes' undo history, which holds what was typed.
    for (QLineEdit* box : {m_oldPassword, m_newPassword, m_confirmation})
        box->setText(QString());
}
