#include "BuildSettings.h"
#include "vault/KdfCost.h"

#include <QtTest>

#include <sodium.h>

#include <cstring>

Q_DECLARE_METATYPE(KdfCost)

namespace {

SecretBytes secret(QByteArrayView bytes) {
    return SecretBytes(bytes);
}

QByteArray bytesOf(const SecretBytes& s) {
    return s.view().toByteArray();
}

} // namespace

class TestKdfCost : public QObject {
    Q_OBJECT
private slots:
    // Published answers of Argon2id 1.3: one lane (the reference implementation's own test) and four.
    void knownAnswers_data() {
        QTest::addColumn<KdfCost>("cost");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("hash");
        QTest::newRow("one lane") << KdfCost{2, 65536 * 1024, 1} << QByteArray("password") << QByteArray("somesalt")
                                  << QByteArray::fromHex(
                                         "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
        QTest::newRow("four lanes") << KdfCost{3, 65536 * 1024, 4} << QByteArray("password123")
                                    << QByteArray::fromBase64("vYIf7t4+1iJ04olWMh33Dw")
                                    << QByteArray::fromBase64("fPkXpfwAf4U6Tuk94Cu2v5CoBd8Ffjfa9IE3/IYVS5A");
    }
    void knownAnswers() {
        QFETCH(KdfCost, cost);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, hash);
        if (!cost.acceptable())
            QSKIP("this build's bound refuses the cost of the published answer");
        SecretBytes out(std::size_t(hash.size()));
        QVERIFY(cost.derive(secret(password), salt, out));
        QCOMPARE(bytesOf(out).toHex(), hash.toHex());
    }

    // With one lane the reference implementation gives what libsodium gave every record before lanes, so one
    // implementation derives both.
    void oneLaneIsLibsodiums_data() {
        QTest::addColumn<KdfCost>("cost");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("the least cost") << KdfCost::minimal() << QByteArray("pw");
        QTest::newRow("empty password") << KdfCost{2, 64 * 1024, 1} << QByteArray();
        QTest::newRow("code-page bytes") << KdfCost{3, 256 * 1024, 1} << QByteArray::fromHex("d6d0cec4c3dcc2eb00ff");
        QTest::newRow("long password") << KdfCost{1, 1024 * 1024, 1} << QByteArray(4096, 'x');
    }
    void oneLaneIsLibsodiums() {
        QFETCH(KdfCost, cost);
        QFETCH(QByteArray, password);
        QVERIFY(sodium_init() >= 0);
        const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        SecretBytes ours(32);
        QVERIFY(cost.derive(secret(password), salt, ours));
        SecretBytes theirs(32);
        QCOMPARE(crypto_pwhash(theirs.data(), theirs.size(), password.constData(), std::size_t(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.constData()), cost.opsLimit,
                               std::size_t(cost.memLimitBytes), crypto_pwhash_ALG_ARGON2ID13),
                 0);
        QCOMPARE(bytesOf(ours).toHex(), bytesOf(theirs).toHex());
        // Lanes change the key: a record must say how many it was made with.
        KdfCost twoLanes = cost;
        twoLanes.lanes = 2;
        if (twoLanes.memLimitBytes >= 16 * 1024) {
            SecretBytes other(32);
            QVERIFY(twoLanes.derive(secret(password), salt, other));
            QVERIFY(bytesOf(other) != bytesOf(ours));
        }
    }

    // Refused before anything is derived, with nothing left in the output.
    void refused_data() {
        QTest::addColumn<KdfCost>("cost");
        QTest::addColumn<int>("saltBytes");
        const unsigned long long most = 4 * BuildSettings::kdfLanes;
        QTest::newRow("no lane") << KdfCost{1, 64 * 1024, 0} << 16;
        QTest::newRow("more lanes than the bound") << KdfCost{1, 8 * 1024 * (most + 1), most + 1} << 16;
        QTest::newRow("less than 8 KiB a lane") << KdfCost{1, 24 * 1024, 4} << 16;
        QTest::newRow("no pass") << KdfCost{0, 64 * 1024, 1} << 16;
        QTest::newRow("more memory than the bound")
            << KdfCost{1, 4 * BuildSettings::kdfMemLimitKiB * 1024 + 1024, 1} << 16;
        QTest::newRow("salt too short") << KdfCost{1, 64 * 1024, 1} << 7;
    }
    void refused() {
        QFETCH(KdfCost, cost);
        QFETCH(int, saltBytes);
        QVERIFY(!cost.acceptable() || saltBytes < 8);
        SecretBytes out(32);
        std::memset(out.data(), 0xa5, out.size());
        QVERIFY(!cost.derive(secret("pw"), QByteArray(saltBytes, 's'), out));
        QCOMPARE(bytesOf(out), QByteArray(32, '\0'));
    }

    void bound() {
        const KdfCost build = KdfCost::defaultCost();
        QVERIFY(build.acceptable());
        QCOMPARE(build.lanes, BuildSettings::kdfLanes);
        KdfCost most = build;
        most.lanes = 4 * build.lanes;
        QVERIFY(most.acceptable());
        ++most.lanes;
        QVERIFY(!most.acceptable());
        // A record of fewer lanes is as hard to guess but slower to open: it is derived again.
        KdfCost oneLane = build;
        oneLane.lanes = 1;
        QCOMPARE(oneLane.weakerThan(build), build.lanes > 1);
        QVERIFY(!build.weakerThan(oneLane));
    }
};

QTEST_GUILESS_MAIN(TestKdfCost)
#include "TestKdfCost.moc"
