/*
 * Runs the password check from rows of text to finished report, first through PasswordHealth
 * directly, then through HealthReportWindow. A Table is filled from the rows, health() makes a
 * PasswordHealth from it, run() returns a Report, and codes() flattens the findings into short
 * strings, so one comparison covers row, reason, group and order. The sentences meant for the user
 * are compared separately and searched for passwords. A window starts its check when constructed,
 * so the window tests wait for checkFinished before they read its lines.
 */
#include "TestSupport.h"

#include "entries/EntryTable.h"
#include "entries/TableActions.h"
#include "kit/FileDialogs.h"
#include "passwords/HealthReportWindow.h"
#include "passwords/LeakedPasswordList.h"
#include "passwords/PasswordHealth.h"
#include "text/Codepage.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using Reason = PasswordHealth::Reason;

namespace {

// A table from "category|account|password" lines; hidden masks the passwords as the check box does.
struct Table {
    // split() keeps empty parts, so "邮箱|alice|" still gives three cells, the last one empty. No
    // cell can contain '|' itself. Masking is switched on after the rows are in, so the entries
    // are stored with their real passwords.
    Table(const QStringList& rows, bool masked) : hidden(masked) {
        EntryList entries;
        for (const QString& row : rows) {
            QList<QByteArray> cells;
            for (const QString& cell : row.split(u'|'))
                cells.append(cp(cell));
            entries.append(entryFrom(cells));
        }
        table.appendEntries(entries);
        table.setPasswordsHidden(hidden);
    }
    PasswordHealth health() const { return PasswordHealth(table); }
    bool hidden;
    EntryTable table;
};

// Gives "row:reason", plus group and group size for a reused password or the number of sightings
// for a leaked one: row 5 in the first group of two becomes "5:reused:1/2".
QString code(const PasswordHealth::Finding& f) {
    // Indexed by the numeric value of Reason, so the names must stay in the order of that enum; a
    // reason inserted there needs its name at the same place here.
    static const char* const names[] = {"empty", "weak", "account", "category", "reused", "leaked"};
    QString text = u"%1:%2"_s.arg(f.row).arg(QLatin1String(names[int(f.reason)]));
    if (f.reason == Reason::Reused)
        text += u":%1/%2"_s.arg(f.group).arg(f.groupSize);
    if (f.reason == Reason::Leaked)
        text += u":%1"_s.arg(f.timesSeen);
    return text;
}

QStringList codes(const PasswordHealth::Report& report) {
    QStringList out;
    for (const PasswordHealth::Finding& f : report.findings)
        out.append(code(f));
    return out;
}

// No line may show a password, except one that the grid shows anyway as the row's category or account.
void verifyNoPasswordShown(const QStringList& rows, const QStringList& lines) {
    // Categories and accounts of all rows are pooled, so a password that equals a visible cell of
    // a different row is skipped as well.
    QStringList visible;
    for (const QString& row : rows) {
        const QStringList cells = row.split(u'|');
        visible << cells.value(0) << cells.value(1);
    }
    for (const QString& row : rows) {
        const QString password = row.split(u'|').value(2);
        // Every string contains the empty one, and a very short password could turn up by chance
        // in a row number or count, so neither can be searched for usefully.
        if (password.size() < 4 || visible.contains(password))
            continue;
        // A failing QVERIFY2 marks the running test as failed but returns only from this helper;
        // the caller carries on.
        for (const QString& line : lines)
            QVERIFY2(!line.contains(password), qPrintable(line));
    }
}

// Rows count from 1. Rows 1 to 4 give one finding each, rows 5 and 6 share a password, and row 7
// has nothing to report. The passwords in rows 3 and 4 are strong, so equality with the account or
// category is their only finding.
const QStringList OneOfEach{
    u"邮箱|alice|"_s,
    u"QQ|bob|password"_s,
    u"论坛|Xk9#mQ2vLp7$wR4z|Xk9#mQ2vLp7$wR4z"_s,
    u"Yt7!pW3@nB8^kD5s|carol|Yt7!pW3@nB8^kD5s"_s,
    u"银行|dave|Zq4&hV9*eC2+jN6t"_s,
    u"游戏|erin|Zq4&hV9*eC2+jN6t"_s,
    u"工作|frank|Mv5%rT8=gH3~xF1q"_s,
};
const QStringList OneOfEachFindings{u"1:empty"_s,    u"2:weak"_s,       u"3:account"_s,
                                    u"4:category"_s, u"5:reused:1/2"_s, u"6:reused:1/2"_s};

// Writes one "hash:count" line per password. The digests have equal length, so sorting whole lines
// sorts by hash, whatever the order of the pairs passed in.
QString writeLeakList(const QTemporaryDir& dir, const QList<QPair<QByteArray, int>>& leaked) {
    QList<QByteArray> lines;
    for (const auto& [password, count] : leaked)
        lines.append(LeakedPasswordList::sha1Hex(password) + ':' + QByteArray::number(count));
    std::sort(lines.begin(), lines.end());
    QFile f(dir.filePath(u"pwned.txt"_s));
    // QVERIFY expands to a plain return and cannot be used in a function that returns a value,
    // hence qFatal, which ends the whole test program.
    if (!f.open(QIODevice::WriteOnly) || f.write(lines.join("\r\n") + "\r\n") < 0)
        qFatal("cannot write the list");
    // The QFile is flushed and closed as it goes out of scope here, so the caller can open the
    // path at once.
    return f.fileName();
}

} // namespace

