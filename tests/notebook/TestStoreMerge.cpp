#include "notebook/StoreMerge.h"

#include "entries/EntryTable.h"

#include <QtTest>

using namespace StoreMerge;
using namespace Qt::StringLiterals;

namespace {

// A row written as "a=x,y": identity 'a' sixteen times, cells x and y; "=x" has no identity.
Row rowOf(const QString& text) {
    const qsizetype at = text.indexOf(u'=');
    Row row;
    if (at > 0)
        row.identity = QByteArray(IdentityBytes, text.at(0).toLatin1());
    for (const QString& cell : text.mid(at + 1).split(u','))
        row.cells.append(cell.toUtf8());
    return row;
}

Rows rowsOf(const QStringList& texts) {
    Rows rows;
    for (const QString& text : texts)
        rows.append(rowOf(text));
    return rows;
}

QString textOf(const Row& row) {
    QStringList cells;
    for (const QByteArray& cell : row.cells)
        cells.append(QString::fromUtf8(cell));
    const QString identity = row.identity.isEmpty() ? QString() : QString(QChar::fromLatin1(row.identity.at(0)));
    return identity + u'=' + cells.join(u',');
}

QStringList textsOf(const Rows& rows) {
    QStringList texts;
    for (const Row& row : rows)
        texts.append(textOf(row));
    return texts;
}

// A conflict written as "ours|theirs", a deleted side as "-".
QStringList conflictsOf(const Result& result, const Rows& ours, const Rows& theirs) {
    QStringList texts;
    for (const Conflict& c : result.conflicts)
        texts.append((c.ours < 0 ? u"-"_s : textOf(ours[c.ours])) + u'|' +
                     (c.theirs < 0 ? u"-"_s : textOf(theirs[c.theirs])));
    return texts;
}

} // namespace

Q_DECLARE_METATYPE(StoreMerge::Mode)

