/*
 * Drives the list of earlier store versions and the password change through real windows, pressing
 * buttons by object name and then checking messages, tables and files. A Fixture supplies a
 * logged-in account, and a save that replaces an earlier one leaves that one behind as a version.
 * The tests read versions back, with and without an earlier password, and put links or a plain
 * file where a store or folder belongs. Messages are recorded and password questions answered from
 * the fixture, so the tests can check both what was asked and what was reported.
 */
#include "TestSupport.h"

#include "accounts/AccountStore.h"
#include "app/WindowSet.h"
#include "desktop/SettingsWindow.h"
#include "entries/EntryTable.h"
#include "kit/PasswordPrompt.h"
#include "notebook/EntryStore.h"
#include "notebook/MainWindow.h"
#include "notebook/StoreVersions.h"
#include "notebook/VersionsWindow.h"
#include "session/EntryStoreFile.h"
#include "session/Session.h"
#include "text/Codepage.h"
#include "vault/BackupFolder.h"
#include "vault/RetiredKeys.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The store's file name begins with the account: plantedLinkNamed_data spells out alicedata.edb,
// so the two must change together.
const QByteArray Account = "alice";
const QByteArray Password = "first-pw1";

EntryList tableOf(int i) {
    // The number of rows tells which save a version came from: tableOf(0) has 1 row, tableOf(1)
    // has 2. Rows are named from row0 on.
    EntryList entries;
    for (int r = 0; r <= i; ++r)
        entries.append(entryFrom({cp(u"第") + QByteArray::number(i), "row" + QByteArray::number(r), "pw"}));
    return entries;
}

// A logged-in account, the run state, recorded messages and answers to the password question.
struct Fixture {
    // The members are ready before this body runs, so the run directory is in place when the
    // account is created. The session gets its account and key directly, without a login window.
    Fixture() {
        AccountStore::ensureAccountStore();
        SecretBytes key;
        // qFatal, because a failed QVERIFY would merely return from the constructor and let the
        // test go on without an account. The same holds for save.
        if (!AccountStore::addAccount(Account, SecretBytes(Password), &key))
            qFatal("no account");
        windows.session().currentAccount = Account;
        windows.session().entryKey = key;
    }
    Session& session() { return windows.session(); }
    void save(int i) {
        if (EntryStore::saveEntries(Account, session().entryKey, tableOf(i)) != StoreError::None)
            qFatal("save failed");
    }

    // The order of the members matters, as they are destroyed from the last to the first: the
    // prompt override ends before asked and answer, which its lambda uses, and the windows go
    // before the run directory.
    TestRunDirectory run;
    MessageRecorder messages;
    WindowSet windows;
    QList<PasswordRequest> asked;
    // No value stands for a cancelled question and is the starting state.
    std::optional<QByteArray> answer;
    ScopedOverride<PasswordPresenter> prompt{&setPasswordPresenter,
                                             [this](const PasswordRequest& request) -> std::optional<SecretBytes> {
                                                 asked.append(request);
                                                 if (!answer)
                                                     return std::nullopt;
                                                 return SecretBytes(QByteArrayView(*answer));
                                             }};
};

void changePassword(SettingsWindow& window, const QString& newPassword) {
    // The old password typed is the one the fixture began with, so a second successful change in
    // the same test could not go through here.
    child<QLineEdit>(window, u"编辑框EX1原始密码"_s)->setText(QString::fromLatin1(Password));
    child<QLineEdit>(window, u"编辑框EX1新密码"_s)->setText(newPassword);
    child<QLineEdit>(window, u"编辑框EX1新密码确认"_s)->setText(newPassword);
    child<QPushButton>(window, u"按钮EX1"_s)->click();
}

QStringList column(const QTreeWidget& list, int c) {
    // Texts are taken from top to bottom, so comparing with a list checks order and number
    // together.
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        texts.append(list.topLevelItem(i)->text(c));
    return texts;
}

} // namespace

