/*
 * Checks how a typed keyword is found in a text: by the same characters with case and width
 * ignored, by pinyin, or not at all. Each row of the table gives a keyword, a text and the kind of
 * match expected, and the test function runs once for each row. It asks the matcher twice, for the
 * kind and for a plain yes or no, and the two answers must agree.
 */
#include "text/Codepage.h"
#include "text/LooseMatch.h"

#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(LooseKeyword::Found)

class TestLooseMatch : public QObject {
    Q_OBJECT
private slots:
    // Keyword and text are written as the user types and sees them; the matcher gets their code-page bytes.
    void find_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("text");
        QTest::addColumn<LooseKeyword::Found>("found");
        using F = LooseKeyword::Found;
        QTest::newRow("same letters") << u"bank"_s << u"my bank card"_s << F::IgnoringCase;
        QTest::newRow("upper keyword, lower text") << u"ICBC"_s << u"icbc-app"_s << F::IgnoringCase;
        QTest::newRow("mixed case") << u"pIn"_s << u"PiN code"_s << F::IgnoringCase;
        QTest::newRow("full-width text") << u"icbc"_s << u"ＩＣＢＣ"_s << F::IgnoringCase;
        QTest::newRow("full-width keyword") << u"ｍａｉｌ"_s << u"Mail"_s << F::IgnoringCase;
        QTest::newRow("full-width digits") << u"123"_s << u"卡号１２３"_s << F::IgnoringCase;
        QTest::newRow("Chinese as itself") << u"银行"_s << u"工商银行"_s << F::IgnoringCase;
        QTest::newRow("initials") << u"gsyh"_s << u"工商银行"_s << F::Pinyin;
        QTest::newRow("initials in capitals") << u"GSYH"_s << u"中国工商银行"_s << F::Pinyin;
        QTest::newRow("a name by initials") << u"zs"_s << u"张三"_s << F::Pinyin;
        // 张 may give zh as well as z for its initial, so both zhs and the zs of the row above
        // match.
        QTest::newRow("zh as an initial") << u"zhs"_s << u"张三"_s << F::Pinyin;
        QTest::newRow("whole syllables") << u"gongshang"_s << u"中国工商银行"_s << F::Pinyin;
        QTest::newRow("a syllable then initials") << u"zhangs"_s << u"张三"_s << F::Pinyin;
        QTest::newRow("polyphone, the sort's reading") << u"yx"_s << u"银行"_s << F::Pinyin;
        // 行 reads xing or hang, so yx and yh both find 银行: a match may use whichever reading fits.
        QTest::newRow("polyphone, another reading") << u"yh"_s << u"银行"_s << F::Pinyin;
        QTest::newRow("polyphone, another whole syllable") << u"yinhang"_s << u"银行"_s << F::Pinyin;
        QTest::newRow("polyphone, zhang") << u"zhangcheng"_s << u"长城"_s << F::Pinyin;
        QTest::newRow("polyphone, chang") << u"cc"_s << u"长城"_s << F::Pinyin;
        QTest::newRow("u with umlaut typed as v") << u"lv"_s << u"绿色"_s << F::Pinyin;
        // One part matched by pinyin makes the whole match Pinyin, though 银行 stands there as
        // itself.
        QTest::newRow("pinyin then Chinese") << u"gs银行"_s << u"工商银行"_s << F::Pinyin;
        QTest::newRow("Latin then pinyin") << u"qqyx"_s << u"QQ邮箱"_s << F::Pinyin;
        QTest::newRow("Latin of another case then Chinese") << u"qq邮箱"_s << u"QQ邮箱"_s << F::IgnoringCase;
        // 张三 at the start already fits by initials, but the letters ZS further on are the better
        // kind, so a pinyin hit must not end the search.
        QTest::newRow("the case one wins over pinyin in one text") << u"zs"_s << u"张三 ZS"_s << F::IgnoringCase;
        QTest::newRow("characters must be neighbours") << u"gy"_s << u"工商银行"_s << F::No;
        // Four characters give g, s, y and h; the x would need a fifth, since 行 lends one reading
        // to a match, not two.
        QTest::newRow("more letters than the characters give") << u"gsyhx"_s << u"工商银行"_s << F::No;
        QTest::newRow("a syllable the character does not have") << u"gang"_s << u"工"_s << F::No;
        QTest::newRow("a radical form has no reading") << u"s"_s << u"氵"_s << F::No;
        // 癆 is B0 41: its trail byte is the letter A.
        QTest::newRow("not inside a double-byte character") << u"a"_s << u"癆"_s << F::No;
        // 𠀀 is a four-byte character with digits in it.
        QTest::newRow("not inside a four-byte character") << u"0"_s << u"𠀀"_s << F::No;
        QTest::newRow("a four-byte character as itself") << u"𠀀x"_s << u"a𠀀X"_s << F::IgnoringCase;
        // An empty keyword is found nowhere, not everywhere.
        QTest::newRow("empty keyword") << QString() << u"abc"_s << F::No;
        QTest::newRow("empty text") << u"a"_s << QString() << F::No;
        QTest::newRow("keyword longer than the text") << u"gongshangyinhangx"_s << u"工商银行"_s << F::No;
        // Past 63 characters the matcher takes another path.
        QTest::newRow("long keyword, case") << QString(70, u'A') << QString(71, u'a') << F::IgnoringCase;
        // 16 letters five times make 80, past the 63; they cover 20 of the text's 24 characters.
        QTest::newRow("long keyword, pinyin")
            << u"gongshangyinhang"_s.repeated(5) << u"工商银行"_s.repeated(6) << F::Pinyin;
        // 9 letters eight times make 72, and the match needs all 32 characters of the text.
        QTest::newRow("long keyword, initials and syllables mixed")
            << u"gsyinhang"_s.repeated(8) << u"工商银行"_s.repeated(8) << F::Pinyin;
        // The five repeats fit from the first 工 or the second. The x then meets another 工, or the
        // end of the text.
        QTest::newRow("long keyword, no match")
            << u"gongshangyinhang"_s.repeated(5) + u"x"_s << u"工商银行"_s.repeated(6) << F::No;
    }
    void find() {
        QFETCH(QString, keyword);
        QFETCH(QString, text);
        QFETCH(LooseKeyword::Found, found);
        const LooseKeyword loose(cp(keyword));
        QCOMPARE(loose.find(cp(text)), found);
        QCOMPARE(loose.isIn(cp(text)), found != LooseKeyword::Found::No);
    }
};

QTEST_APPLESS_MAIN(TestLooseMatch)
#include "TestLooseMatch.moc"
