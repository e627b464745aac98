/*
 * Holds Argon2id::derive and KdfCost::derive to outside answers: published hashes, the RFC's
 * example and, for one lane, libsodium's crypto_pwhash run beside them. KdfCost adds a bound tied
 * to the build's settings on top of Argon2's own limits, and the refusal tests cover both layers.
 * Where a refusal is expected, the output is first filled with 0xa5 and must then read as zeros,
 * so a buffer left untouched cannot pass for a wiped one.
 */
#include "BuildSettings.h"
#include "vault/Argon2id.h"
#include "vault/KdfCost.h"
#include "vault/Sodium.h"

#include <QtTest>

#include <sodium.h>

#include <cstring>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

// Registered with Qt's type system so that the data tables can carry it in a column and QFETCH can
// take it out.
Q_DECLARE_METATYPE(KdfCost)
Q_DECLARE_METATYPE(Argon2id::Result)

namespace {

SecretBytes secret(QByteArrayView bytes) {
    return SecretBytes(bytes);
}

QByteArray bytesOf(const SecretBytes& s) {
    return s.view().toByteArray();
}

// Returns an empty array when the derivation fails, so a caller comparing the hash or its size
// fails too instead of seeing the filler bytes.
QByteArray derived(const Argon2id::Input& input, int outSize) {
    QByteArray out(outSize, '\xa5');
    if (Argon2id::derive(input, reinterpret_cast<unsigned char*>(out.data()), std::size_t(out.size())) !=
        Argon2id::Result::Derived)
        return {};
    return out;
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
        // The cost is given as passes, memory in bytes and lanes: 65536 * 1024 bytes is 64 MiB.
        // Argon2id::Input takes its memory in KiB instead.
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
        // The output's size is itself an input of Argon2, so it must be the published hash's size;
        // a longer output cut down would not match.
        SecretBytes out(std::size_t(hash.size()));
        QVERIFY(cost.derive(secret(password), salt, out));
        QCOMPARE(bytesOf(out).toHex(), hash.toHex());
    }