class TestStoreMerge : public QObject {
    Q_OBJECT
private slots:
    // Each rule of the three-way merge, with the rows it ends with (conflicts kept on this side) and the
    // conflicts it leaves for the user.
    void threeWay_data() {
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QStringList>("ours");
        QTest::addColumn<QStringList>("theirs");
        QTest::addColumn<QStringList>("merged"); // with every conflict decided for ours
        QTest::addColumn<QStringList>("conflicts");
        QTest::addColumn<Mode>("mode");
        const QStringList abc{u"a=1"_s, u"b=2"_s, u"c=3"_s};
        const QStringList none;
        QTest::newRow("nothing changed") << abc << abc << abc << abc << none << Mode::ByIdentity;
        QTest::newRow("changed here only") << abc << QStringList{u"a=1"_s, u"b=2x"_s, u"c=3"_s} << abc
                                           << QStringList{u"a=1"_s, u"b=2x"_s, u"c=3"_s} << none << Mode::ByIdentity;
        QTest::newRow("changed in the file only")
            << abc << abc << QStringList{u"a=1"_s, u"b=2y"_s, u"c=3"_s} << QStringList{u"a=1"_s, u"b=2y"_s, u"c=3"_s}
            << none << Mode::ByIdentity;
        QTest::newRow("added here") << abc << (abc + QStringList{u"d=4"_s}) << abc
                                    << QStringList{u"a=1"_s, u"b=2"_s, u"c=3"_s, u"d=4"_s} << none << Mode::ByIdentity;
        QTest::newRow("added in the file, after ours")
            << abc << QStringList{u"d=4"_s, u"a=1"_s, u"b=2"_s, u"c=3"_s}
            << QStringList{u"e=5"_s, u"a=1"_s, u"b=2"_s, u"c=3"_s}
            << QStringList{u"d=4"_s, u"a=1"_s, u"b=2"_s, u"c=3"_s, u"e=5"_s} << none << Mode::ByIdentity;
        QTest::newRow("deleted here, untouched there") << abc << QStringList{u"a=1"_s, u"c=3"_s} << abc
                                                       << QStringList{u"a=1"_s, u"c=3"_s} << none << Mode::ByIdentity;
        QTest::newRow("deleted there, untouched here") << abc << abc << QStringList{u"a=1"_s, u"b=2"_s}
                                                       << QStringList{u"a=1"_s, u"b=2"_s} << none << Mode::ByIdentity;
        QTest::newRow("deleted on both sides")
            << abc << QStringList{u"a=1"_s, u"c=3"_s} << QStringList{u"a=1"_s, u"c=3"_s}
            << QStringList{u"a=1"_s, u"c=3"_s} << none << Mode::ByIdentity;
        QTest::newRow("changed the same way on both sides")
            << abc << QStringList{u"a=1"_s, u"b=2z"_s, u"c=3"_s} << QStringList{u"a=1"_s, u"b=2z"_s, u"c=3"_s}
            << QStringList{u"a=1"_s, u"b=2z"_s, u"c=3"_s} << none << Mode::ByIdentity;
        QTest::newRow("changed differently on both sides")
            << abc << QStringList{u"a=1"_s, u"b=2x"_s, u"c=3"_s} << QStringList{u"a=1"_s, u"b=2y"_s, u"c=3"_s}
            << QStringList{u"a=1"_s, u"b=2x"_s, u"c=3"_s} << QStringList{u"b=2x|b=2y"_s} << Mode::ByIdentity;
        QTest::newRow("deleted here, changed there")
            << abc << QStringList{u"a=1"_s, u"c=3"_s} << QStringList{u"a=1"_s, u"b=2y"_s, u"c=3"_s}
            << QStringList{u"a=1"_s, u"c=3"_s} << QStringList{u"-|b=2y"_s} << Mode::ByIdentity;
        QTest::newRow("changed here, deleted there")
            << abc << QStringList{u"a=1"_s, u"b=2x"_s, u"c=3"_s} << QStringList{u"a=1"_s, u"c=3"_s}
            << QStringList{u"a=1"_s, u"b=2x"_s, u"c=3"_s} << QStringList{u"b=2x|-"_s} << Mode::ByIdentity;
        // A sort reorders the rows and changes none: the merge keeps this side's order and takes the file's edit.
        QTest::newRow("moved by a sort here, changed there")
            << abc << QStringList{u"c=3"_s, u"a=1"_s, u"b=2"_s} << QStringList{u"a=1"_s, u"b=2y"_s, u"c=3"_s}
            << QStringList{u"c=3"_s, u"a=1"_s, u"b=2y"_s} << none << Mode::ByIdentity;
        QTest::newRow("moved by a sort there, changed here")
            << abc << QStringList{u"a=1x"_s, u"b=2"_s, u"c=3"_s} << QStringList{u"c=3"_s, u"b=2"_s, u"a=1"_s}
            << QStringList{u"a=1x"_s, u"b=2"_s, u"c=3"_s} << none << Mode::ByIdentity;
        // Equal cells, other identities: two rows, each following its own history.
        QTest::newRow("equal in content, different in identity")
            << QStringList{u"a=1"_s, u"b=1"_s} << QStringList{u"a=1"_s, u"b=1x"_s} << QStringList{u"b=1"_s}
            << QStringList{u"b=1x"_s} << none << Mode::ByIdentity;
        QTest::newRow("the same row added on both sides is one row")
            << abc << (abc + QStringList{u"d=4"_s}) << (abc + QStringList{u"e=4"_s})
            << QStringList{u"a=1"_s, u"b=2"_s, u"c=3"_s, u"e=4"_s} << none << Mode::ByIdentity;
        QTest::newRow("one identity twice on a side matches by occurrence")
            << QStringList{u"a=1"_s, u"a=1"_s} << QStringList{u"a=1"_s, u"a=1x"_s}
            << QStringList{u"a=1"_s, u"a=1"_s, u"a=9"_s} << QStringList{u"a=1"_s, u"a=1x"_s, u"a=9"_s} << none
            << Mode::ByIdentity;
        QTest::newRow("nothing read before: both sides' rows, each once")
            << none << QStringList{u"d=4"_s, u"a=1"_s} << abc << QStringList{u"d=4"_s, u"a=1"_s, u"b=2"_s, u"c=3"_s}
            << none << Mode::ByIdentity;
        QTest::newRow("the same identity added with other cells")
            << none << QStringList{u"a=1"_s} << QStringList{u"a=2"_s} << QStringList{u"a=1"_s}
            << QStringList{u"a=1|a=2"_s} << Mode::ByIdentity;
        QTest::newRow("a notes cell counts like any other")
            << QStringList{u"a=1,n"_s} << QStringList{u"a=1,n"_s} << QStringList{u"a=1,m"_s} << QStringList{u"a=1,m"_s}
            << none << Mode::ByIdentity;

        // A store without identities: rows are matched by their exact cells.
        const QStringList old{u"=1"_s, u"=2"_s, u"=3"_s};
        QTest::newRow("no identities: untouched") << old << old << old << old << none << Mode::ByContent;
        QTest::newRow("no identities: changed in the file, sorted here")
            << old << QStringList{u"=3"_s, u"=2"_s, u"=1"_s} << QStringList{u"=1"_s, u"=2y"_s, u"=3"_s}
            << QStringList{u"=3"_s, u"=1"_s, u"=2y"_s} << none << Mode::ByContent;
        QTest::newRow("no identities: changed on both sides keeps both versions")
            << old << QStringList{u"=1"_s, u"=2x"_s, u"=3"_s} << QStringList{u"=1"_s, u"=2y"_s, u"=3"_s}
            << QStringList{u"=1"_s, u"=2x"_s, u"=3"_s, u"=2y"_s} << none << Mode::ByContent;
        QTest::newRow("no identities: deletions on each side")
            << old << QStringList{u"=1"_s, u"=3"_s, u"=4"_s} << QStringList{u"=2"_s, u"=3"_s}
            << QStringList{u"=3"_s, u"=4"_s} << none << Mode::ByContent;
        QTest::newRow("no identities: a row held twice, once deleted there")
            << QStringList{u"=1"_s, u"=1"_s} << QStringList{u"=1"_s, u"=1"_s} << QStringList{u"=1"_s}
            << QStringList{u"=1"_s} << none << Mode::ByContent;
        // Both computers read a store without identities and gave its rows identities of their own; the first
        // save after that merges by content, and the rows the file holds unchanged take the file's identities.
        QTest::newRow("identities made apart: by content, the file's kept")
            << QStringList{u"=1"_s, u"=2"_s, u"=3"_s} << QStringList{u"a=1"_s, u"b=2x"_s, u"c=3"_s}
            << QStringList{u"d=1"_s, u"e=2"_s, u"f=3"_s, u"g=4"_s}
            << QStringList{u"d=1"_s, u"b=2x"_s, u"f=3"_s, u"g=4"_s} << none << Mode::ByContent;
        // The file was written by a program that keeps no identities, the table has them.
        QTest::newRow("identities here only: by content")
            << QStringList{u"a=1"_s, u"b=2"_s} << QStringList{u"a=1"_s, u"b=2x"_s}
            << QStringList{u"=1"_s, u"=2"_s, u"=5"_s} << QStringList{u"a=1"_s, u"b=2x"_s, u"=5"_s} << none
            << Mode::ByContent;
    }
    void threeWay() {
        QFETCH(QStringList, base);
        QFETCH(QStringList, ours);
        QFETCH(QStringList, theirs);
        QFETCH(QStringList, merged);
        QFETCH(QStringList, conflicts);
        QFETCH(Mode, mode);
        const Rows o = rowsOf(ours);
        const Rows t = rowsOf(theirs);
        const Result result = merge(Base::of(rowsOf(base)), o, t);
        QCOMPARE(result.mode, mode);
        QCOMPARE(conflictsOf(result, o, t), conflicts);
        QVERIFY(resolve(result, o, t, {}).isEmpty() || conflicts.isEmpty());
        const QList<Choice> choices(conflicts.size(), Choice::Ours);
        QCOMPARE(textsOf(resolve(result, o, t, choices)), merged);
    }

