/*
 * Shows the kept versions of the session's account and loads the one chosen, handing its entries
 * out through versionRead instead of touching the table itself. refresh() fills m_versions and the
 * tree together, so a position in the tree is also an index into m_versions, and readVersion()
 * depends on that. Reading tries the session's current key first; if that does not open the
 * version, it asks for the earlier login password and tries the retired keys which that password
 * opens.
 */
#include "notebook/VersionsWindow.h"

#include "kit/DesignedControl.h"
#include "kit/MessageBoxEx.h"
#include "kit/PasswordPrompt.h"
#include "session/Session.h"
#include "vault/RetiredKeys.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

const QString Notice = u"提示 :"_s;
const QString Confirm = u"确认"_s;
const QString OlderPassword = u"需要当时的密码"_s;
const QString LinkedAway =
    u"备份文件夹或这个版本是指向别处的链接（或不是普通文件），为安全起见不读取它，没有读入任何内容。"_s;

} // namespace

VersionsWindow::VersionsWindow(const Session& session)
    : SkinnedWindow(u"历史版本"_s, QSize(380, 278)), m_session(session) {
    setObjectName(u"VersionsWindow"_s);
    // The parts are stacked from top: the hint ends at top + 48, the list runs from top + 52 to
    // top + 196, and the button starts at top + 204. Its right edge, 248 + 120 = 368, lines up
    // with the list's, 12 + 356.
    constexpr int top = TitleBarHeight + 6;
    QLabel* hint =
        placed(new QLabel(u"每次保存前，原来的数据文件都会留作一个版本（每个账号保留最近 20 个）。选中一个版本，"
                          u"点击“读取此版本”，它的内容会读入表格现有行的下面，检查后再保存。"_s,
                          this),
               u"标签EX版本说明"_s, QRect(12, top, 356, 48));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_list = placed(new QTreeWidget(this), u"列表框EX版本"_s, QRect(12, top + 52, 356, 144));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({u"保存时间"_s, u"行数"_s});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // A tree's header stretches its last section by default, which would override the
    // fit-to-contents width of the row count column.
    m_list->header()->setStretchLastSection(false);
    m_read = placed(new QPushButton(u"读取此版本"_s, this), u"按钮EX读取此版本"_s, QRect(248, top + 204, 120, 32));
    connect(m_read, &QPushButton::clicked, this, [this] {
        const QModelIndex chosen = m_list->currentIndex();
        if (chosen.isValid())
            readVersion(chosen.row());
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { readVersion(m_list->indexOfTopLevelItem(item)); });
    refresh();
}

void VersionsWindow::refresh() {
    m_list->clear();
    // A folder planted in its place lists nothing; saying so tells it from a folder without versions.
    if (!BackupFolder::check())
        MessageBoxEx(Notice, u"备份文件夹是指向别处的链接（或不是文件夹），为安全起见不列出其中的版本。"_s, {Confirm});
    m_versions = StoreVersions::versionsOf(m_session.currentAccount);
    // One item is added for each version, in the same order and without sorting; this keeps tree
    // positions equal to m_versions indexes.
    for (const StoreVersions::Version& version : std::as_const(m_versions)) {
        EntryList entries;
        // The number of rows is known only after opening the version, so each one is loaded here
        // with the current key, just to be counted.
        const bool opened =
            StoreVersions::loadVersion(version, m_session.currentAccount, m_session.entryKey, entries).ok();
        const QString rows = opened ? QString::number(entries.size()) : OlderPassword;
        entries.clear(); // the entries wipe their texts
        auto* item =
            new QTreeWidgetItem(m_list, {version.madeAt.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s), rows});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (!m_versions.isEmpty())
        m_list->setCurrentItem(m_list->topLevelItem(0));
    // With no versions there is nothing to choose. readVersion() still checks its index, because
    // it can also be called from outside.
    m_read->setEnabled(!m_versions.isEmpty());
}

void VersionsWindow::readVersion(int index) {
    if (index < 0 || index >= m_versions.size())
        return;
    // A copy, so that it does not depend on m_versions, which refresh() replaces.
    const StoreVersions::Version version = m_versions[index];
    const QByteArray& account = m_session.currentAccount;
    EntryList entries;
    StoreError error = StoreVersions::loadVersion(version, account, m_session.entryKey, entries).error();
    if (error == StoreError::WrongPasswordOrDamaged) {
        const std::optional<SecretBytes> password = askPassword(
            u"提示"_s, u"这个版本是修改登录密码以前保存的，要用当时的登录密码打开。请输入当时的登录密码："_s);
        if (!password)
            return;
        StoreStatus unread;
        // The keys are tried in turn until one opens the version. If none does, or the password
        // opens no key at all, error still holds a failure and the code below decides which
        // message fits.
        for (const SecretBytes& key : RetiredKeys::keysOpenedBy(account, *password, &unread)) {
            error = StoreVersions::loadVersion(version, account, key, entries).error();
            if (error == StoreError::None)
                break;
        }
        // A kept key that could not be tried is no sign of a wrong password.
        if (error != StoreError::None && !unread) {
            MessageBoxEx(
                Notice,
                unread.error() == StoreError::NotAFile
                    ? u"无法打开这个版本：备份文件夹中保存当时密钥的文件是指向别处的链接（或不是普通文件），"
                      u"为安全起见不读取它，没有读入任何内容。"_s
                    : u"无法打开这个版本：保存当时密钥的文件无法读取（读取出错，或内存不足），没有读入任何内容。"_s,
                {Confirm});
            return;
        }
    }
    // Every case but None returns, so versionRead is emitted only after a load that succeeded,
    // whether with the current key or a retired one.
    switch (error) {
    case StoreError::None:
        break;
    case StoreError::Missing:
        MessageBoxEx(Notice, u"这个版本已经不在备份文件夹里了，没有读入任何内容。"_s, {Confirm});
        // Listing again drops the vanished version, so that it cannot be chosen a second time.
        refresh();
        return;
    case StoreError::WrongPasswordOrDamaged:
        MessageBoxEx(Notice, u"密码不对，或者这个版本已损坏，没有读入任何内容。"_s, {Confirm});
        return;
    case StoreError::NotAFile:
        MessageBoxEx(Notice, LinkedAway, {Confirm});
        return;
    default:
        MessageBoxEx(Notice, u"无法读取这个版本（读取出错），没有读入任何内容。"_s, {Confirm});
        return;
    }
    // Read as the read button reads: no message, the rows show in the table.
    emit versionRead(entries);
}
