/*
 * Checks what can lock the program: a stretch without input, the desktop's screen lock, and the
 * settings that govern both. The idle tests run real timers and compare elapsed time with lower
 * bounds, so a slow machine does not fail them. The screen lock test starts a private D-Bus
 * daemon, plays logind and the screen saver on one connection, gives the listener a second and
 * hears its own marker signals on a third. The settings tests write the settings file first, read
 * it through LockSettings or the settings window, and then look at the stored bytes.
 */
#include "TestSupport.h"

#include "desktop/IdleWatcher.h"
#include "desktop/LockSettings.h"
#include "desktop/ScreenLockListener.h"
#include "desktop/SettingsWindow.h"
#include "session/Session.h"
#include "session/SettingsFile.h"
#include "session/UsageFigures.h"
#include "text/Codepage.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QProcess>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>

#include <chrono>
#include <functional>

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

#ifndef Q_OS_WIN
// The answer SessionManager gives the listener. A Lock on this path must lock; a Lock on any other
// session's path must not.
const QString OwnSession = u"/org/freedesktop/login1/session/_31"_s;

// A bus of the test's own, from the system's dbus-daemon with its session configuration.
class PrivateBus {
public:
    // The daemon prints its address on standard output, and the constructor reads it from there.
    // If the program is missing, does not start or prints nothing, the address stays empty and
    // isRunning() returns false, so callers have to check that before asking for a connection.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty())
            return;
        // Without forking, the daemon stays the process that QProcess started, so the kill in the
        // destructor reaches it.
        m_daemon.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!m_daemon.waitForStarted())
            return;
        // waitForReadyRead returns false after ten seconds without output or when the daemon has
        // ended, and that ends the loop with the address still empty.
        while (m_address.isEmpty() && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        // Qt keeps a named connection open until it is disconnected by name, whatever happens to
        // the QDBusConnection copies, so the names are collected and released here before the
        // daemon goes.
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    bool isRunning() const { return !m_address.isEmpty(); }
    // Each caller needs a name of its own: connectToBus returns the existing connection when the
    // name is already in use, and two roles would then share one.
    QDBusConnection connection(const QString& name) {
        m_names.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// The part of logind the listener asks: which session this process belongs to.
class SessionManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Lets the test wait until the listener's question has arrived.
    int asked = 0;
public slots:
    // The slot's name is the D-Bus method name and the class info above gives its interface, so
    // neither can be renamed freely. The process id is ignored: every caller belongs to
    // OwnSession.
    QDBusObjectPath GetSessionByPID(uint) {
        ++asked;
        return QDBusObjectPath(OwnSession);
    }
};

// Heard by the test itself: a signal after others from the same sender arrives after them.
class Marker : public QObject {
    Q_OBJECT
signals:
    void heard();
public slots:
    // Turns a D-Bus delivery, which is connected by slot name, into a Qt signal that QSignalSpy
    // can watch.
    void ping() { emit heard(); }
};

// Broadcasts one signal without a destination. A failed QVERIFY here records the failure but
// returns only from this helper, not from the calling test.
void send(QDBusConnection& bus, const QString& path, const QString& interface, const QString& name,
          const QVariantList& arguments = {}) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    QVERIFY(bus.send(signal));
}

// Sends a signal until the listener has heard one: the bus applies a subscription a moment after it is made.
bool sendUntilHeard(const std::function<void()>& sendOnce, QSignalSpy& heard) {
    // At most 100 rounds of 100 ms, so about ten seconds. The spy must be empty on entry,
    // otherwise nothing is sent and the result is true at once.
    for (int attempt = 0; attempt < 100 && heard.isEmpty(); ++attempt) {
        sendOnce();
        heard.wait(100);
    }
    return !heard.isEmpty();
}

#endif

// The kinds are the numbers in inputPutsIdleOff_data: 0 key, 1 pointer move, 2 click, and any
// other value a wheel turn.
void sendInput(QWidget& target, int kind) {
    switch (kind) {
    case 0: {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QApplication::sendEvent(&target, &key);
        break;
    }
    case 1: {
        // A move to where the pointer already is would be no move at all.
        static int step = 0;
        // The x position runs from 5 to 44 and then starts again, so two moves in a row differ and
        // stay inside the 100 px wide window.
        QTest::mouseMove(&target, QPoint(5 + (++step % 40), 5));
        break;
    }
    case 2:
        QTest::mouseClick(&target, Qt::LeftButton);
        break;
    default: {
        // The wheel event is built by hand with an angle delta of 120, which is one notch of an
        // ordinary mouse wheel.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&target, &wheel);
        break;
    }
    }
}

} // namespace