    // Merging the other way round (theirs as ours) ends with the same rows, in another order: two machines
    // that merge each other's file agree. Conflicts are decided for the same version on both.
    void bothWaysAgree_data() { threeWay_data(); }
    void bothWaysAgree() {
        QFETCH(QStringList, base);
        QFETCH(QStringList, ours);
        QFETCH(QStringList, theirs);
        const Rows o = rowsOf(ours);
        const Rows t = rowsOf(theirs);
        const Result here = merge(Base::of(rowsOf(base)), o, t);
        const Result there = merge(Base::of(rowsOf(base)), t, o);
        QCOMPARE(there.conflicts.size(), here.conflicts.size());
        QStringList a = textsOf(resolve(here, o, t, QList<Choice>(here.conflicts.size(), Choice::Ours)));
        QStringList b = textsOf(resolve(there, t, o, QList<Choice>(there.conflicts.size(), Choice::Theirs)));
        // Equal cells added on both sides keep the identity of whichever side merged.
        for (QStringList* texts : {&a, &b}) {
            for (QString& text : *texts)
                text = text.section(u'=', 1);
            texts->sort();
        }
        QCOMPARE(b, a);
    }

    // Each choice for a conflict: one side's version, none where that side deleted it, or both, the file's
    // then under a new identity.
    void choices_data() {
        QTest::addColumn<QString>("conflict"); // "ours|theirs" of row b
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QStringList>("merged");
        QTest::newRow("both changed, ours") << u"x|y"_s << Choice::Ours << QStringList{u"a=1"_s, u"b=x"_s};
        QTest::newRow("both changed, theirs") << u"x|y"_s << Choice::Theirs << QStringList{u"a=1"_s, u"b=y"_s};
        QTest::newRow("both changed, both") << u"x|y"_s << Choice::Both << QStringList{u"a=1"_s, u"b=x"_s, u"*=y"_s};
        QTest::newRow("deleted here, ours") << u"-|y"_s << Choice::Ours << QStringList{u"a=1"_s};
        QTest::newRow("deleted here, theirs") << u"-|y"_s << Choice::Theirs << QStringList{u"a=1"_s, u"b=y"_s};
        QTest::newRow("deleted here, both") << u"-|y"_s << Choice::Both << QStringList{u"a=1"_s, u"b=y"_s};
        QTest::newRow("deleted there, theirs") << u"x|-"_s << Choice::Theirs << QStringList{u"a=1"_s};
        QTest::newRow("deleted there, both") << u"x|-"_s << Choice::Both << QStringList{u"a=1"_s, u"b=x"_s};
    }
    void choices() {
        QFETCH(QString, conflict);
        QFETCH(Choice, choice);
        QFETCH(QStringList, merged);
        const QString oursCell = conflict.section(u'|', 0, 0);
        const QString theirsCell = conflict.section(u'|', 1, 1);
        Rows o = rowsOf({u"a=1"_s});
        Rows t = rowsOf({u"a=1"_s});
        if (oursCell != u"-"_s)
            o.append(rowOf(u"b="_s + oursCell));
        if (theirsCell != u"-"_s)
            t.append(rowOf(u"b="_s + theirsCell));
        const Result result = merge(Base::of(rowsOf({u"a=1"_s, u"b=2"_s})), o, t);
        QCOMPARE(result.conflicts.size(), 1);
        QVERIFY(!allDecided({Choice::Undecided}, 1));
        QVERIFY(resolve(result, o, t, {Choice::Undecided}).isEmpty());
        const Rows rows = resolve(result, o, t, {choice});
        QStringList texts = textsOf(rows);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].identity != QByteArray(IdentityBytes, 'a') &&
                rows[i].identity != QByteArray(IdentityBytes, 'b')) {
                QCOMPARE(rows[i].identity.size(), IdentityBytes);
                texts[i] = u"*="_s + texts[i].section(u'=', 1);
            }
        }
        QCOMPARE(texts, merged);
    }

    // The base of a table read in place, on several cores for a large one, is the base of its rows: a merge
    // over it sees exactly the one row the file changed, wherever it lies, and nothing else.
    void baseOfTable_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("changed"); // from 0
        QTest::newRow("one row") << 1 << 0;
        QTest::newRow("first of many") << 30000 << 0;
        QTest::newRow("first of a later stretch") << 30000 << 8192;
        QTest::newRow("last of a stretch") << 30000 << 16383;
        QTest::newRow("last of many") << 30000 << 29999;
    }
    void baseOfTable() {
        QFETCH(int, rows);
        QFETCH(int, changed);
        EntryList entries;
        for (int i = 0; i < rows; ++i) {
            Entry entry;
            entry[Field::Category] = "category";
            entry[Field::Password] = "pw-" + QByteArray::number(i);
            entry[Field::Notes] = i % 3 ? QByteArray() : "notes";
            entry[Field::RowId] = QByteArray::number(i).rightJustified(RowIdBytes, '0');
            entries.append(entry);
        }
        EntryTable table;
        table.appendEntries(entries);
        const Rows ours = StoreMerge::rowsOf(table);
        Rows theirs = ours;
        theirs[changed].cells[2] += "-new";
        for (const Base& base : {Base::of(table), Base::of(ours)}) {
            QCOMPARE(base.rowCount(), rows);
            QVERIFY(base.hasIdentities());
            const Result result = merge(base, ours, theirs);
            QCOMPARE(result.mode, Mode::ByIdentity);
            QVERIFY(result.conflicts.isEmpty());
            QCOMPARE(result.changedFromTheirs, 1);
            QCOMPARE(result.addedFromTheirs, 0);
            QCOMPARE(result.deletedByTheirs, 0);
        }
    }

    // The base keeps no text: only identities and keyed digests, in guarded memory.
    void baseHoldsNoText() {
        const Base base = Base::of(rowsOf({u"a=secret-password-1"_s, u"=another-secret"_s}));
        QCOMPARE(base.rowCount(), 2);
        QVERIFY(!base.hasIdentities());
        QVERIFY(Base::of(rowsOf({u"a=1"_s})).hasIdentities());
        QVERIFY(Base().hasIdentities());
    }
};

QTEST_GUILESS_MAIN(TestStoreMerge)
#include "TestStoreMerge.moc"