class TestVersionsWindow : public QObject {
    Q_OBJECT
private slots:
    // Newest first, with the local date and time and the rows of each; reading one hands over its entries.
    void listsAndReadsVersions() {
        // Three saves leave two versions, with 2 rows and 1 row. The current store with its 3 rows
        // is not listed.
        Fixture f;
        for (int i = 0; i < 3; ++i)
            f.save(i);
        VersionsWindow window(f.session());
        QCOMPARE(window.size(), QSize(380, 278));
        auto* list = child<QTreeWidget>(window, u"列表框EX版本"_s);
        QCOMPARE(column(*list, 1), (QStringList{u"2"_s, u"1"_s}));
        const QList<StoreVersions::Version> versions = StoreVersions::versionsOf(Account);
        QCOMPARE(column(*list, 0).first(), versions.first().madeAt.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
        // The newest version is selected from the start, so the test has to pick the second item
        // before it presses the button.
        QCOMPARE(list->currentIndex().row(), 0);

        QList<EntryList> read;
        connect(&window, &VersionsWindow::versionRead, this, [&read](const EntryList& e) { read.append(e); });
        list->setCurrentItem(list->topLevelItem(1));
        child<QPushButton>(window, u"按钮EX读取此版本"_s)->click();
        QCOMPARE(read, QList<EntryList>{tableOf(0)});
        // These versions are sealed under the key the session holds, so reading one must neither
        // ask nor report anything.
        QVERIFY(f.messages.messages.isEmpty());
        QVERIFY(f.asked.isEmpty());
    }

    // Through the shell: the settings window's button opens the list, and a version read there lands below the
    // table's rows as a read does, masked while passwords are hidden; the store is not touched.
    void versionLandsBelowTheRows_data() {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("passwords shown") << false;
        QTest::newRow("passwords hidden") << true;
    }
    void versionLandsBelowTheRows() {
        QFETCH(bool, hidden);
        Fixture f;
        // The store ends with 3 rows and its one version has 2. Reading both gives 3 + 2 = 5 rows,
        // with the version's row0 in row 4 and its row1 in row 5.
        f.save(1);
        f.save(2);
        MainWindow* main = f.windows.loadMainWindow();
        QVERIFY(main);
        child<QPushButton>(main, u"按钮EX1读取"_s)->click();
        // Go by the state and not the object name: checked hides the passwords, as the mask
        // expected below shows.
        child<QCheckBox>(main, u"选择框EX1显示密码"_s)->setChecked(hidden);
        SettingsWindow* settings = f.windows.loadSettingsWindow();
        child<QPushButton>(settings, u"按钮EX2历史版本"_s)->click();
        VersionsWindow* versions = f.windows.versionsWindow();
        QVERIFY(versions);
        const QString storePath = EntryStoreFile::path(Account);
        QFile store(storePath);
        QVERIFY(store.open(QIODevice::ReadOnly));
        // Taken after the windows are open and right before the version is read, so that a
        // difference can be put down to that read.
        const QByteArray before = store.readAll();
        store.close();

        versions->readVersion(0);

        const EntryTable& table = *main->table();
        QCOMPARE(table.rowCount(), 5);
        QCOMPARE(table.cellText(5, 1), "5");
        QCOMPARE(table.cellText(4, 3), "row0");
        // Hiding changes what the cell shows; the stored text below stays the real password in
        // both cases.
        QCOMPARE(table.cellText(5, 4), hidden ? MaskText : QByteArray("pw"));
        QCOMPARE(table.storedText(5, 4).toByteArray(), QByteArray("pw"));
        QVERIFY(store.open(QIODevice::ReadOnly));
        QCOMPARE(store.readAll(), before);
        store.close();

        // The list goes with the main window.
        QPointer<VersionsWindow> gone = versions;
        // The QPointer turns null once the window is destroyed. That may take a turn of the event
        // loop, which QTRY_VERIFY keeps running while it waits.
        main->close();
        QTRY_VERIFY(!gone);
    }

    // A version sealed under the key of an earlier login password asks for that password; a wrong one or a
    // cancel reads nothing.
    void olderKeyAsksForItsPassword_data() {
        QTest::addColumn<std::optional<QByteArray>>("answer");
        QTest::addColumn<bool>("read");
        QTest::newRow("the password of its time") << std::optional<QByteArray>(Password) << true;
        // Today's password is right for the account but does not open the older key, so it counts
        // as a wrong one here.
        QTest::newRow("today's password") << std::optional<QByteArray>("second-pw2") << false;
        QTest::newRow("cancelled") << std::optional<QByteArray>() << false;
    }
    void olderKeyAsksForItsPassword() {
        QFETCH(std::optional<QByteArray>, answer);
        QFETCH(bool, read);
        Fixture f;
        f.save(0);
        f.save(1);
        // The login password changed through the settings window: a new entry key, the store sealed again.
        MainWindow* main = f.windows.loadMainWindow();
        child<QPushButton>(main, u"按钮EX1读取"_s)->click();
        SettingsWindow* settings = f.windows.loadSettingsWindow();
        // A copy, because the change puts a new key into the session.
        const SecretBytes firstKey = f.session().entryKey;
        changePassword(*settings, u"second-pw2"_s);
        QCOMPARE(f.messages.messages.size(), 1);
        QCOMPARE(f.messages.messages[0].text, u"修改成功"_s);
        QVERIFY(!(f.session().entryKey == firstKey));
        // The run goes on with the new key, and the store sealed again since the read does not count as
        // changed behind the window's back.
        child<QCheckBox>(main, u"选择框EX1显示密码"_s)->setChecked(false);
        child<QPushButton>(main, u"按钮EX1新建"_s)->click();
        f.messages.messages.clear();
        child<QPushButton>(main, u"按钮EX1保存"_s)->click();
        QCOMPARE(f.messages.messages.size(), 2);
        QCOMPARE(f.messages.messages[1].text, u"保存成功"_s);
        f.messages.messages.clear();

        VersionsWindow window(f.session());
        auto* list = child<QTreeWidget>(window, u"列表框EX版本"_s);
        // The two-row store, sealed again under the new key, became the newest version at the
        // save. Below it is the one-row version under the first key, whose rows cannot be counted
        // without its password. There is no third line: the password change itself added no
        // version.
        QCOMPARE(column(*list, 1), (QStringList{u"2"_s, u"需要当时的密码"_s}));
        QList<EntryList> got;
        connect(&window, &VersionsWindow::versionRead, this, [&got](const EntryList& e) { got.append(e); });
        f.answer = answer;

        // Index 1 is the second line, the version under the older key.
        window.readVersion(1);

        QCOMPARE(f.asked.size(), 1);
        QVERIFY2(f.asked[0].text.contains(u"当时的登录密码"_s), qPrintable(f.asked[0].text));
        QCOMPARE(got, read ? QList<EntryList>{tableOf(0)} : QList<EntryList>());
        // A successful read and a cancel both pass without a message; a wrong password gives one
        // message and no entries.
        if (!answer || read) {
            QVERIFY(f.messages.messages.isEmpty());
        } else {
            QCOMPARE(f.messages.messages.size(), 1);
            QVERIFY2(f.messages.messages[0].text.contains(u"密码不对"_s), qPrintable(f.messages.messages[0].text));
        }
        main->close();
    }

    // A password change through the settings window first keeps today's key under today's password; when that
    // cannot be kept, the change is refused and the old password still logs in.
    // A link planted where a store or the versions folder belongs is named as such where the user meets it: in
    // the versions list, and at a password change; what it leads to is neither listed nor changed.
    void plantedLinkNamed_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("listing"); // or a password change
        QTest::newRow("versions folder, listed") << u"备份"_s << true;
        QTest::newRow("versions folder, password change") << u"备份"_s << false;
        QTest::newRow("entry store, password change") << u"alicedata.edb"_s << false;
    }
    void plantedLinkNamed() {
        QFETCH(QString, planted);
        QFETCH(bool, listing);
        Fixture f;
        f.save(0);
        // The second save leaves a version in the folder, so an empty list later means that the
        // link was not followed, not that there was nothing to list.
        f.save(1);
        QTemporaryDir elsewhere;
        const QString inside = f.run.filePath(planted);
        const QString away = elsewhere.filePath(planted);
        // The real folder or file moves away and a link takes its name. What it leads to is still
        // intact, so the refusal comes from the link and not from a missing or damaged target.
        QVERIFY(QFile::rename(inside, away));
        QVERIFY(QFile::link(away, inside));
        // The names show a change in the folder cases, the bytes read next show one in the store
        // case.
        const QStringList keptAway = QDir(away).entryList(QDir::Files);
        const QByteArray before = readAll(away);

        if (listing) {
            VersionsWindow window(f.session());
            QCOMPARE(child<QTreeWidget>(window, u"列表框EX版本"_s)->topLevelItemCount(), 0);
        } else {
            SettingsWindow window(f.session(), f.windows.usageFigures());
            changePassword(window, u"second-pw2"_s);
            QVERIFY(AccountStore::verifyPassword(Account, SecretBytes(Password)));
        }
        QCOMPARE(f.messages.messages.size(), 1);
        QVERIFY2(f.messages.messages[0].text.contains(u"链接"_s), qPrintable(f.messages.messages[0].text));
        // The link must still be a link: a new file or folder put in its place would fail here.
        QVERIFY(QFileInfo(inside).isSymLink());
        QCOMPARE(QDir(away).entryList(QDir::Files), keptAway);
        QCOMPARE(readAll(away), before);
    }