class TestLockTriggers : public QObject {
    Q_OBJECT
private slots:
    void idleAfterTheLimitWithoutInput();
    void inputPutsIdleOff_data();
    void inputPutsIdleOff();
    void pausedOrZeroNeverIdles();
#ifndef Q_OS_WIN
    // Declared under the same condition as its definition and the D-Bus helpers above, which do
    // not exist on Windows.
    void screenSaverAndSessionLock();
#endif
    void lockSettingsInTheSettingsFile_data();
    void lockSettingsInTheSettingsFile();
    void settingsWindowWritesTheLockSettings();
};

void TestLockTriggers::idleAfterTheLimitWithoutInput() {
    IdleWatcher watcher;
    QSignalSpy idle(&watcher, &IdleWatcher::idle);
    QElapsedTimer since;
    // Started before the limit is set, so the measured time covers the watcher's whole wait and
    // cannot come out shorter than it.
    since.start();
    watcher.setLimit(150ms);
    QVERIFY(idle.wait(5000));
    QVERIFY(since.elapsed() >= 150);
    QCOMPARE(idle.size(), 1);
    // Once idle, it stays quiet until it is restarted.
    QVERIFY(!idle.wait(400));
}

void TestLockTriggers::inputPutsIdleOff_data() {
    QTest::addColumn<int>("kind");
    // The numbers are passed on to sendInput and have to match its switch.
    QTest::newRow("key") << 0;
    QTest::newRow("pointer move") << 1;
    QTest::newRow("click") << 2;
    QTest::newRow("wheel") << 3;
}

