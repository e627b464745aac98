#include "TestSupport.h"

#include "accounts/AccountStore.h"
#include "app/WindowSet.h"
#include "entries/EntryTable.h"
#include "entries/TableHistory.h"
#include "kit/BalloonTip.h"
#include "kit/PasswordPrompt.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "notebook/StoreMerge.h"
#include "session/EntryStoreFile.h"
#include "text/Codepage.h"
#include "vault/BackupFolder.h"
#include "vault/RecordStore.h"
#include "vault/RetiredKeys.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Account = "alice";
const QByteArray LoginPassword = "login-pw";
const QString CopyName = u"alicedata.sync-conflict-20270104-111329-JZ2WTEU.edb"_s;

Entry row(const char* category, const char* password) {
    Entry e;
    e[Field::Category] = cp(QString::fromUtf8(category));
    e[Field::Account] = "user";
    e[Field::Password] = password;
    e[Field::RowId] = StoreMerge::newIdentity();
    return e;
}

// Rows by their category and password, in the table's order.
QList<QByteArray> shown(const EntryList& entries) {
    QList<QByteArray> rows;
    for (const Entry& e : entries)
        rows.append(e[Field::Category] + '/' + e[Field::Password]);
    return rows;
}

// A new file at path, as a sync engine puts one there: the old one (which a kept version may share) is left as it
// was.
void putFile(const QString& path, const QByteArray& bytes) {
    QFile::remove(path);
    writeAll(path, bytes);
}

enum class Base { Kept, Gone };
enum class Refused { Garbage, CutShort, OtherAccount, Link };
enum class DiskChange { NoUnsavedChange, Unsaved, HalfWritten, NeverWhole };

} // namespace

Q_DECLARE_METATYPE(Base)
Q_DECLARE_METATYPE(Refused)
Q_DECLARE_METATYPE(DiskChange)