    void passwordChangeKeepsTodaysKey_data() {
        QTest::addColumn<bool>("folderBlocked");
        QTest::newRow("kept") << false;
        QTest::newRow("a file where the folder goes") << true;
    }
    void passwordChangeKeepsTodaysKey() {
        QFETCH(bool, folderBlocked);
        Fixture f;
        f.save(0);
        if (folderBlocked) {
            // A plain file takes the folder's name, so the folder cannot be created and today's
            // key has nowhere to be kept. Opening the file for writing is enough to create it.
            QVERIFY(QDir(BackupFolder::path()).removeRecursively());
            QFile blocker(BackupFolder::path());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const SecretBytes todaysKey = f.session().entryKey;
        SettingsWindow window(f.session(), f.windows.usageFigures());
        changePassword(window, u"second-pw2"_s);

        QCOMPARE(f.messages.messages.size(), 1);
        const SecretBytes second(QByteArrayView("second-pw2"));
        // The refused change must be whole: the old password still works and the new one does not,
        // so no half-changed account is left.
        if (folderBlocked) {
            QVERIFY2(f.messages.messages[0].text.contains(u"修改失败"_s), qPrintable(f.messages.messages[0].text));
            QVERIFY(AccountStore::verifyPassword(Account, SecretBytes(Password)));
            QVERIFY(!AccountStore::verifyPassword(Account, second));
            return;
        }
        QCOMPARE(f.messages.messages[0].text, u"修改成功"_s);
        // The kept key opens with the old password and not with the new one. This is what lets
        // olderKeyAsksForItsPassword read a version from before the change.
        const QList<SecretBytes> kept = RetiredKeys::keysOpenedBy(Account, SecretBytes(Password));
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept[0] == todaysKey);
        QVERIFY(RetiredKeys::keysOpenedBy(Account, second).isEmpty());
    }

private:
    // A member, so that it lasts from before the first test function until after the last.
    CheapKdfCost m_cost;
};

// The windows are real widgets and need a QApplication, which this main creates.
QTEST_MAIN(TestVersionsWindow)
#include "TestVersionsWindow.moc"