// While input comes, idle waits; it comes a full limit after the last input, however slow the machine.
void TestLockTriggers::inputPutsIdleOff() {
    QFETCH(int, kind);
    QWidget window;
    window.resize(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The watcher is not told about the window, so it has to notice the input without being
    // pointed at a widget.
    IdleWatcher watcher;
    QSignalSpy idle(&watcher, &IdleWatcher::idle);
    QElapsedTimer sinceInput;
    // Stays -1 when idle never comes, which also fails the final check.
    qint64 quietWhenIdle = -1;
    // Runs inside the emission itself, so it takes the time at the moment of idle and not when the
    // loop below gets round to looking.
    connect(&watcher, &IdleWatcher::idle, this, [&] { quietWhenIdle = sinceInput.elapsed(); });
    // Has to run before the limit is set, as the lambda reads this timer and an unstarted one has
    // no defined elapsed time.
    sinceInput.start();
    watcher.setLimit(200ms);
    QElapsedTimer running;
    running.start();
    // 600 ms is three whole limits. A watcher that ignored the input would report idle after about
    // 200 ms, when the last input was only some 40 ms ago, and the check at the end would fail.
    while (running.elapsed() < 600 && idle.isEmpty()) {
        sendInput(window, kind);
        sinceInput.restart();
        QTest::qWait(40);
    }
    // However slow the machine, idle comes only once a whole limit has passed since the last input.
    if (idle.isEmpty())
        QVERIFY(idle.wait(5000));
    QVERIFY2(quietWhenIdle >= 200, qPrintable(QString::number(quietWhenIdle)));
}

void TestLockTriggers::pausedOrZeroNeverIdles() {
    IdleWatcher watcher;
    QSignalSpy idle(&watcher, &IdleWatcher::idle);
    // A limit of zero switches the watcher off; it does not mean idle at once.
    watcher.setLimit(0ms);
    QVERIFY(!idle.wait(300));
    watcher.setLimit(100ms);
    // Paused right after the limit is set, then watched for four times that limit.
    watcher.pause();
    QVERIFY(!idle.wait(400));
    QElapsedTimer since;
    since.start();
    // Resuming starts a full limit again. Had the time spent paused counted, idle would come at
    // once and the elapsed time would stay below 100 ms.
    watcher.resume();
    QVERIFY(idle.wait(5000));
    QVERIFY(since.elapsed() >= 100);
}

#ifndef Q_OS_WIN
// Real signals on a real bus: the screen saver's ActiveChanged and logind's Lock, as the desktop sends them.
void TestLockTriggers::screenSaverAndSessionLock() {
    PrivateBus bus;
    QVERIFY2(bus.isRunning(), "dbus-daemon is missing (scripts/bootstrap.sh installs it)");
    // Plays both logind and the screen saver. The markers go out on this connection too, because
    // only signals from one sender keep their order.
    QDBusConnection desktop = bus.connection(u"desktop"_s);
    QVERIFY(desktop.isConnected());
    SessionManager logind;
    // The object is registered before the service name, so whoever sees the name can already reach
    // the method.
    QVERIFY(desktop.registerObject(u"/org/freedesktop/login1"_s, &logind, QDBusConnection::ExportAllSlots));
    QVERIFY(desktop.registerService(u"org.freedesktop.login1"_s));

    // The private bus stands for both the session bus and the system bus.
    const QDBusConnection program = bus.connection(u"program"_s);
    ScreenLockListener listener(program, program);
    QVERIFY(listener.isListening());
    QSignalSpy locked(&listener, &ScreenLockListener::screenLocked);
    // The listener's call is answered by this thread's event loop, which the retrying compare
    // keeps running. Until it has the answer, the listener cannot tell its own session from
    // another.
    QTRY_COMPARE(logind.asked, 1);

    QDBusConnection test = bus.connection(u"test"_s);
    Marker marker;
    // The empty service name accepts the signal from any sender.
    QVERIFY(test.connect(QString(), u"/test"_s, u"test.Marker"_s, u"Ping"_s, &marker, SLOT(ping())));
    QSignalSpy marked(&marker, &Marker::heard);
    const auto sendMarker = [&] { send(desktop, u"/test"_s, u"test.Marker"_s, u"Ping"_s); };
    // Proves that the marker subscription works before the cases that must not lock rely on it.
    QVERIFY(sendUntilHeard(sendMarker, marked));

    struct Case {
        QString path, interface, name;
        QVariantList arguments;
        bool locks;
    };
    // The first case also makes sure the listener hears its own session's Lock, which the others rely on.
    const QList<Case> cases{
        {OwnSession, u"org.freedesktop.login1.Session"_s, u"Lock"_s, {}, true},
        {u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s, {true}, true},
        {u"/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s, {true}, true},
        {u"/org/gnome/ScreenSaver"_s, u"org.gnome.ScreenSaver"_s, u"ActiveChanged"_s, {true}, true},
        {u"/org/freedesktop/ScreenSaver"_s, u"org.freedesktop.ScreenSaver"_s, u"ActiveChanged"_s, {false}, false},
        {u"/org/freedesktop/login1/session/_32"_s, u"org.freedesktop.login1.Session"_s, u"Lock"_s, {}, false},
        {OwnSession, u"org.freedesktop.login1.Session"_s, u"Unlock"_s, {}, false},
    };
    for (const Case& c : cases) {
        // Needed for each case, since sendUntilHeard sends nothing while the spy still holds an
        // earlier lock.
        locked.clear();
        const QString what = c.interface + u"."_s + c.name + u" on "_s + c.path;
        if (c.locks) {
            // A signal that must lock may be sent several times, so only that it was heard counts,
            // not how often.
            QVERIFY2(sendUntilHeard([&] { send(desktop, c.path, c.interface, c.name, c.arguments); }, locked),
                     qPrintable(what));
            continue;
        }
        // Once the marker sent after it is heard, the signal has been delivered too.
        send(desktop, c.path, c.interface, c.name, c.arguments);
        marked.clear();
        sendMarker();
        QVERIFY(marked.wait(10000));
        QVERIFY2(locked.isEmpty(), qPrintable(what));
    }
}
#endif

void TestLockTriggers::lockSettingsInTheSettingsFile_data() {
    QTest::addColumn<QByteArray>("minutes");
    // Whole numbers from 0 to 999 are taken as they stand. Anything else gives the default of 10
    // instead of being cut to the range: 1000 becomes 10, not 999.
    QTest::addColumn<int>("expected");
    QTest::newRow("missing: the default") << QByteArray() << 10;
    QTest::newRow("never") << QByteArray("0") << 0;
    QTest::newRow("five") << QByteArray("5") << 5;
    QTest::newRow("the largest") << QByteArray("999") << 999;
    QTest::newRow("too large") << QByteArray("1000") << 10;
    QTest::newRow("negative") << QByteArray("-1") << 10;
    QTest::newRow("leading blank") << QByteArray(" 5") << 10;
    QTest::newRow("with a unit") << cp(u"5分") << 10;
    QTest::newRow("a word") << QByteArray("ten") << 10;
}

void TestLockTriggers::lockSettingsInTheSettingsFile() {
    QFETCH(QByteArray, minutes);
    QFETCH(int, expected);
    TestRunDirectory dir;
    // An unrelated entry, written first so that the last check can show it survives the writes in
    // between.
    QVERIFY(SettingsFile::writeYes(SettingsFile::rememberAccountKey(), true));
    // Null means that no value is written at all, which is how the first row differs from one with
    // an empty value.
    if (!minutes.isNull())
        QVERIFY(SettingsFile::writeValue(LockSettings::idleMinutesKey(), minutes));
    QCOMPARE(LockSettings::idleMinutes(), expected);
    // The screen lock locks unless the file says no.
    QVERIFY(LockSettings::onScreenLock());
    QVERIFY(LockSettings::setOnScreenLock(false));
    QVERIFY(!LockSettings::onScreenLock());
    // The name and the value are spelled out here rather than taken from LockSettings. Changing
    // either would make the program overlook what existing settings files hold, and this line
    // would notice.
    QCOMPARE(SettingsFile::readValue(cp(u"锁屏时锁定"), cp(u"锁屏时锁定")), cp(u"否"));
    QVERIFY(LockSettings::setIdleMinutes(7));
    // Values out of range are refused with false and leave the file alone: the 7 stored just
    // before is still there below.
    QVERIFY(!LockSettings::setIdleMinutes(-1));
    QVERIFY(!LockSettings::setIdleMinutes(1000));
    QCOMPARE(SettingsFile::readValue(cp(u"锁定分钟数"), cp(u"锁定分钟数")), QByteArray("7"));
    // The other entries stay readable as they were.
    QVERIFY(SettingsFile::readYes(SettingsFile::rememberAccountKey()));
}

void TestLockTriggers::settingsWindowWritesTheLockSettings() {
    TestRunDirectory dir;
    MessageRecorder messages;
    // Written before the window is created, which has to start from this value and not from the
    // default of 10.
    QVERIFY(SettingsFile::writeValue(LockSettings::idleMinutesKey(), "3"));
    Session session;
    UsageFigures usage;
    SettingsWindow window(session, usage);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* minutes = child<QSpinBox>(window, u"编辑框EX1锁定分钟数"_s);
    auto* onScreenLock = child<QCheckBox>(window, u"选择框EX1锁屏时锁定"_s);
    QCOMPARE(minutes->value(), 3);
    // Nothing is stored for the screen lock, so the box shows the default, which is on.
    QVERIFY(onScreenLock->isChecked());
    QCOMPARE(minutes->text(), u"3 分钟"_s);
    // On the settings page, clear of the password group.
    const auto* group = child<QGroupBox>(window, u"分组框EX1"_s);
    // With the same parent, the geometries share one coordinate system; otherwise the intersection
    // tests below would mean nothing.
    QCOMPARE(minutes->parentWidget(), group->parentWidget());
    QVERIFY(!minutes->geometry().intersects(group->geometry()));
    QVERIFY(!onScreenLock->geometry().intersects(group->geometry()));
    QVERIFY(minutes->isVisibleTo(&window));

    QSignalSpy changed(&window, &SettingsWindow::lockSettingsChanged);
    minutes->setValue(0);
    // Zero is shown as a word instead of a number with its unit, matching its meaning of no idle
    // lock.
    QCOMPARE(minutes->text(), u"从不"_s);
    QCOMPARE(SettingsFile::readValue(LockSettings::idleMinutesKey()), QByteArray("0"));
    QTest::mouseClick(onScreenLock, Qt::LeftButton);
    QCOMPARE(SettingsFile::readValue(LockSettings::onScreenLockKey()), SettingsFile::no());
    // One signal for each of the two changes, and each carries both settings: after the second, 0
    // minutes and no screen lock.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.last(), (QVariantList{0, false}));
    QVERIFY(messages.messages.isEmpty());
}

QTEST_MAIN(TestLockTriggers)
#include "TestLockTriggers.moc"