class TestStoreFolder : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_dir = std::make_unique<TestRunDirectory>();
        m_messages = std::make_unique<MessageRecorder>();
        m_windows = std::make_unique<WindowSet>();
        SecretBytes key;
        AccountStore::ensureAccountStore();
        QVERIFY(AccountStore::addAccount(Account, SecretBytes(QByteArrayView(LoginPassword)), &key));
        QVERIFY(EntryStore::createEntryStore(Account, key));
        session().currentAccount = Account;
        session().entryKey = std::move(key);
    }
    void cleanup() {
        m_window.reset();
        m_messages.reset();
        m_windows.reset();
        m_dir.reset();
    }

    // Two computers saved over one store while apart; the engine kept one side as the store and the other as a
    // conflict copy. Opened, the window reads the store and folds the copy in against the state both came from
    // (kept in 备份 by the saves), ends in the save with what came in, and moves the copy into 备份. Without
    // that state every row that differs is a conflict, never a silent pick.
    void copyFoldedIn_data() {
        QTest::addColumn<Base>("base");
        QTest::addColumn<QList<QByteArray>>("merged");
        QTest::addColumn<int>("conflicts");
        QTest::addColumn<QString>("told");
        QTest::newRow("the common state kept")
            << Base::Kept << QList<QByteArray>{"mail/ours-1", "bank/theirs-2", "chat/new-4"} << 0
            << u"新增 1 行，修改 1 行，删除 1 行。"_s;
        // The copy's version taken for both: its row that this side lacks comes in, this side's stays.
        QTest::newRow("no common state")
            << Base::Gone << QList<QByteArray>{"mail/pw-1", "bank/theirs-2", "shop/pw-3", "chat/new-4"} << 2
            << u"新增 1 行，修改 0 行，删除 0 行，两边改得不一样的 2 行已按你的选择处理。"_s;
    }
    void copyFoldedIn() {
        QFETCH(Base, base);
        QFETCH(QList<QByteArray>, merged);
        QFETCH(int, conflicts);
        QFETCH(QString, told);
        const EntryList common{row("mail", "pw-1"), row("bank", "pw-2"), row("shop", "pw-3")};
        EntryList theirs = common; // the copy: a row changed, one deleted, one added
        theirs[1][Field::Password] = "theirs-2";
        theirs.removeLast();
        theirs.append(row("chat", "new-4"));
        EntryList ours = common; // the store: another row changed
        ours[0][Field::Password] = "ours-1";
        const QByteArray copyBytes = wentApart(common, ours, theirs);
        if (base == Base::Gone)
            QVERIFY(QDir(BackupFolder::path()).removeRecursively());

        int conflictsShown = -1;
        openWindow([&](const QList<StoreMerge::Versions>& versions) {
            conflictsShown = int(versions.size());
            // The copy's version each time, as the conflict window's "用文件中的" gives.
            QTimer::singleShot(0, m_window.get(), [this, n = versions.size()] {
                m_window->finishMerge(QList<StoreMerge::Choice>(n, StoreMerge::Choice::Theirs));
            });
        });
        QTRY_VERIFY(!QFile::exists(copyPath()));

        QCOMPARE(conflictsShown, conflicts ? conflicts : -1);
        QCOMPARE(shown(m_window->table()->entries()), merged);
        QCOMPARE(shown(stored()), merged);
        QCOMPARE(readAll(QDir(BackupFolder::path()).filePath(CopyName)), copyBytes);
        QCOMPARE(m_messages->messages.last().title, u"提示 :"_s);
        QCOMPARE(m_messages->messages.last().text, u"保存成功\r\n已并入同步软件留下的冲突副本“"_s + CopyName +
                                                       u"”（Syncthing）："_s + told + u"副本已移到“备份”文件夹中。"_s);
        // No identity twice: the copy's rows and the store's are one row each.
        QSet<QByteArray> ids;
        for (const Entry& e : stored())
            ids.insert(e[Field::RowId]);
        QCOMPARE(ids.size(), merged.size());
        // One undo step back to the store's rows as read.
        m_window->history()->undo();
        QCOMPARE(shown(m_window->table()->entries()), shown(ours));
    }

    // A copy saved before a password change (the other computer had not changed it yet) opens with the key of
    // that time, which the password of that time gives; without it the copy is left where it is and named.
    void copyUnderARetiredKey_data() {
        QTest::addColumn<bool>("answered");
        QTest::newRow("the old password given") << true;
        QTest::newRow("the question cancelled") << false;
    }
    void copyUnderARetiredKey() {
        QFETCH(bool, answered);
        const EntryList common{row("mail", "pw-1"), row("bank", "pw-2")};
        EntryList theirs = common;
        theirs[1][Field::Password] = "theirs-2";
        QVERIFY(EntryStore::saveEntries(Account, session().entryKey, common));
        const QByteArray commonBytes = readAll(storePath());
        QVERIFY(EntryStore::saveEntries(Account, session().entryKey, theirs));
        const QByteArray copyBytes = readAll(storePath());
        putFile(storePath(), commonBytes);
        // The password change here: the store is sealed again under a new key of the next epoch.
        const SecretBytes oldPassword{QByteArrayView(LoginPassword)};
        QVERIFY(RetiredKeys::retire(Account, oldPassword, session().entryKey));
        SecretBytes newKey;
        QVERIFY(AccountStore::updatePassword(Account, oldPassword, SecretBytes(QByteArrayView("new-pw")), &newKey));
        session().entryKey = std::move(newKey);
        putFile(copyPath(), copyBytes);

        QList<PasswordRequest> asked;
        const ScopedOverride<PasswordPresenter> answer(
            &setPasswordPresenter, [&](const PasswordRequest& request) -> std::optional<SecretBytes> {
                asked.append(request);
                if (!answered)
                    return std::nullopt;
                return SecretBytes(QByteArrayView(LoginPassword));
            });
        openWindow();
        if (answered) {
            QTRY_VERIFY(!QFile::exists(copyPath()));
            QCOMPARE(shown(stored()), (QList<QByteArray>{"mail/pw-1", "bank/theirs-2"}));
            QCOMPARE(readAll(QDir(BackupFolder::path()).filePath(CopyName)), copyBytes);
        } else {
            QTRY_VERIFY(!m_messages->messages.isEmpty());
            QVERIFY2(m_messages->messages.last().text.contains(CopyName), qPrintable(m_messages->messages.last().text));
            QCOMPARE(readAll(copyPath()), copyBytes);
            QCOMPARE(shown(stored()), shown(common));
        }
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].text.contains(CopyName) && asked[0].text.contains(u"当时的登录密码"_s),
                 qPrintable(asked[0].text));
    }

    // A copy that is damaged, another account's or a link is named once and left as it is; the store and the
    // table keep their rows.
    void copyRefused_data() {
        QTest::addColumn<Refused>("refused");
        QTest::addColumn<QString>("reason");
        QTest::newRow("garbage") << Refused::Garbage << u"文件已损坏"_s;
        QTest::newRow("cut short") << Refused::CutShort << u"文件已损坏"_s;
        QTest::newRow("another account's store") << Refused::OtherAccount << u"不是用本账号的密钥保存的"_s;
        QTest::newRow("a link") << Refused::Link << u"指向别处的链接"_s;
    }
    void copyRefused() {
        QFETCH(Refused, refused);
        QFETCH(QString, reason);
        const EntryList rows{row("mail", "pw-1")};
        QVERIFY(EntryStore::saveEntries(Account, session().entryKey, rows));
        const QByteArray storeBytes = readAll(storePath());
        QTemporaryDir elsewhere;
        switch (refused) {
        case Refused::Garbage:
            putFile(copyPath(), QByteArray("not a store at all").repeated(40));
            break;
        case Refused::CutShort:
            putFile(copyPath(), storeBytes.left(storeBytes.size() - 20));
            break;
        case Refused::OtherAccount: {
            SecretBytes bobKey;
            QVERIFY(AccountStore::addAccount("bob", SecretBytes(QByteArrayView("bob-pw")), &bobKey));
            QVERIFY(EntryStore::saveEntries("bob", bobKey, {row("bob", "bob-pw-1")}));
            QVERIFY(QFile::rename(EntryStoreFile::path("bob"), copyPath()));
            break;
        }
        case Refused::Link:
            writeAll(elsewhere.filePath(u"target.edb"_s), storeBytes);
            QVERIFY(QFile::link(elsewhere.filePath(u"target.edb"_s), copyPath()));
            break;
        }
        const QMap<QString, QByteArray> before = folderSnapshot(m_dir->path());
        openWindow();
        QTRY_VERIFY(!m_messages->messages.isEmpty());
        const QString text = m_messages->messages.last().text;
        QVERIFY2(text.contains(CopyName) && text.contains(reason) && text.contains(u"仍留在原处"_s), qPrintable(text));
        QCOMPARE(folderSnapshot(m_dir->path()), before);
        QCOMPARE(shown(m_window->table()->entries()), shown(rows));
        // Named once: another look at the folder says nothing more.
        const qsizetype told = m_messages->messages.size();
        m_window->checkStoreFolder();
        QCOMPARE(m_messages->messages.size(), told);
    }

    // The store replaced on disk while the window shows it: read in at once with a note when nothing is unsaved;
    // told once and left for the save's merge when something is; a file that fails its seal (half-written) is
    // read again a few times before anything is said. The watch on the folder notices without being asked.
    void storeReplacedOnDisk_data() {
        QTest::addColumn<DiskChange>("change");
        QTest::newRow("no unsaved change") << DiskChange::NoUnsavedChange;
        QTest::newRow("unsaved change") << DiskChange::Unsaved;
        QTest::newRow("half-written, then whole") << DiskChange::HalfWritten;
        QTest::newRow("never whole") << DiskChange::NeverWhole;
    }
    void storeReplacedOnDisk() {
        QFETCH(DiskChange, change);
        const EntryList before{row("mail", "pw-1"), row("bank", "pw-2")};
        EntryList after = before;
        after[1][Field::Password] = "changed-elsewhere";
        after.append(row("chat", "pw-3"));
        QVERIFY(EntryStore::saveEntries(Account, session().entryKey, after));
        const QByteArray afterBytes = readAll(storePath());
        QVERIFY(EntryStore::saveEntries(Account, session().entryKey, before));
        openWindow();
        m_window->setReadInRetryMs(50);
        m_window->findChild<QPushButton*>(u"按钮EX1读取"_s)->click();
        QCOMPARE(shown(m_window->table()->entries()), shown(before));
        if (change == DiskChange::Unsaved)
            m_window->table()->setCellText(1, 4, "typed-here");
        const EntryList table = m_window->table()->entries();
        m_messages->messages.clear();

        if (change == DiskChange::HalfWritten || change == DiskChange::NeverWhole)
            putFile(storePath(), afterBytes.left(afterBytes.size() / 2));
        else
            putFile(storePath(), afterBytes);
        if (change == DiskChange::HalfWritten) {
            QTest::qWait(120); // a try or two fail first
            QVERIFY(m_messages->messages.isEmpty());
            putFile(storePath(), afterBytes);
        }

        switch (change) {
        case DiskChange::NoUnsavedChange:
        case DiskChange::HalfWritten:
            QTRY_COMPARE_WITH_TIMEOUT(shown(m_window->table()->entries()), shown(after), 10000);
            QVERIFY(m_messages->messages.isEmpty());
            QVERIFY(m_window->balloonTip()->shownNote());
            QCOMPARE(m_window->balloonTip()->shownNote()->text(), u"数据文件已在别处更新，已重新读取"_s);
            QVERIFY(!m_window->hasUnsavedChanges());
            // One undo step back to the rows before.
            m_window->history()->undo();
            QCOMPARE(shown(m_window->table()->entries()), shown(before));
            break;
        case DiskChange::Unsaved:
            // A note, not a box: the typing goes on, and the save's question tells the rest.
            QTRY_VERIFY_WITH_TIMEOUT(m_window->balloonTip()->shownNote(), 10000);
            QCOMPARE(m_window->balloonTip()->shownNote()->text(),
                     u"数据文件已在别处改动，表格中有未保存的修改，保存时请选择“合并”"_s);
            m_window->balloonTip()->shownNote()->hide();
            m_window->checkStoreFolder();
            QVERIFY(!m_window->balloonTip()->shownNote());
            QVERIFY(m_messages->messages.isEmpty());
            QCOMPARE(m_window->table()->entries(), table);
            break;
        case DiskChange::NeverWhole:
            QTRY_COMPARE_WITH_TIMEOUT(m_messages->messages.size(), 1, 10000);
            QVERIFY2(m_messages->messages[0].text.contains(u"读取不了"_s), qPrintable(m_messages->messages[0].text));
            QCOMPARE(m_window->table()->entries(), table);
            break;
        }
    }

