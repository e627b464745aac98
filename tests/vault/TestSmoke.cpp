#include "TestSupport.h"

#include "vault/RunDirectory.h"

#include <QtTest>

class TestSmoke : public QObject {
    Q_OBJECT
private slots:
    void runDirectory() {
        TestRunDirectory dir;
        QVERIFY(QFileInfo(dir.path()).isDir());
    }

    // A test's override gives back what was there before it, not the program's own default: a helper that
    // makes a run folder inside a test that has one leaves the test's in place.
    void overridesNest() {
        const QString programFolder = RunDirectory::path();
        {
            TestRunDirectory outer;
            {
                TestRunDirectory inner;
                QCOMPARE(RunDirectory::path(), inner.path());
            }
            QCOMPARE(RunDirectory::path(), outer.path());
        }
        QCOMPARE(RunDirectory::path(), programFolder);
    }
};

QTEST_MAIN(TestSmoke)
#include "TestSmoke.moc"
