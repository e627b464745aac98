/*
 * A TestRunDirectory must name an existing directory while the object lives.
 */
#include "TestSupport.h"

#include <QtTest>

class TestSmoke : public QObject {
    Q_OBJECT
private slots:
    void runDirectory() {
        TestRunDirectory dir;
        QVERIFY(QFileInfo(dir.path()).isDir());
    }
};

QTEST_MAIN(TestSmoke)
#include "TestSmoke.moc"
