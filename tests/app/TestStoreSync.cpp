#include "TestSupport.h"

#include "accounts/AccountStore.h"
#include "accounts/LockWindow.h"
#include "app/Locker.h"
#include "app/WindowSet.h"
#include "entries/EntryTable.h"
#include "entries/TableHistory.h"
#include "notebook/ConflictWindow.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "vault/RunDirectory.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Account = "alice";

// One computer: its own run folder with the program running in it, logged in to the account that a sync
// folder shares with the other computer. Whatever it does runs with its folder as the run folder.
struct Machine {
    QTemporaryDir dir;
    WindowSet windows;

    void at(const std::function<void()>& action) {
        const ScopedOverride<QString> here(&RunDirectory::set, dir.path());
        action();
    }
    QString storePath() const { return dir.filePath(QString::fromLatin1(Account) + u"data.edb"_s); }
    MainWindow* main() { return windows.mainWindow(); }
    EntryTable& table() { return *main()->table(); }
    void click(const QString& button) {
        at([&] { main()->findChild<QPushButton*>(button)->click(); });
    }
    void save() { click(u"按钮EX1保存"_s); }
    void read() { click(u"按钮EX1读取"_s); }
    int rowOf(const QByteArray& category) {
        for (int row = 1; row <= table().rowCount(); ++row)
            if (table().cellText(row, 2) == category)
                return row;
        return 0;
    }
    void edit(const QByteArray& category, int column, const QByteArray& text) {
        const int row = rowOf(category);
        QVERIFY2(row > 0, category.constData());
        table().setCellText(row, column, text);
    }
    void add(const QByteArray& category, const QByteArray& account) {
        table().appendRow();
        table().setCellText(table().rowCount(), 2, category);
        table().setCellText(table().rowCount(), 3, account);
    }
    void remove(const QByteArray& category) {
        table().setRowSelected(rowOf(category), true, true);
        table().deleteSelectedRows();
    }
    EntryList stored() {
        EntryList entries;
        at([&] { QCOMPARE(EntryStore::loadEntries(Account, windows.session().entryKey, entries), StoreError::None); });
        return entries;
    }
};

// The sync folder brings one computer's store to the other.
void sync(const Machine& from, const Machine& to) {
    QFile::remove(to.storePath());
    QVERIFY(QFile::copy(from.storePath(), to.storePath()));
}

