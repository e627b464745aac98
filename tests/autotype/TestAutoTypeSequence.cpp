/*
 * Checks how an auto-type sequence, held as code page bytes, becomes a list of steps, and how the
 * sequence is picked out of an entry's notes. Each check is a table of rows with one slot that
 * runs them: accepted sequences are compared step by step, refused ones must yield an error and no
 * steps, and notes must give either their own sequence or the default. Nothing here opens a
 * window, so the test runs without a GUI application.
 */
#include "autotype/AutoTypeSequence.h"
#include "text/Codepage.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Step = AutoTypeSequence::Step;
using Kind = Step::Kind;

// QTest stores column values by metatype, so the step list is declared to it before addColumn and
// QFETCH use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<Step>)

namespace {
Step text(const QByteArray& bytes) {
    return {Kind::Text, bytes, 0};
}
// The count matters for Delay alone; other kinds carry 0, and parse() compares it for them too.
Step of(Kind kind, int ms = 0) {
    return {kind, {}, ms};
}
} // namespace

class TestAutoTypeSequence : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void refused_data();
    void refused();
    void ofNotes_data();
    void ofNotes();
};

void TestAutoTypeSequence::parse_data() {
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<QList<Step>>("steps");
    QTest::newRow("the default") << AutoTypeSequence::defaultSequence()
                                 << QList<Step>{of(Kind::Account), of(Kind::Tab), of(Kind::Password), of(Kind::Enter)};
    QTest::newRow("any case, blanks inside")
        << QByteArray("{username}{ Tab }{Password}{enter}")
        << QList<Step>{of(Kind::Account), of(Kind::Tab), of(Kind::Password), of(Kind::Enter)};
    // A delay is written with a blank or with "=", and a delay of 0 still gives a step of its own.
    QTest::newRow("a code and delays") << QByteArray("{USERNAME}{DELAY 250}{TAB}{TOTP}{DELAY=0}{ENTER}")
                                       << QList<Step>{of(Kind::Account),     of(Kind::Delay, 250), of(Kind::Tab),
                                                      of(Kind::OneTimeCode), of(Kind::Delay, 0),   of(Kind::Enter)};
    QTest::newRow("plain text between") << QByteArray("user: {USERNAME} !")
                                        << QList<Step>{text("user: "), of(Kind::Account), text(" !")};
    // "{{}" stands for "{" and "{}}" for "}". Together with the x they must join into one text
    // step, not three.
    QTest::newRow("braces typed") << QByteArray("{{}x{}}") << QList<Step>{text("{x}")};
    // A GBK character whose second byte is a brace stays one character of text ("乗" is 81 7D in GBK).
    QTest::newRow("brace as a second byte")
        << Codepage::fromUnicode(u"乗{TAB}"_s) << QList<Step>{text(Codepage::fromUnicode(u"乗"_s)), of(Kind::Tab)};
    QTest::newRow("Chinese text") << Codepage::fromUnicode(u"账号{USERNAME}"_s)
                                  << QList<Step>{text(Codepage::fromUnicode(u"账号"_s)), of(Kind::Account)};
    // An empty sequence is valid and has no steps; it is not an error.
    QTest::newRow("empty") << QByteArray() << QList<Step>{};
}

void TestAutoTypeSequence::parse() {
    QFETCH(QByteArray, sequence);
    QFETCH(QList<Step>, steps);
    const AutoTypeSequence::Parsed parsed = AutoTypeSequence::parse(sequence);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    // The sizes are compared first because the loop indexes the parsed steps by the expected
    // count.
    QCOMPARE(parsed.steps.size(), steps.size());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        QCOMPARE(int(parsed.steps[i].kind), int(steps[i].kind));
        QCOMPARE(parsed.steps[i].text, steps[i].text);
        QCOMPARE(parsed.steps[i].milliseconds, steps[i].milliseconds);
    }
}

// Refused whole, never typed in part: the message names what was wrong.
void TestAutoTypeSequence::refused_data() {
    QTest::addColumn<QByteArray>("sequence");
    QTest::addColumn<QString>("named");
    // The placeholders before {PASS} are valid, yet refused() still expects no steps at all.
    QTest::newRow("unknown placeholder") << QByteArray("{USERNAME}{TAB}{PASS}{ENTER}") << u"{PASS}"_s;
    QTest::newRow("a placeholder of another program") << QByteArray("{URL}") << u"{URL}"_s;
    // With no closing brace, the message quotes from the opening brace to the end.
    QTest::newRow("unclosed") << QByteArray("{USERNAME}{TAB") << u"{TAB"_s;
    QTest::newRow("stray closing brace") << QByteArray("abc}") << u"}"_s;
    QTest::newRow("delay without a count") << QByteArray("{DELAY}") << u"{DELAY}"_s;
    QTest::newRow("delay not a number") << QByteArray("{DELAY 1s}") << u"{DELAY 1s}"_s;
    QTest::newRow("delay too long") << QByteArray("{DELAY 10001}") << u"{DELAY 10001}"_s;
    QTest::newRow("negative delay") << QByteArray("{DELAY -5}") << u"{DELAY -5}"_s;
}

void TestAutoTypeSequence::refused() {
    QFETCH(QByteArray, sequence);
    QFETCH(QString, named);
    const AutoTypeSequence::Parsed parsed = AutoTypeSequence::parse(sequence);
    QVERIFY(!parsed.ok());
    QVERIFY(parsed.steps.isEmpty());
    QVERIFY2(parsed.error.contains(named), qPrintable(parsed.error));
    QVERIFY(parsed.error.endsWith(u"没有输入任何内容。"_s));
}

void TestAutoTypeSequence::ofNotes_data() {
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QByteArray>("sequence");
    const QByteArray standard = AutoTypeSequence::defaultSequence();
    QTest::newRow("no notes") << QString() << standard;
    QTest::newRow("no label") << u"recovery codes 1234\notpauth://totp/x?secret=AAAA"_s << standard;
    // The sequence ends with its line: "last" is not part of it.
    QTest::newRow("ASCII colon") << u"first line\n自动输入:{USERNAME}{ENTER}\nlast"_s
                                 << QByteArray("{USERNAME}{ENTER}");
    // Blanks around the label and the sequence are dropped, and so is the carriage return.
    QTest::newRow("full-width colon, blanks")
        << u"  自动输入：  {PASSWORD}{ENTER}  \r\n"_s << QByteArray("{PASSWORD}{ENTER}");
    QTest::newRow("the first label counts") << u"自动输入: {TOTP}\n自动输入: {TAB}"_s << QByteArray("{TOTP}");
    // A label with nothing after it falls back to the default, not to an empty sequence that would
    // type nothing.
    QTest::newRow("empty after the label") << u"自动输入:\n"_s << standard;
    QTest::newRow("label without colon") << u"自动输入 {TOTP}"_s << standard;
    // Only blanks may stand before the label on its line.
    QTest::newRow("label inside a line") << u"note: 自动输入: {TOTP}"_s << standard;
}

void TestAutoTypeSequence::ofNotes() {
    QFETCH(QString, notes);
    QFETCH(QByteArray, sequence);
    QCOMPARE(AutoTypeSequence::ofNotes(Codepage::fromUnicode(notes)), sequence);
}

QTEST_GUILESS_MAIN(TestAutoTypeSequence)
#include "TestAutoTypeSequence.moc"
