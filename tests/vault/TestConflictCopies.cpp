/*
 * Checks which file names count as conflict copies that a sync program left beside a store, and
 * which program made them. The table tries one name at a time against a list of names, with near
 * misses next to the accepted forms. The folder test then puts several copies, strangers and a
 * subfolder on a real disk and expects the store's own copies in name order. It repeats the check
 * on a reversed list, so that the order cannot come from the listing.
 */
#include "vault/ConflictCopies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ConflictCopies::Engine)

namespace {

// No engine: the name is not a conflict copy of the store.
constexpr int kNone = -1;

} // namespace

class TestConflictCopies : public QObject {
    Q_OBJECT
private slots:
    // One name beside the store: whether it is a conflict copy of it, and whose.
    void names_data() {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("name");
        // The engine is kept as an int so that kNone can stand in the same column as the enum's
        // values.
        QTest::addColumn<int>("engine");
        using E = ConflictCopies::Engine;
        const QString store = u"小明data.edb"_s;
        // Syncthing
        QTest::newRow("syncthing") << store << u"小明data.sync-conflict-20270104-111329-JZ2WTEU.edb"_s
                                   << int(E::Syncthing);
        // The device part is seven characters of base 32: capital letters and the digits 2 to 7.
        QTest::newRow("syncthing, device digits 2-7")
            << store << u"小明data.sync-conflict-20261231-235959-A2B3C7Z.edb"_s << int(E::Syncthing);
        QTest::newRow("syncthing, short device")
            << store << u"小明data.sync-conflict-20270104-111329-JZ2WTE.edb"_s << kNone;
        QTest::newRow("syncthing, lower-case device")
            << store << u"小明data.sync-conflict-20270104-111329-jz2wteu.edb"_s << kNone;
        QTest::newRow("syncthing, no time") << store << u"小明data.sync-conflict-JZ2WTEU.edb"_s << kNone;
        // The name must end with the store's extension; here .tmp follows it.
        QTest::newRow("syncthing, other extension")
            << store << u"小明data.sync-conflict-20270104-111329-JZ2WTEU.edb.tmp"_s << kNone;
        QTest::newRow("syncthing's temporary file") << store << u".syncthing.小明data.edb.tmp"_s << kNone;
        // The store's name need not end in data.edb. DL.edb is then in the list twice, and still
        // one copy is expected.
        QTest::newRow("syncthing, DL.edb")
            << u"DL.edb"_s << u"DL.sync-conflict-20270104-111329-JZ2WTEU.edb"_s << int(E::Syncthing);
        // Nextcloud and ownCloud
        QTest::newRow("nextcloud") << store << u"小明data (conflicted copy 2027-01-04 111329).edb"_s
                                   << int(E::Nextcloud);
        // A user name may stand between "copy" and the date.
        QTest::newRow("nextcloud with the user")
            << store << u"小明data (conflicted copy 小红 2027-01-04 111329).edb"_s << int(E::Nextcloud);
        // The older form joins its mark to the name with an underscore and writes the date without
        // dashes; it counts as the same engine.
        QTest::newRow("older owncloud") << store << u"小明data_conflict-20270104-111329.edb"_s << int(E::Nextcloud);
        QTest::newRow("nextcloud, no seconds") << store << u"小明data (conflicted copy 2027-01-04 1113).edb"_s << kNone;
        QTest::newRow("nextcloud, no space before")
            << store << u"小明data(conflicted copy 2027-01-04 111329).edb"_s << kNone;
        // Dropbox
        QTest::newRow("dropbox") << store << u"小明data (Ming's conflicted copy 2027-01-04).edb"_s << int(E::Dropbox);
        QTest::newRow("dropbox, a user with spaces and Chinese")
            << store << u"小明data (王 小明's conflicted copy 2027-01-04).edb"_s << int(E::Dropbox);
        // The apostrophe may be the typographic one (U+2019) as well as the plain one.
        QTest::newRow("dropbox, typographic apostrophe")
            << store << u"小明data (Ming’s conflicted copy 2027-01-04).edb"_s << int(E::Dropbox);
        // The counter has brackets of its own inside the outer pair, so the first closing bracket
        // does not end the mark.
        QTest::newRow("dropbox, second of the day")
            << store << u"小明data (Ming's conflicted copy 2027-01-04 (1)).edb"_s << int(E::Dropbox);
        // This falls between two forms: without a time it is not Nextcloud's, and without a user's
        // name it is not Dropbox's.
        QTest::newRow("dropbox, no user") << store << u"小明data (conflicted copy 2027-01-04).edb"_s << kNone;
        // Another store's copy, or the store itself
        QTest::newRow("the store itself") << store << store << kNone;
        QTest::newRow("another account's") << store << u"小红data.sync-conflict-20270104-111329-JZ2WTEU.edb"_s << kNone;
        // The store's name must match from the first character: xdata merely ends in data. The
        // next two rows ask the same of the other engines' forms.
        QTest::newRow("xdata is not data")
            << u"data.edb"_s << u"xdata.sync-conflict-20270104-111329-JZ2WTEU.edb"_s << kNone;
        QTest::newRow("xdata is not data, nextcloud")
            << u"data.edb"_s << u"xdata (conflicted copy 2027-01-04 111329).edb"_s << kNone;
        QTest::newRow("xdata is not data, dropbox")
            << u"data.edb"_s << u"xdata (Ming's conflicted copy 2027-01-04).edb"_s << kNone;
        // After 小明data comes a 2 where the mark should begin.
        QTest::newRow("a longer account's store")
            << store << u"小明data2.sync-conflict-20270104-111329-JZ2WTEU.edb"_s << kNone;
        QTest::newRow("a shorter account's copy is not ours")
            << u"小明2data.edb"_s << u"小明data.sync-conflict-20270104-111329-JZ2WTEU.edb"_s << kNone;
        // The extension starts at the last dot; cutting at the first would leave 王 小 as the
        // store's name.
        QTest::newRow("account name with a space and a dot")
            << u"王 小.明data.edb"_s << u"王 小.明data (conflicted copy 2027-01-04 111329).edb"_s << int(E::Nextcloud);
        QTest::newRow("account name with brackets")
            << u"a(b)[c]data.edb"_s << u"a(b)[c]data.sync-conflict-20270104-111329-JZ2WTEU.edb"_s << int(E::Syncthing);
        // Read as a regular expression, a+data would match aadata; the store's name has to be
        // taken literally.
        QTest::newRow("brackets are not patterns")
            << u"a+data.edb"_s << u"aadata.sync-conflict-20270104-111329-JZ2WTEU.edb"_s << kNone;
        // A date and time alone do not make a conflict copy; the mark of an engine is missing.
        QTest::newRow("a backup's name") << store << u"小明data20270104-111329-123.edb"_s << kNone;
        QTest::newRow("our temporary file") << store << u"小明data.edb.0123456789ab.vtmp"_s << kNone;
        QTest::newRow("a waiting rekey") << store << u"小明data.edb.rekey"_s << kNone;
        QTest::newRow("case differs") << store << u"小明DATA.sync-conflict-20270104-111329-JZ2WTEU.edb"_s << kNone;
    }
    void names() {
        QFETCH(QString, store);
        QFETCH(QString, name);
        QFETCH(int, engine);
        // The store and DL.edb are in the list too, so a single result also shows that neither was
        // taken for a copy.
        const QList<ConflictCopies::Copy> copies = ConflictCopies::among(store, {u"DL.edb"_s, store, name});
        if (engine == kNone) {
            // value(0) gives an empty Copy for an empty list, where an index would be out of
            // range.
            QVERIFY2(copies.isEmpty(), qPrintable(copies.value(0).fileName));
            return;
        }
        // The size is checked first because a failed QCOMPARE returns, which keeps copies[0] from
        // being read on an empty list.
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies[0].fileName, name);
        QCOMPARE(int(copies[0].engine), engine);
    }

    // Several copies of several engines in one real folder: all of the store's, in name order, and none of the
    // neighbours', whatever the listing's order; a folder of that name is no copy.
    void folder() {
        QTemporaryDir dir;
        const QStringList ours = {
            u"小明data (Ming's conflicted copy 2027-01-04).edb"_s,
            u"小明data (conflicted copy 2027-01-04 111329).edb"_s,
            u"小明data.sync-conflict-20270104-111329-JZ2WTEU.edb"_s,
            u"小明data.sync-conflict-20270105-080000-ABCDEFG.edb"_s,
        };
        // The store itself, copies of two other stores, and a name that merely ends like a copy of
        // ours.
        const QStringList others = {
            u"小明data.edb"_s,
            u"小红data.sync-conflict-20270104-111329-JZ2WTEU.edb"_s,
            u"DL.sync-conflict-20270104-111329-JZ2WTEU.edb"_s,
            u"x小明data (conflicted copy 2027-01-04 111329).edb"_s,
        };
        for (const QString& name : ours + others) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The name fits Syncthing's form in full, so being a folder is the one thing that can keep
        // it out.
        QVERIFY(QDir(dir.path()).mkdir(u"小明data.sync-conflict-20270106-080000-ABCDEFG.edb"_s));
        QStringList found;
        for (const ConflictCopies::Copy& copy : ConflictCopies::beside(dir.filePath(u"小明data.edb"_s)))
            found.append(copy.fileName);
        // QString sorts by code unit: the space comes before the dot, and the M of Ming before the
        // c of conflicted.
        QStringList expected = ours;
        expected.sort();
        QCOMPARE(found, expected);

        // The subfolder's name is left out here, because a bare list of names cannot show that it
        // is a folder.
        QStringList reversed = ours + others;
        std::reverse(reversed.begin(), reversed.end());
        found.clear();
        for (const ConflictCopies::Copy& copy : ConflictCopies::among(u"小明data.edb"_s, reversed))
            found.append(copy.fileName);
        QCOMPARE(found, expected);
    }
};

// The test needs no window, so it runs without a display.
QTEST_GUILESS_MAIN(TestConflictCopies)
#include "TestConflictCopies.moc"