class TestPasswordHealth : public QObject {
    Q_OBJECT
private slots:
    void findings_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one of each reason") << OneOfEach << false << OneOfEachFindings;
        // The same findings are expected with masking on: the check has to work on the stored
        // passwords, not on what the grid displays.
        QTest::newRow("one of each, passwords hidden") << OneOfEach << true << OneOfEachFindings;
        QTest::newRow("no findings") << QStringList{u"邮箱|alice|Tq8#vLz2!mW9rPk4"_s, u"QQ|bob|Hn3$cX7&bG5*sJ2w"_s}
                                     << true << QStringList();
        QTest::newRow("empty table") << QStringList() << false << QStringList();
        // Rows 1 and 3 form group 1 of two, rows 2, 4 and 5 group 2 of three. Findings are listed
        // group by group, so row 3 comes before row 2.
        QTest::newRow("groups in the order of their first rows")
            << QStringList{u"a|1|Rk7#Lm2$Qw9!Zx4%"_s, u"b|2|Pt5&Vn8*Hs3^Jd6+"_s, u"c|3|Rk7#Lm2$Qw9!Zx4%"_s,
                           u"d|4|Pt5&Vn8*Hs3^Jd6+"_s, u"e|5|Pt5&Vn8*Hs3^Jd6+"_s}
            << false
            << QStringList{u"1:reused:1/2"_s, u"3:reused:1/2"_s, u"2:reused:2/3"_s, u"4:reused:2/3"_s,
                           u"5:reused:2/3"_s};
        QTest::newRow("empty passwords are not a group")
            << QStringList{u"a|1|"_s, u"b|2|"_s} << true << QStringList{u"1:empty"_s, u"2:empty"_s};
        // One row can have several findings. They are sorted by reason first and by row second, so
        // both weak lines precede both reused ones.
        QTest::newRow("weak and reused") << QStringList{u"a|1|123456"_s, u"b|2|123456"_s} << true
                                         << QStringList{u"1:weak"_s, u"2:weak"_s, u"1:reused:1/2"_s, u"2:reused:1/2"_s};
        QTest::newRow("equal to account and category") << QStringList{u"Wd4!Kp8@Ls2#|Wd4!Kp8@Ls2#|Wd4!Kp8@Ls2#"_s}
                                                       << false << QStringList{u"1:account"_s, u"1:category"_s};
        // Equal means byte for byte; a password that only contains the account is left to the estimate.
        QTest::newRow("case counts") << QStringList{u"QQ|Zhangwei_8317|zhangwei_8317"_s} << false << QStringList();
        // Row 1 really stores asterisks and is weak for that. If displayed cells were compared,
        // the masked row 2 could look equal to it and the two would be reported as reused.
        QTest::newRow("a password that reads as the mask")
            << QStringList{u"a|1|***********"_s, u"b|2|Gv6^Tr1&Ye9#"_s} << true << QStringList{u"1:weak"_s};
    }
    void findings() {
        QFETCH(QStringList, rows);
        QFETCH(bool, hidden);
        QFETCH(QStringList, expected);
        const Table t(rows, hidden);
        const PasswordHealth health = t.health();
        PasswordHealth::Control control;
        const PasswordHealth::Report report = health.run(control);
        QCOMPARE(codes(report), expected);
        QCOMPARE(report.rows, rows.size());
        QVERIFY(!report.cancelled);
        // A run that was not cancelled must bring progress exactly to its total, also for the
        // empty table.
        QCOMPARE(control.done.load(), control.total.load());
        QStringList lines;
        for (const PasswordHealth::Finding& f : report.findings)
            lines.append(health.describe(f));
        verifyNoPasswordShown(rows, lines);
        const QString summary = PasswordHealth::summary(report);
        // The "nothing found" sentence must appear exactly when there are no findings, so the test
        // fails in either direction.
        QCOMPARE(summary.contains(u"没有发现问题"_s), expected.isEmpty());
    }

    void lines() {
        const Table t(OneOfEach, true);
        const PasswordHealth health = t.health();
        PasswordHealth::Control control;
        const PasswordHealth::Report report = health.run(control);
        QStringList lines;
        for (const PasswordHealth::Finding& f : report.findings)
            lines.append(health.describe(f));
        QCOMPARE(lines.value(0), u"第 1 行 邮箱 / alice：密码为空"_s);
        // Only the beginning is compared, because the estimated guessing time follows it and
        // depends on the strength estimate.
        QVERIFY2(lines.value(1).startsWith(u"第 2 行 QQ / bob：密码太弱（是常用的单词或密码，猜中约需"_s),
                 qPrintable(lines.value(1)));
        // The sentence counts the other rows, so a group of two reads as "1 more row".
        QCOMPARE(lines.value(4), u"第 5 行 银行 / dave：与另外 1 行使用同一个密码（第 1 组）"_s);
        QCOMPARE(PasswordHealth::summary(report),
                 u"共检查 7 行：空密码 1 行，弱密码 1 行，与账号相同 1 行，与类别相同 1 行，重复使用 1 组共 2 行。"
                 u"双击一行可在表格中选中它。"_s);
    }

    void leakedPasswords() {
        // The list holds the weak one and one of the reused ones; each distinct password is looked up once.
        QTemporaryDir dir;
        // "unrelated" is in no row and must leave no trace in the report.
        const QString path = writeLeakList(dir, {{"password", 3861493}, {"Zq4&hV9*eC2+jN6t", 2}, {"unrelated", 9}});
        LeakedPasswordList list;
        QCOMPARE(list.open(path), LeakedPasswordList::Status::Ok);
        const Table t(OneOfEach, true);
        PasswordHealth::Control control;
        const PasswordHealth::Report report = t.health().run(control, &list);
        QStringList expected = OneOfEachFindings;
        // Leak findings come after all the others. The reused password is looked up once but
        // reported for both of its rows, each with the count 2.
        expected << u"2:leaked:3861493"_s << u"5:leaked:2"_s << u"6:leaked:2"_s;
        QCOMPARE(codes(report), expected);
        QVERIFY(report.leaksChecked);
        // With a list, every distinct password counts twice towards the progress total, so the bar
        // covers the lookups too.
        QCOMPARE(control.total.load(), qint64(2 * report.distinctPasswords));
        QVERIFY(PasswordHealth::summary(report).contains(u"在泄露列表中 3 行"_s));
    }

    void cancelled() {
        const Table t(OneOfEach, false);
        PasswordHealth::Control control;
        // Set before run() starts, so the outcome does not depend on timing: no findings, although
        // these rows would otherwise give six.
        control.cancel = true;
        const PasswordHealth::Report report = t.health().run(control);
        QVERIFY(report.cancelled);
        QVERIFY(report.findings.empty());
        QCOMPARE(PasswordHealth::summary(report), u"检查已取消。"_s);
    }

    void snapshotOutlivesTableChanges() {
        // The check runs on its copy: a table cleared meanwhile changes nothing in it.
        Table t(OneOfEach, false);
        const PasswordHealth health = t.health();
        t.table.clearRows();
        PasswordHealth::Control control;
        QCOMPARE(codes(health.run(control)), OneOfEachFindings);
        // account() takes the same 1-based row number as the findings, so 2 is bob although the
        // table is already empty.
        QCOMPARE(health.account(2).toByteArray(), QByteArray("bob"));
    }

    void reportWindow() {
        MessageRecorder messages;
        Table t(OneOfEach, true);
        HealthReportWindow window(t.table);
        QSignalSpy finished(&window, &HealthReportWindow::checkFinished);
        // The check must still be running when the constructor returns; its end is seen only once
        // wait() runs the event loop.
        QVERIFY(window.isRunning());
        QVERIFY(finished.wait(10000));
        QVERIFY(!window.isRunning());
        QCOMPARE(window.lines().size(), OneOfEachFindings.size());
        QCOMPARE(window.lines().value(0), u"第 1 行 邮箱 / alice：密码为空"_s);
        verifyNoPasswordShown(OneOfEach, window.lines() + QStringList{window.summaryText()});
        QCOMPARE(child<QProgressBar>(window, u"进度条EX1"_s)->value(), 1000);
        QVERIFY(child<QPushButton>(window, u"按钮EX1检查"_s)->isEnabled());
        QVERIFY(!child<QPushButton>(window, u"按钮EX1取消"_s)->isEnabled());

        QSignalSpy chosen(&window, &HealthReportWindow::rowChosen);
        window.chooseLine(4);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 5);
        QVERIFY(messages.messages.isEmpty());

        // After the table changed, a line's row number may name another row: nothing is selected.
        // (Rows are deleted only while passwords show.)
        t.table.setPasswordsHidden(false);
        t.table.setRowSelected(1, true, true);
        TableActions::deleteSelectedRows(t.table);
        t.table.setPasswordsHidden(true);
        window.chooseLine(4);
        // The count stays at 1 from the earlier choice, which shows that no second rowChosen was
        // sent; the user gets one message instead.
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY(messages.messages[0].text.contains(u"重新检查"_s));

        // Checking again reads the table as it is now.
        child<QPushButton>(window, u"按钮EX1检查"_s)->click();
        QVERIFY(finished.wait(10000));
        // The deleted row had exactly one finding, so the new report is one line shorter.
        QCOMPARE(window.lines().size(), OneOfEachFindings.size() - 1);
        window.chooseLine(0);
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen.at(1).at(0).toInt(), 1);
    }

    void reportWindowLeakList_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("leakedLines");
        QTest::addColumn<int>("messages");
        // Empty content means that the valid list from writeLeakList() is left in place.
        QTest::newRow("a list") << QByteArray() << 1 << 0;
        QTest::newRow("not a list") << QByteArray("password\n") << 0 << 1;
    }
    void reportWindowLeakList() {
        QFETCH(QByteArray, content);
        QFETCH(int, leakedLines);
        QFETCH(int, messages);
        MessageRecorder recorder;
        QTemporaryDir dir;
        // Only bob's row uses "password", so an accepted list adds exactly one line, with the
        // count 12.
        QString path = writeLeakList(dir, {{"password", 12}});
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        // Answers the file dialog without showing it. The lambda holds path by reference, so it is
        // taken out again below, before path goes out of scope.
        setFileDialogPresenter([&](const FileDialogRequest&) { return std::optional<QString>(path); });
        const Table t(OneOfEach, false);
        HealthReportWindow window(t.table);
        QSignalSpy finished(&window, &HealthReportWindow::checkFinished);
        // The check started by the constructor has to end first; otherwise its signal could be
        // mistaken for that of the check with the list.
        QVERIFY(finished.wait(10000));
        child<QPushButton>(window, u"按钮EX1选择列表"_s)->click();
        if (leakedLines > 0)
            QVERIFY(finished.wait(10000));
        setFileDialogPresenter({});
        const QStringList leaked = window.lines().filter(u"泄露列表中出现过 12 次"_s);
        QCOMPARE(leaked.size(), leakedLines);
        QCOMPARE(recorder.messages.size(), messages);
    }

    void closedWhileRunning() {
        // A large table is still being checked when the window goes; the check stops and nothing dangles.
        QStringList rows;
        // arg() fills in both %1 of a row, so all 20000 accounts and passwords differ and no
        // password can be settled together with another.
        for (int i = 0; i < 20000; ++i)
            rows.append(u"c|a%1|Long-Passw0rd-Number-%1-x"_s.arg(i));
        const Table t(rows, false);
        auto window = std::make_unique<HealthReportWindow>(t.table);
        QVERIFY(window->isRunning());
        window->cancelCheck();
        // The spy is attached after cancelCheck(), so the signal has to arrive later, through the
        // event loop, for wait() to see it.
        QSignalSpy finished(window.get(), &HealthReportWindow::checkFinished);
        QVERIFY(finished.wait(10000));
        // Whether the check got to its end first or not, the window is ready for another.
        QVERIFY(!window->isRunning());
        QVERIFY(!child<QPushButton>(*window, u"按钮EX1取消"_s)->isEnabled());
        child<QPushButton>(*window, u"按钮EX1检查"_s)->click();
        QVERIFY(window->isRunning());
        // Destroys the window while its second check is running. The table was declared earlier
        // and outlives it.
        window.reset();
    }
};

// Widgets need an application object with a GUI, which QTEST_MAIN supplies.
QTEST_MAIN(TestPasswordHealth)
#include "TestPasswordHealth.moc"