    // The RFC 9106 answer for Argon2id, which also takes a secret key and associated data.
    void rfcAnswer() {
        const QByteArray password(32, '\x01');
        const QByteArray salt(16, '\x02');
        const QByteArray secretKey(8, '\x03');
        const QByteArray associated(12, '\x04');
        // 32 KiB over 4 lanes is 8 KiB a lane, the least that Argon2 allows.
        Argon2id::Input input{password, salt, secretKey, associated, 3, 32, 4};
        QCOMPARE(derived(input, 32).toHex(), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
    }

    // Outside Argon2's limits, or without the memory: the reason, nothing left in the output.
    void coreRefuses_data() {
        QTest::addColumn<uint>("passes");
        QTest::addColumn<uint>("memoryKiB");
        QTest::addColumn<uint>("lanes");
        QTest::addColumn<int>("saltSize");
        QTest::addColumn<int>("outSize");
        QTest::addColumn<Argon2id::Result>("result");
        const auto bounds = Argon2id::Result::OutOfBounds;
        QTest::newRow("no pass") << 0u << 64u << 1u << 16 << 32 << bounds;
        QTest::newRow("no lane") << 1u << 64u << 0u << 16 << 32 << bounds;
        // Four lanes need 4 * 8 = 32 KiB, so 31 is the largest memory still refused.
        QTest::newRow("less than 8 KiB a lane") << 1u << 31u << 4u << 16 << 32 << bounds;
        QTest::newRow("salt of 7 bytes") << 1u << 64u << 1u << 7 << 32 << bounds;
        QTest::newRow("output of 3 bytes") << 1u << 64u << 1u << 16 << 3 << bounds;
        // 4 TiB, more than any machine here has or overcommits.
        QTest::newRow("more memory than there is") << 1u << 0xffffffffu << 4u << 16 << 32 << Argon2id::Result::NoMemory;
    }
    void coreRefuses() {
        QFETCH(uint, passes);
        QFETCH(uint, memoryKiB);
        QFETCH(uint, lanes);
        QFETCH(int, saltSize);
        QFETCH(int, outSize);
        QFETCH(Argon2id::Result, result);
#if defined(Q_OS_LINUX)
        QFile overcommit(u"/proc/sys/vm/overcommit_memory"_s);
        // Under overcommit mode 1 the kernel grants the reservation whatever its size, so the row
        // that counts on a failed allocation proves nothing there. The other rows run all the
        // same.
        if (memoryKiB == 0xffffffffu && overcommit.open(QIODevice::ReadOnly) && overcommit.readAll().trimmed() == "1")
            QSKIP("this machine hands out any amount of memory, so the allocation cannot fail");
#endif
        const QByteArray salt(saltSize, 's');
        const Argon2id::Input input{"pw", salt, {}, {}, passes, memoryKiB, lanes};
        QByteArray out(outSize, '\xa5');
        QCOMPARE(Argon2id::derive(input, reinterpret_cast<unsigned char*>(out.data()), std::size_t(out.size())),
                 result);
        QCOMPARE(out, QByteArray(outSize, '\0'));
    }

#if defined(Q_OS_LINUX)
    // A lane's thread that cannot start: the derivation gives up and says so (no lane left waiting for it),
    // output wiped.
    void threadsRefused() {
        if (geteuid() == 0)
            QSKIP("the process limit does not hold for root");
        rlimit before{};
        QVERIFY(getrlimit(RLIMIT_NPROC, &before) == 0);
        rlimit none = before;
        // The soft limit alone is lowered. The hard limit stays as it was, so a process without
        // privileges may raise the soft one again.
        none.rlim_cur = 1;
        QVERIFY(setrlimit(RLIMIT_NPROC, &none) == 0);
        QByteArray salt(16, 's');
        const Argon2id::Input input{"pw", salt, {}, {}, 1, 256, 4};
        QByteArray out(32, '\xa5');
        const Argon2id::Result result =
            Argon2id::derive(input, reinterpret_cast<unsigned char*>(out.data()), std::size_t(out.size()));
        // Put back before the result is compared: a failed QCOMPARE returns at once and would
        // leave the later tests unable to start threads.
        QVERIFY(setrlimit(RLIMIT_NPROC, &before) == 0);
        QCOMPARE(result, Argon2id::Result::NoThread);
        QCOMPARE(out, QByteArray(32, '\0'));
        // And with threads to be had it derives again.
        QCOMPARE(derived(input, 32).size(), 32);
    }
#endif

    // With one lane Argon2id gives what libsodium gave every record before lanes, so one derivation opens both.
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
        QVERIFY(sodiumReady());
        // Sixteen bytes, the fixed salt size of crypto_pwhash, which takes a bare pointer and no
        // length.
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
        // Two lanes need 2 * 8 KiB, so a cost with less memory than 16 KiB has no two-lane form to
        // compare with.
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
        // Four times the build's lanes is the most acceptable() lets through; bound() checks both
        // sides of that edge.
        const unsigned long long most = 4 * BuildSettings::kdfLanes;
        QTest::newRow("no lane") << KdfCost{1, 64 * 1024, 0} << 16;
        // The memory grows with the lanes, 8 KiB for each, so the lane count is what gets this row
        // refused and not a shortage of memory.
        QTest::newRow("more lanes than the bound") << KdfCost{1, 8 * 1024 * (most + 1), most + 1} << 16;
        // 24 KiB over 4 lanes leaves 6 KiB a lane.
        QTest::newRow("less than 8 KiB a lane") << KdfCost{1, 24 * 1024, 4} << 16;
        QTest::newRow("no pass") << KdfCost{0, 64 * 1024, 1} << 16;
        // One KiB above four times the build's memory.
        QTest::newRow("more memory than the bound")
            << KdfCost{1, 4 * BuildSettings::kdfMemLimitKiB * 1024 + 1024, 1} << 16;
        QTest::newRow("salt too short") << KdfCost{1, 64 * 1024, 1} << 7;
    }
    void refused() {
        QFETCH(KdfCost, cost);
        QFETCH(int, saltBytes);
        // Makes sure a row is refused for the reason it names: either the cost is out of bounds,
        // or the cost is fine and the salt is under 8 bytes.
        QVERIFY(!cost.acceptable() || saltBytes < 8);
        SecretBytes out(32);
        std::memset(out.data(), 0xa5, out.size());
        QCOMPARE(cost.derive(secret("pw"), QByteArray(saltBytes, 's'), out).result, Argon2id::Result::OutOfBounds);
        QCOMPARE(bytesOf(out), QByteArray(32, '\0'));
    }

    // The bound scales with the build's own cost, so a record made by a build with up to four
    // times the lanes still opens, and one lane more is refused.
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
        // With a build of one lane the two costs are equal, and neither is weaker than the other;
        // the expected value follows the build for that reason.
        QCOMPARE(oneLane.weakerThan(build), build.lanes > 1);
        QVERIFY(!build.weakerThan(oneLane));
    }
};

QTEST_GUILESS_MAIN(TestKdfCost)
#include "TestKdfCost.moc"
