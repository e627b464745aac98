#include "TestSupport.h"

#include "kit/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
constexpr int ShortDelayMs = 40;
const QString HintType = u"x-kde-passwordManagerHint"_s;

QString clipboardText() {
    return QGuiApplication::clipboard()->text();
}

// The timer of the delayed clear; none before the first secret copy.
QTimer* clearTimer() {
    return QCoreApplication::instance()->findChild<QTimer*>(u"clipboardClear"_s, Qt::FindDirectChildrenOnly);
}

// Whether a clear is due; when one is, returns once it has run.
bool clearRanWhenDue() {
    QTimer* timer = clearTimer();
    if (!timer || !timer->isActive())
        return false;
    QSignalSpy ran(timer, &QTimer::timeout);
    return ran.wait();
}

// What the end of the run does, exactly as the application emits it.
void endTheRun() {
    // A direct connection runs the handlers before the call returns, so the caller can look at the
    // clipboard at once.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
}
} // namespace

class TestClipboard : public QObject {
    Q_OBJECT
private slots:
    void init() { QGuiApplication::clipboard()->clear(); }

    void clearedOnlyWhileStillThere_data();
    void clearedOnlyWhileStillThere();
    void clearedAtTheEnd_data();
    void clearedAtTheEnd();
    void secretCarriesTheHint_data();
    void secretCarriesTheHint();
    void sharedCopiesWiped_data();
    void sharedCopiesWiped();

private:
    ScopedOverride<int> m_delay{&setClipboardClearDelay, ShortDelayMs};
};

void TestClipboard::clearedOnlyWhileStillThere_data() {
    QTest::addColumn<bool>("secret");
    QTest::addColumn<QString>("then");     // what happens before the delay is over
    QTest::addColumn<bool>("due");         // whether a clear is still due then
    QTest::addColumn<QString>("expected"); // on the clipboard once it ran

    QTest::newRow("password left alone") << true << QString() << true << QString();
    QTest::newRow("another program replaced it") << true << u"other:别的内容"_s << true << u"别的内容"_s;
    // The plain copy takes the secret off itself, so nothing is left to clear it later.
    QTest::newRow("our own plain copy replaced it") << true << u"plain:13800000000"_s << false << u"13800000000"_s;
    QTest::newRow("a second password replaced it") << true << u"secret:第二个"_s << true << QString();
    QTest::newRow("plain copy is never cleared") << false << QString() << false << u"pässwörd 密码"_s;
}

void TestClipboard::clearedOnlyWhileStillThere() {
    QFETCH(bool, secret);
    QFETCH(QString, then);
    QFETCH(bool, due);
    QFETCH(QString, expected);

    copyToClipboard(u"pässwörd 密码"_s, secret);
    QCOMPARE(clipboardText(), u"pässwörd 密码"_s);
    const QString how = then.section(u':', 0, 0);
    const QString text = then.section(u':', 1);
    if (how == u"other"_s)
        QGuiApplication::clipboard()->setText(text);
    else if (how == u"plain"_s)
        copyToClipboard(text, false);
    else if (how == u"secret"_s)
        copyToClipboard(text, true);

    QCOMPARE(clearRanWhenDue(), due);
    QCOMPARE(clipboardText(), expected);
}

void TestClipboard::clearedAtTheEnd_data() {
    QTest::addColumn<bool>("replaced");
    QTest::newRow("still there") << false;
    QTest::newRow("replaced meanwhile") << true;
}

void TestClipboard::clearedAtTheEnd() {
    QFETCH(bool, replaced);
    // An hour, so that the delay cannot be what empties the clipboard here.
    const ScopedOverride longDelay(&setClipboardClearDelay, 60 * 60 * 1000);
    copyToClipboard(u"q7dz"_s, true);
    if (replaced)
        QGuiApplication::clipboard()->setText(u"https://example.org"_s);
    endTheRun();
    QCOMPARE(clipboardText(), replaced ? u"https://example.org"_s : QString());
}

void TestClipboard::secretCarriesTheHint_data() {
    QTest::addColumn<bool>("secret");
    QTest::newRow("password") << true;
    QTest::newRow("other column") << false;
}

void TestClipboard::secretCarriesTheHint() {
    QFETCH(bool, secret);
    copyToClipboard(u"abc123"_s, secret);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QVERIFY(data->hasText());
    QCOMPARE(data->text(), u"abc123"_s);
    // Compared with the flag itself, so a plain copy that carries the hint fails as well as a
    // password without it.
    QCOMPARE(data->hasFormat(HintType), secret);
    if (secret)
        QCOMPARE(data->data(HintType), QByteArray("secret"));
}

void TestClipboard::sharedCopiesWiped_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("at a lock") << u"lock"_s;
    QTest::newRow("after the delay") << u"delay"_s;
    QTest::newRow("replaced by a plain copy") << u"plain"_s;
    QTest::newRow("replaced by another program") << u"other"_s;
}

// Whoever took the copied password from the clipboard as it was handed out (a variant, a string assigned from
// it) shares its characters: when the program lets the secret go, none of them still holds it.
void TestClipboard::sharedCopiesWiped() {
    QFETCH(QString, how);
    const QString secret = u"c0pied-密码"_s + QString::number(QRandomGenerator::global()->generate());
    copyToClipboard(QString(secret.constData(), secret.size()), true);
    const QString held = clipboardText();
    const QVariant variant = held;
    QCOMPARE(held, secret);
    if (how == u"lock"_s)
        clearCopiedSecret();
    else if (how == u"delay"_s)
        QTRY_COMPARE(clipboardText(), QString());
    else if (how == u"plain"_s)
        copyToClipboard(u"13800000000"_s, false);
    if (how == u"other"_s) {
        QGuiApplication::clipboard()->setText(u"别的内容"_s);
        QVERIFY(clearRanWhenDue());
    }
    QVERIFY2(!held.contains(u"c0pied"_s), qPrintable(held));
    QVERIFY(!variant.toString().contains(u"c0pied"_s));
    QCOMPARE(clipboardText(), how == u"plain"_s ? u"13800000000"_s : how == u"other"_s ? u"别的内容"_s : QString());
}

QTEST_MAIN(TestClipboard)
#include "TestClipboard.moc"