// Rows as a set: the cells and identity of each, whatever their order.
QList<QByteArray> rowSet(const EntryList& entries) {
    QList<QByteArray> rows;
    for (const Entry& entry : entries) {
        QByteArray row;
        for (const QByteArray& cell : entry)
            row += cell.toHex() + '|';
        rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<QByteArray> categories(const EntryList& entries) {
    QList<QByteArray> names;
    for (const Entry& entry : entries)
        names.append(entry[Field::Category] + '/' + entry[Field::Account] + '/' + entry[Field::Password]);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class TestStoreSync : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void editedOnBothSides();
    void conflictsDecidedInTheWindow();

private:
    std::unique_ptr<Machine> m_a;
    std::unique_ptr<Machine> m_b;
    std::unique_ptr<MessageRecorder> m_messages;
    CheapKdfCost m_cost;
    NoWindowEffects m_quick;
};

// Two computers with one account: registered on the first, the sync folder then copies its files to the second.
// Both are logged in, with their passwords shown, and the first has saved four rows that the second has read.
void TestStoreSync::init() {
    m_messages = std::make_unique<MessageRecorder>();
    m_a = std::make_unique<Machine>();
    m_b = std::make_unique<Machine>();
    SecretBytes key;
    m_a->at([&] {
        AccountStore::ensureAccountStore();
        QVERIFY(AccountStore::addAccount(Account, SecretBytes(QByteArrayView("login-pw")), &key));
        QVERIFY(EntryStore::createEntryStore(Account, key));
    });
    QVERIFY(QFile::copy(m_a->dir.filePath(u"DL.edb"_s), m_b->dir.filePath(u"DL.edb"_s)));
    sync(*m_a, *m_b);
    for (Machine* machine : {m_a.get(), m_b.get()}) {
        machine->windows.session().currentAccount = Account;
        machine->windows.session().entryKey = key;
        machine->at([&] { QVERIFY(machine->windows.loadMainWindow()); });
        machine->main()->findChild<QCheckBox*>(u"选择框EX1显示密码"_s)->setChecked(false);
    }
    for (const char* name : {"mail", "bank", "game", "shop"})
        m_a->add(name, QByteArray(name) + "-user");
    m_a->save();
    sync(*m_a, *m_b);
    m_b->read();
    QCOMPARE(m_b->table().entries(), m_a->table().entries());
    m_messages->messages.clear();
}

void TestStoreSync::cleanup() {
    m_a.reset();
    m_b.reset();
    m_messages.reset();
}

// Each side edits, adds and deletes other rows and saves in turn, the sync folder carrying the store between
// them: each save merges (its default answer) and says "保存成功"; both end with the same rows, read back from
// both stores, nothing lost and nothing doubled, and a sort on one side moves nothing the other changed.
void TestStoreSync::editedOnBothSides() {
    m_a->edit("mail", 4, "mail-pw-new");
    m_a->remove("shop");
    m_a->add("news", "reader");
    m_a->save();

    m_b->edit("bank", 3, "bank-user-2");
    m_b->edit("mail", 4, "mail-pw-new"); // the same change as the first computer's
    m_b->add("chat", "talker");
    m_b->at([&] { m_b->table().reorderRows({4, 3, 2, 1, 0}); }); // a sort
    sync(*m_a, *m_b);
    const EntryList beforeMerge = m_b->table().entries();
    m_messages->messages.clear();
    m_b->save();
    QCOMPARE(m_messages->messages.size(), 3);
    QCOMPARE(m_messages->messages[1].buttons.first(), u"合并"_s);
    // What came from the file is told with the save's success.
    QCOMPARE(m_messages->messages.last().text,
             u"保存成功\r\n合并了数据文件中的改动：新增 1 行，修改 0 行，删除 1 行。"_s);
    QVERIFY(!m_b->windows.conflictWindow());
    // The merge is one step back to the rows of before and forward again, identities included; the store
    // keeps the merged rows.
    const EntryList merged = m_b->table().entries();
    const QByteArray mergedFile = readAll(m_b->storePath());
    m_b->main()->history()->undo();
    QCOMPARE(m_b->table().entries(), beforeMerge);
    m_b->main()->history()->redo();
    QCOMPARE(m_b->table().entries(), merged);
    QCOMPARE(readAll(m_b->storePath()), mergedFile);

    sync(*m_b, *m_a);
    m_a->save();
    QVERIFY(m_messages->messages.last().text.startsWith(u"保存成功\r\n合并了数据文件中的改动："_s));

    const QList<QByteArray> expected{"bank/bank-user-2/", "chat/talker/", "game/game-user/",
                                     "mail/mail-user/mail-pw-new", "news/reader/"};
    QCOMPARE(categories(m_a->stored()), expected);
    QCOMPARE(rowSet(m_a->stored()), rowSet(m_b->stored()));
    QCOMPARE(rowSet(m_a->table().entries()), rowSet(m_a->stored()));
    QCOMPARE(rowSet(m_b->table().entries()), rowSet(m_b->stored()));
    // The second computer's order stays its own (the sort), the first's additions after.
    QCOMPARE(m_b->table().cellText(1, 2), QByteArray("chat"));
    QCOMPARE(m_b->table().cellText(m_b->table().rowCount(), 2), QByteArray("news"));
    QVERIFY(!m_a->main()->hasUnsavedChanges());
    QVERIFY(!m_b->main()->hasUnsavedChanges());
}

// Rows changed differently on both sides, and one deleted on one side and changed on the other: the
// conflict window shows them; cancel, or a lock, leaves table and file as they were; decided, the merge is saved, and
// the other side takes the decision with its next save.
void TestStoreSync::conflictsDecidedInTheWindow() {
    m_a->edit("mail", 4, "pw-from-a");
    m_a->remove("bank");
    m_a->save();
    m_b->edit("mail", 4, "pw-from-b");
    m_b->edit("bank", 4, "bank-pw-b");
    sync(*m_a, *m_b);
    const QByteArray fileBefore = readAll(m_b->storePath());
    const EntryList tableBefore = m_b->table().entries();

    m_b->save();
    QPointer<ConflictWindow> conflicts = m_b->windows.conflictWindow();
    QVERIFY(conflicts && conflicts->isVisible());
    QCOMPARE(conflicts->choices().size(), 2);
    conflicts->findChild<QPushButton*>(u"按钮EX取消合并"_s)->click();
    QTRY_VERIFY(!conflicts);
    QCOMPARE(readAll(m_b->storePath()), fileBefore);
    QCOMPARE(m_b->table().entries(), tableBefore);
    QVERIFY(!m_b->main()->mergePending());

    // A lock closes the window and gives the merge up; the rows come back with the unlock.
    m_b->save();
    conflicts = m_b->windows.conflictWindow();
    QVERIFY(conflicts);
    m_b->at([&] { m_b->windows.locker()->lock(); });
    QTRY_VERIFY(!conflicts);
    QVERIFY(!m_b->main()->mergePending());
    m_b->at([&] {
        LockWindow* locked = m_b->windows.locker()->lockWindow();
        QVERIFY(locked);
        locked->findChild<QLineEdit*>(u"编辑框EX_密码"_s)->setText(u"login-pw"_s);
        locked->findChild<QPushButton*>(u"按钮EX1_解锁"_s)->click();
    });
    QTRY_VERIFY(!m_b->windows.locker()->isLocked());
    QCOMPARE(m_b->table().entries(), tableBefore);
    QCOMPARE(readAll(m_b->storePath()), fileBefore);

    m_messages->messages.clear();
    m_b->save();
    conflicts = m_b->windows.conflictWindow();
    QVERIFY(conflicts);
    QVERIFY(m_messages->messages.size() == 2); // asked to save, asked about the changed file: nothing saved yet
    QCOMPARE(readAll(m_b->storePath()), fileBefore);
    // The mail row is kept in both versions; the bank row as the file has it: deleted.
    m_b->at([&] {
        conflicts->findChild<QPushButton*>(u"按钮EX两行都保留"_s)->click();
        conflicts->findChild<QPushButton*>(u"按钮EX用文件中的"_s)->click();
        conflicts->findChild<QPushButton*>(u"按钮EX完成合并"_s)->click();
    });
    QCOMPARE(
        m_messages->messages.last().text,
        u"保存成功\r\n合并了数据文件中的改动：新增 0 行，修改 0 行，删除 0 行，两边改得不一样的 2 行已按你的选择处理。"_s);
    QTRY_VERIFY(!conflicts);

    sync(*m_b, *m_a);
    m_a->save();
    QVERIFY(!m_a->windows.conflictWindow());
    QVERIFY(m_messages->messages.last().text.startsWith(u"保存成功\r\n合并了数据文件中的改动："_s));
    const QList<QByteArray> expected{"game/game-user/", "mail/mail-user/pw-from-a", "mail/mail-user/pw-from-b",
                                     "shop/shop-user/"};
    QCOMPARE(categories(m_b->stored()), expected);
    QCOMPARE(rowSet(m_a->stored()), rowSet(m_b->stored()));
    // The two mail rows are two rows from now on, each with an identity of its own.
    const EntryList rows = m_a->stored();
    QList<QByteArray> ids;
    for (const Entry& entry : rows)
        ids.append(entry[Field::RowId]);
    std::sort(ids.begin(), ids.end());
    QCOMPARE(std::unique(ids.begin(), ids.end()), ids.end());
}

QTEST_MAIN(TestStoreSync)
#include "TestStoreSync.moc"