private:
    Session& session() { return m_windows->session(); }
    QString storePath() const { return EntryStoreFile::path(Account); }
    QString copyPath() const { return m_dir->filePath(CopyName); }
    EntryList stored() {
        EntryList entries;
        [&] { QVERIFY(EntryStore::loadEntries(Account, session().entryKey, entries)); }();
        return entries;
    }

    // Both computers saved over the common store: theirs went to the copy, ours stayed the store. The copy's
    // bytes.
    QByteArray wentApart(const EntryList& common, const EntryList& ours, const EntryList& theirs) {
        [&] {
            QCOMPARE(EntryStore::saveEntries(Account, session().entryKey, common), StoreError::None);
            const QByteArray commonBytes = readAll(storePath());
            QVERIFY(EntryStore::saveEntries(Account, session().entryKey, theirs));
            const QByteArray copyBytes = readAll(storePath());
            putFile(storePath(), commonBytes);
            QVERIFY(EntryStore::saveEntries(Account, session().entryKey, ours));
            putFile(copyPath(), copyBytes);
        }();
        return readAll(copyPath());
    }

    void openWindow(std::function<void(const QList<StoreMerge::Versions>&)> onConflicts = {}) {
        m_window = std::make_unique<MainWindow>(session(), m_windows->usageFigures());
        if (onConflicts)
            connect(m_window.get(), &MainWindow::mergeConflictsFound, this, onConflicts);
        m_window->show();
    }

    std::unique_ptr<TestRunDirectory> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<WindowSet> m_windows;
    std::unique_ptr<MainWindow> m_window;
};

QTEST_MAIN(TestStoreFolder)
#include "TestStoreFolder.moc"
