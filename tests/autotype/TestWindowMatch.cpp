/*
 * Checks how a window title is matched to the rows of an entry table: first the host taken out of
 * an address, then one title against one category and one address, then the list of matching rows.
 * The first two run over data tables, whose rows the tests fetch by column name. The last builds a
 * small table and expects row numbers counted from 1.
 */
#include "TestSupport.h"

#include "autotype/WindowMatch.h"
#include "entries/EntryTable.h"
#include "text/Codepage.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestWindowMatch : public QObject {
    Q_OBJECT
private slots:
    void hostOf_data();
    void hostOf();
    void matches_data();
    void matches();
    void rowsInTableOrder();
};

// An address without a host gives an empty string. QCOMPARE takes a null and an empty QString as
// equal, so either form passes.
void TestWindowMatch::hostOf_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::newRow("full address") << u"https://mail.example.com/login?x=1"_s << u"mail.example.com"_s;
    QTest::newRow("without scheme") << u"mail.example.com/login"_s << u"mail.example.com"_s;
    QTest::newRow("www dropped, case folded") << u"http://WWW.Example.COM"_s << u"example.com"_s;
    QTest::newRow("port") << u"example.org:8443/a"_s << u"example.org"_s;
    QTest::newRow("blanks around") << u"  bank.example.cn  "_s << u"bank.example.cn"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("no host") << u"file:///tmp/x"_s << QString();
}

void TestWindowMatch::hostOf() {
    QFETCH(QString, address);
    QFETCH(QString, host);
    QCOMPARE(WindowMatch::hostOf(address), host);
}

void TestWindowMatch::matches_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("matched");
    QTest::newRow("host in a browser title")
        << u"Sign in - mail.example.com - Browser"_s << u"邮箱"_s << u"https://mail.example.com/"_s << true;
    QTest::newRow("host after www in the title")
        << u"www.example.com: login"_s << QString() << u"http://www.example.com"_s << true;
    QTest::newRow("host of other case") << u"EXAMPLE.ORG"_s << QString() << u"example.org"_s << true;
    QTest::newRow("host as part of a longer name") << u"myexample.com"_s << QString() << u"example.com"_s << false;
    QTest::newRow("host followed by more name")
        << u"example.community board"_s << QString() << u"example.com"_s << false;
    QTest::newRow("only the parent domain in the title")
        << u"example.com"_s << QString() << u"mail.example.com"_s << false;
    QTest::newRow("category as a word") << u"GitLab login"_s << u"GitLab"_s << QString() << true;
    QTest::newRow("category of other case") << u"welcome to gitlab!"_s << u"GitLab"_s << QString() << true;
    QTest::newRow("category inside a word") << u"MyGitLabs"_s << u"GitLab"_s << QString() << false;
    QTest::newRow("short category inside a word") << u"QQMusic"_s << u"QQ"_s << QString() << false;
    QTest::newRow("short category as a word") << u"QQ - 登录"_s << u"QQ"_s << QString() << true;
    QTest::newRow("Chinese category within Chinese") << u"中国银行网上银行登录"_s << u"中国银行"_s << QString() << true;
    QTest::newRow("Chinese category absent") << u"招商银行登录"_s << u"中国银行"_s << QString() << false;
    QTest::newRow("category with blanks around") << u"Steam login"_s << u" Steam "_s << QString() << true;
    QTest::newRow("empty category and address") << u"anything"_s << QString() << QString() << false;
    QTest::newRow("empty title") << QString() << u"GitLab"_s << u"gitlab.com"_s << false;
}

void TestWindowMatch::matches() {
    QFETCH(QString, title);
    QFETCH(QString, category);
    QFETCH(QString, address);
    QFETCH(bool, matched);
    QCOMPARE(WindowMatch::matches(title, category, address), matched);
}

// Rows 2 and 4 match the first title by category, GitLab and gitlab, since that title holds no
// host. Row 1 matches the second title by its host, although its category 邮箱 is not there.
void TestWindowMatch::rowsInTableOrder() {
    EntryTable table;
    table.appendEntries({entryFrom({cp(u"邮箱"), "a", "p", "", "", "", "", "mail.example.com"}),
                         entryFrom({"GitLab", "b", "p"}), entryFrom({"other", "c", "p"}),
                         entryFrom({"gitlab", "d", "p", "", "", "", "", "gitlab.example.com"})});
    QCOMPARE(WindowMatch::matchingRows(table, u"GitLab - Sign in"_s), (QList<int>{2, 4}));
    QCOMPARE(WindowMatch::matchingRows(table, u"mail.example.com"_s), QList<int>{1});
    QCOMPARE(WindowMatch::matchingRows(table, u"Terminal"_s), QList<int>{});
}

QTEST_GUILESS_MAIN(TestWindowMatch)
#include "TestWindowMatch.moc"
