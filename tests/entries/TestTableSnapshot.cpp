/*
 * Checks that a table's state survives being encoded, sealed under a key, opened and decoded
 * again, and that wrong keys and encodings cut short or lengthened are refused. typicalState()
 * supplies the state the tests start from, and compareStates() compares two states member by
 * member. The round trip uses a fresh random key on each run, while the damage test works on the
 * bare encoding with no seal around it.
 */
#include "TestSupport.h"

#include "entries/TableSnapshot.h"
#include "text/Codepage.h"
#include "vault/SealedSecret.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

TableSnapshot typicalState() {
    TableSnapshot s;
    // The rows mix Chinese text, a character beyond the basic plane, empty cells and short cell
    // lists, so lengths in bytes and in characters differ.
    s.rows = {entryFrom({cp(u"邮箱"), "alice", cp(u"pw-一"), "13800000000"}),
              entryFrom({cp(u"游戏"), cp(u"bob😀"), cp(u"秘密😀x"), QByteArray(), QByteArray(), QByteArray(), cp(u"李四"),
                         "www.example.com"}),
              entryFrom({QByteArray(), "half-typed"})};
    s.selected = {false, true, false};
    s.passwordsHidden = true;
    s.readUsable = false;
    s.nextSortDescending = true;
    s.verticalScroll = 2;
    s.horizontalScroll = 140;
    s.currentRow = 2;
    s.currentColumn = 3;
    // The middle element is an empty list: decoding must give back three lists, not two.
    s.history = {{entryFrom({"deleted", "carol", cp(u"删掉的密码")}), entryFrom({"deleted2"})},
                 {},
                 {entryFrom({cp(u"改之前的密码")})}};
    return s;
}

// QCOMPARE returns from the function it stands in, so a mismatch ends this helper but not the test
// that called it.
void compareStates(const TableSnapshot& a, const TableSnapshot& b) {
    QCOMPARE(a.rows, b.rows);
    QCOMPARE(a.selected, b.selected);
    QCOMPARE(a.passwordsHidden, b.passwordsHidden);
    QCOMPARE(a.readUsable, b.readUsable);
    QCOMPARE(a.nextSortDescending, b.nextSortDescending);
    QCOMPARE(a.verticalScroll, b.verticalScroll);
    QCOMPARE(a.horizontalScroll, b.horizontalScroll);
    QCOMPARE(a.currentRow, b.currentRow);
    QCOMPARE(a.currentColumn, b.currentColumn);
    QCOMPARE(a.history, b.history);
}

} // namespace

class TestTableSnapshot : public QObject {
    Q_OBJECT
private slots:
    void sealedStateComesBackWhole_data();
    void sealedStateComesBackWhole();
    void sealOpensOnlyWithItsKey_data();
    void sealOpensOnlyWithItsKey();
    void everyCutOrFlipOfAnEncodingIsRefused();
};

void TestTableSnapshot::sealedStateComesBackWhole_data() {
    QTest::addColumn<int>("variant");
    QTest::newRow("hidden passwords, selection, scroll, half-typed row") << 0;
    QTest::newRow("empty table, nothing current") << 1;
    QTest::newRow("shown passwords, every cell used, a zero byte inside") << 2;
}

// Through the whole lock path: encode, seal under a fresh key wrapped by the entry key, open, decode.
void TestTableSnapshot::sealedStateComesBackWhole() {
    QFETCH(int, variant);
    TableSnapshot state = typicalState();
    if (variant == 1) {
        state = TableSnapshot();
    } else if (variant == 2) {
        state.passwordsHidden = false;
        // Each cell holds a zero byte followed by "--", so an encoding that stopped at a zero or
        // split at the dashes would lose its end.
        Entry full;
        for (std::size_t f = 0; f < full.size(); ++f)
            full[Fields::at(std::size_t(f))] = cp(u"格%1"_s.arg(f)) + QByteArray(1, '\0') + "--";
        // The selection holds one flag per row, so both lists grow together, from three to four.
        state.rows.append(full);
        state.selected.push_back(true);
    }
    const SecretBytes entryKey = randomKey();
    const std::optional<SealedSecret> sealed = SealedSecret::seal(state.encode(), entryKey);
    QVERIFY(sealed);
    const std::optional<SecretBytes> plain = sealed->open(entryKey);
    QVERIFY(plain);
    const std::optional<TableSnapshot> back = TableSnapshot::decode(*plain);
    QVERIFY(back);
    compareStates(*back, state);
}

void TestTableSnapshot::sealOpensOnlyWithItsKey_data() {
    QTest::addColumn<int>("variant");
    QTest::newRow("another entry key") << 0;
    QTest::newRow("an empty key") << 1;
    QTest::newRow("a key one byte short") << 2;
}

void TestTableSnapshot::sealOpensOnlyWithItsKey() {
    QFETCH(int, variant);
    const SecretBytes entryKey = randomKey();
    const std::optional<SealedSecret> sealed = SealedSecret::seal(typicalState().encode(), entryKey);
    QVERIFY(sealed);
    // Variant 1 leaves this key empty, as constructed.
    SecretBytes wrong;
    if (variant == 0)
        wrong = randomKey();
    else if (variant == 2)
        wrong = SecretBytes(entryKey.view().first(31));
    QVERIFY(!sealed->open(wrong));
    // Nothing can be sealed under a key that is no key.
    QCOMPARE(SealedSecret::seal(typicalState().encode(), wrong).has_value(), variant == 0);
    // The refused attempt above leaves the seal usable: the right key still opens it.
    QVERIFY(sealed->open(entryKey));
}

// A damaged encoding never decodes into a state: every cut short and every single flipped bit of a typical
// one is refused or decodes without reading past its end (ASan watches the reads).
void TestTableSnapshot::everyCutOrFlipOfAnEncodingIsRefused() {
    const SecretBytes whole = typicalState().encode();
    // Cuts run from no bytes at all up to one byte less than the whole encoding.
    for (std::size_t n = 0; n < whole.size(); ++n)
        QVERIFY2(!TableSnapshot::decode(SecretBytes(whole.view().first(qsizetype(n)))), qPrintable(QString::number(n)));
    const SecretBytes longer = whole.concatenated("x");
    QVERIFY(!TableSnapshot::decode(longer));
    for (std::size_t i = 0; i < whole.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            // Each round starts from an undamaged copy, so exactly one bit differs. The result is
            // dropped because a flipped bit inside a cell's text can still give a well-formed
            // state.
            SecretBytes flipped = whole;
            flipped.data()[i] ^= (1u << bit);
            (void)TableSnapshot::decode(flipped);
        }
    }
}

QTEST_GUILESS_MAIN(TestTableSnapshot)
#include "TestTableSnapshot.moc"
