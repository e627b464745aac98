/*
 * Checks the strength estimate of single passwords and the wording of guessing times. Each
 * estimate row gives a range of scores rather than one number, so small shifts in the guess count
 * do not break it, while the named reason must match exactly. Passwords and user words both pass
 * through cp() first, because the estimate works on code-page bytes.
 */
#include "passwords/PasswordStrength.h"
#include "text/Codepage.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestPasswordStrength : public QObject {
    Q_OBJECT
private slots:
    void estimate_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("userWords");
        QTest::addColumn<int>("minScore");
        QTest::addColumn<int>("maxScore");
        QTest::addColumn<QString>("reason");
        const QStringList none;
        QTest::newRow("empty") << QString() << none << 0 << 0 << u"密码为空"_s;
        QTest::newRow("common password") << u"password"_s << none << 0 << 0 << u"是常用的单词或密码"_s;
        QTest::newRow("leet word") << u"p@ssw0rd"_s << none << 0 << 1 << u"是常用词换了几个形近的字符"_s;
        QTest::newRow("keyboard walk") << u"xcvbnm,./"_s << none << 0 << 1 << u"含有键盘上相连的键"_s;
        QTest::newRow("repeated") << u"zzzzzzzzzzzz"_s << none << 0 << 1 << u"含有重复的字符"_s;
        QTest::newRow("sequence") << u"abcdefghijk"_s << none << 0 << 1 << u"含有连续的字母或数字"_s;
        QTest::newRow("date") << u"19870312"_s << none << 0 << 1 << u"含有日期或年份"_s;
        QTest::newRow("short random") << u"x7#"_s << none << 0 << 1 << u"太短"_s;
        // Strong on its own, the account name turns it into one guess of the first the attacker tries.
        QTest::newRow("account name") << u"zhangwei8317xq"_s << QStringList{u"zhangwei8317xq"_s} << 0 << 1
                                      << u"含有账号或类别"_s;
        // The same password as in the row above: without the user word it has to reach at least 3,
        // so the low score there comes from the account name alone.
        QTest::newRow("same without user words") << u"zhangwei8317xq"_s << none << 3 << 4 << QString();
        QTest::newRow("long random") << u"Tq8#vLz2!mW9rPk4"_s << none << 4 << 4 << QString();
        QTest::newRow("passphrase") << u"correct-horse-battery-staple-unwind"_s << none << 4 << 4 << QString();
        // Counted in code-page bytes, two a Chinese character.
        QTest::newRow("one chinese character") << u"长"_s << none << 0 << 1 << u"太短"_s;
        // Five characters make ten bytes, enough here for the top score.
        QTest::newRow("chinese line") << u"床前明月光"_s << none << 4 << 4 << QString();
    }
    void estimate() {
        QFETCH(QString, password);
        QFETCH(QStringList, userWords);
        QFETCH(int, minScore);
        QFETCH(int, maxScore);
        QFETCH(QString, reason);
        QList<QByteArray> words;
        for (const QString& w : userWords)
            words.append(cp(w));
        const PasswordStrength s = PasswordStrength::of(cp(password), words);
        QVERIFY2(s.score() >= minScore && s.score() <= maxScore, qPrintable(QString::number(s.score())));
        QCOMPARE(s.isWeak(), s.score() <= 1);
        // A score of 2 is not weak but still has to carry a reason; only 3 and 4 go without one.
        if (s.score() >= 3)
            QVERIFY(s.reason().isEmpty());
        else
            QVERIFY(!s.reason().isEmpty());
        // An empty reason in the data means that the text is not compared; the check above still
        // applies.
        if (!reason.isEmpty())
            QCOMPARE(s.reason(), reason);
        QVERIFY(s.guesses() >= 1);
        QCOMPARE(s.guessTime(), PasswordStrength::guessTimeWords(s.guesses()));
    }

    void guessTime_data() {
        QTest::addColumn<double>("guesses");
        QTest::addColumn<QString>("words");
        // Ten thousand guesses a second.
        QTest::newRow("none") << 1.0 << u"不到一秒"_s;
        QTest::newRow("just under a second") << 9999.0 << u"不到一秒"_s;
        QTest::newRow("one second") << 1e4 << u"1秒"_s;
        // 594000 guesses at 10000 a second take 59.4 seconds, shown as 59.
        QTest::newRow("59.4 seconds") << 5.94e5 << u"59秒"_s;
        QTest::newRow("two minutes") << 1.2e6 << u"2分钟"_s;
        QTest::newRow("three hours") << 3 * 3600e4 << u"3小时"_s;
        QTest::newRow("five days") << 5 * 86400e4 << u"5天"_s;
        // A month counts as 31 days and a year as twelve of them, 372 days, which is why the next
        // row multiplies by 372.
        QTest::newRow("two months") << 2 * 31 * 86400e4 << u"2个月"_s;
        QTest::newRow("forty years") << 40 * 372 * 86400e4 << u"40年"_s;
        QTest::newRow("centuries") << 1e20 << u"上百年"_s;
        // Infinity has no integer value, so it must be caught before any conversion to whole
        // units.
        QTest::newRow("beyond double") << std::numeric_limits<double>::infinity() << u"上百年"_s;
    }
    void guessTime() {
        QFETCH(double, guesses);
        QFETCH(QString, words);
        QCOMPARE(PasswordStrength::guessTimeWords(guesses), words);
    }

    void scoreGrowsWithLength() {
        // Each random character added can only make it harder; the score never falls.
        const QByteArray full = "k9R!vQ2#wZ7@mT4$";
        int last = 0;
        // Takes prefixes of 1 to 16 bytes. Equal neighbouring scores are allowed, and the full
        // string must end at 4.
        for (qsizetype n = 1; n <= full.size(); ++n) {
            const int score = PasswordStrength::of(full.left(n)).score();
            QVERIFY2(score >= last, full.left(n).constData());
            last = score;
        }
        QCOMPARE(last, 4);
    }
};

QTEST_GUILESS_MAIN(TestPasswordStrength)
#include "TestPasswordStrength.moc"
