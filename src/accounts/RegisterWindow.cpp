/*
 * Registers a new account from three edit boxes. registerAccount checks the input rules first,
 * then whether the name or its entry store file is taken, and only then calls addAccount, which
 * derives a key from the password and writes the record. The random entry key that addAccount
 * hands back goes straight into the create function received in EntryStores, so the new store is
 * sealed under the key its record holds. Each refusal shows one message and returns with the
 * window still open.
 */
#include "accounts/RegisterWindow.h"

#include "accounts/AccountStore.h"
#include "accounts/PasswordRules.h"
#include "accounts/PasswordStrengthNote.h"
#include "kit/DesignedControl.h"
#include "kit/MessageBoxEx.h"
#include "kit/WindowEffect.h"
#include "text/Codepage.h"
#include "vault/RunDirectory.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

void tell(const QString& text) {
    MessageBoxEx(u"提示 :"_s, text, {u"确认"_s});
}

// Why the account was not registered; nothing was stored.
QString failureText(const StoreStatus& added) {
    // Memory and thread failures get their own texts because checking the folder would not help
    // there. An error without a case of its own falls to the default, which points at the data
    // folder.
    switch (added.error()) {
    case StoreError::NotAFile:
        return u"注册失败：账户文件DL.edb或它的锁文件DL.edb."
               u"lock是指向别处的链接（或不是普通文件），为安全起见没有写入。"
               u"请检查%1。"_s.arg(RunDirectory::dataFolderName());
    case StoreError::WrongPasswordOrDamaged:
        return u"注册失败："_s + AccountStore::unreadableNotice(added.error());
    case StoreError::NoMemory:
        return u"注册失败：系统没有给出加密新密码所需的内存（%1）。请关闭其他程序，或放宽内存限制后再试。"
               u"账号没有注册。"_s.arg(added.detail());
    case StoreError::NoThread:
        return u"注册失败：系统不允许启动加密新密码所需的线程。请关闭其他程序，或放宽进程数限制后再试。"
               u"账号没有注册。"_s;
    default:
        return u"注册失败：无法写入账户文件DL.edb，请检查%1是否可写"_s.arg(RunDirectory::dataFolderName());
    }
}

} // namespace

RegisterWindow::RegisterWindow(EntryStores entryStores)
    : SkinnedWindow(u"注册"_s, QSize(357, 166)), m_entryStores(std::move(entryStores)) {
    setAttribute(Qt::WA_DeleteOnClose);
    m_name = placed(new QLineEdit(this), u"编辑框EX1_新账户"_s, QRect(89, 51, 144, 30));
    m_password = placed(new QLineEdit(this), u"编辑框EX_密码"_s, QRect(89, 81, 144, 30));
    m_confirmation = placed(new QLineEdit(this), u"编辑框EX3_确认密码"_s, QRect(89, 112, 144, 30));
    // The name is fetched through a function because it may be typed or changed after the
    // password. The note only advises: registerAccount does not consult it.
    new PasswordStrengthNote(m_password, [this] { return Codepage::fromUnicode(m_name->text()); });
    m_confirmButton = new QPushButton(u"确认注册"_s, this);
    m_confirmButton->setObjectName(u"按钮EX1_确认注册"_s);
    m_confirmButton->setGeometry(256, 110, 72, 32);
    labelled(m_name, placed(new QLabel(u"新账户："_s, this), u"标签EX1"_s, QRect(39, 50, 56, 32)));
    labelled(m_password, placed(new QLabel(u"密码："_s, this), u"标签EX2"_s, QRect(44, 80, 56, 32)));
    labelled(m_confirmation, placed(new QLabel(u"确认密码："_s, this), u"标签EX3"_s, QRect(25, 112, 72, 32)));
    placed(new QLabel(u"提示：密码最少6位数，区分大小写"_s, this), u"标签EX4"_s, QRect(248, 56, 80, 48))
        ->setWordWrap(true);

    connect(m_confirmButton, &QPushButton::clicked, this, &RegisterWindow::registerAccount);
    // Enter in a half-filled form is harmless, as registerAccount answers with the first rule that
    // fails.
    for (QLineEdit* box : {m_name, m_password, m_confirmation})
        connect(box, &QLineEdit::returnPressed, this, &RegisterWindow::registerAccount);

    playWindowEffect(this, 5);
    m_password->setEchoMode(QLineEdit::Password);
    m_confirmation->setEchoMode(QLineEdit::Password);
}

void RegisterWindow::registerAccount() {
    const QByteArray name = Codepage::fromUnicode(m_name->text());
    QByteArray password = Codepage::fromUnicode(m_password->text());
    QByteArray confirmation = Codepage::fromUnicode(m_confirmation->text());
    // Covers every return below, early or late. Declared after both arrays, it runs before they
    // are destroyed.
    const auto wipeTyped = qScopeGuard([&] {
        wipe(password);
        wipe(confirmation);
    });

    // With name "abc" and "12345" typed twice, the five bytes fall short of minPasswordBytes (6),
    // so PasswordTooShort is shown and the store is not touched.
    const PasswordRules::Verdict verdict = PasswordRules::checkRegistration(name, password, confirmation);
    if (verdict != PasswordRules::Verdict::Accepted) {
        tell(PasswordRules::message(verdict));
        return;
    }
    // Gives a taken name its own message before the costly derivation. addAccount refuses taken
    // names itself, so this is not the only guard.
    if (AccountStore::accountExists(name)) {
        tell(u"该账号已经被注册"_s);
        return;
    }
    // Another account's store (on a file system that ignores case) or a file left behind would stand in for
    // the new account's own store, and its saves would be lost.
    if (AccountStore::entryStoreNameTaken(m_entryStores.path(name))) {
        tell(u"文件夹中已有这个账号名的数据文件，请换一个账号名"_s);
        return;
    }
    // Filled by addAccount and needed once more, for create below. Later logins get the key from
    // the account's record.
    SecretBytes entryKey;
    if (const StoreStatus added = AccountStore::addAccount(name, SecretBytes(QByteArrayView(password)), &entryKey);
        !added) {
        tell(failureText(added));
        return;
    }
    tell(u"注册成功"_s);
    // The account already exists at this point, so listeners get the name even if creating the
    // entry store then fails. That failure does not take the registration back; it only adds a
    // second message.
    emit registered(name);
    if (!m_entryStores.create(name, entryKey))
        tell(u"账号已注册，但无法创建它的数据文件，请检查%1是否可写"_s.arg(RunDirectory::dataFolderName()));
}

void RegisterWindow::closeEvent(QCloseEvent* event) {
    // Plays the effect for the first close event only; later ones are just accepted.
    if (!m_closing) {
        m_closing = true;
        playWindowEffect(this, 5); // the window set brings LoginWindow back once this one is gone
    }
    event->accept();
}
