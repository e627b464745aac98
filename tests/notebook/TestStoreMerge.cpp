/*
 * Tests three-way merging of stored rows: a base, our side and the file's side go through merge,
 * which lists the outcome as items and conflicts, and resolve turns that list into rows once the
 * conflicts have choices. Hand-written cases spell rows as short texts, which helpers turn into
 * rows and back, so expectations read as lists of texts. Random histories are instead compared
 * with modelMerge, a second statement of the same rules. Result items and conflicts refer to rows
 * by index, so the same ours and theirs must be passed to merge, resolve and the text helpers.
 */
#include "notebook/StoreMerge.h"

#include "entries/EntryTable.h"

#include <QMap>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

using namespace StoreMerge;
using namespace Qt::StringLiterals;

namespace {

// A row written as "a=x,y": identity 'a' sixteen times, cells x and y; "=x" has no identity.
Row rowOf(const QString& text) {
    // Only an '=' past the first character leaves an identity. A text with no '=' gives -1, and
    // then the whole text is read as cells. Nothing after the '=' still splits into one empty
    // cell, not into none.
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

QString cellsTextOf(const Row& row) {
    QStringList cells;
    for (const QByteArray& cell : row.cells)
        cells.append(QString::fromUtf8(cell));
    return cells.join(u',');
}

QString textOf(const Row& row) {
    // Shows only the first byte of an identity, which is enough while rowOf fills it with one
    // letter. Identities that begin alike look the same here, so a fresh one has to be told by all
    // its bytes, as mergedTextsOf does.
    const QString identity = row.identity.isEmpty() ? QString() : QString(QChar::fromLatin1(row.identity.at(0)));
    return identity + u'=' + cellsTextOf(row);
}

QStringList textsOf(const Rows& rows) {
    QStringList texts;
    for (const Row& row : rows)
        texts.append(textOf(row));
    return texts;
}

// The merged rows, a row under an identity that none of the inputs held written as "*=x".
QStringList mergedTextsOf(const Rows& merged, const QList<const Rows*>& inputs) {
    QStringList texts = textsOf(merged);
    // A fresh identity is made at run time and cannot be written into an expectation, so it is
    // recognised by its absence from the inputs. "?=" marks one of the wrong length, which then
    // fails against an expected "*=". A row without identity counts as known when some input holds
    // such a row too, and stays "=x".
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const bool known = std::any_of(inputs.begin(), inputs.end(), [&](const Rows* rows) {
            return std::any_of(rows->begin(), rows->end(),
                               [&](const Row& row) { return row.identity == merged[i].identity; });
        });
        if (!known)
            texts[i] = (merged[i].identity.size() == IdentityBytes ? u"*="_s : u"?="_s) + cellsTextOf(merged[i]);
    }
    return texts;
}

// A conflict written as "ours|theirs", a deleted side as "-".
QStringList conflictsOf(const Result& result, const Rows& ours, const Rows& theirs) {
    QStringList texts;
    // The index is tested before the row is read: a negative one stands for the side that deleted
    // the row and is no place in its list.
    for (const Conflict& c : result.conflicts)
        texts.append((c.ours < 0 ? u"-"_s : textOf(ours[c.ours])) + u'|' +
                     (c.theirs < 0 ? u"-"_s : textOf(theirs[c.theirs])));
    return texts;
}

// The merge's rules written plainly, on whole texts instead of digests, for random histories to be held against.
Result modelMerge(const Rows& base, const Rows& ours, const Rows& theirs) {
    const auto withIdentity = [](const Rows& rows) {
        return std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.identity.size() == IdentityBytes; });
    };
    Result result;
    // One row without a full identity in any of the three inputs switches the whole merge to
    // content. An input with no rows passes the test, so an empty base leaves the decision to the
    // two sides.
    result.mode = withIdentity(base) && withIdentity(ours) && withIdentity(theirs) ? Mode::ByIdentity : Mode::ByContent;
    const auto content = [](const Row& row) {
        // The cell count and each cell's length go into the text so that different cells cannot
        // run together into one key: {"a", "b"} gives "2;1:a;1:b" and {"ab", ""} gives
        // "2;2:ab;0:".
        QByteArray text = QByteArray::number(row.cells.size());
        for (const QByteArray& cell : row.cells)
            text += ';' + QByteArray::number(cell.size()) + ':' + cell;
        return text;
    };
    using Key = std::pair<QByteArray, int>;
    const auto keysOf = [&](const Rows& rows) {
        // Numbers equal rows in the order they appear: identities a, b, a give (a,0), (b,0),
        // (a,1). The second a of one side therefore meets the second a of another, and a third
        // that only one side holds counts as added there.
        QMap<QByteArray, int> seen;
        QList<Key> keys;
        for (const Row& row : rows) {
            const QByteArray match = result.mode == Mode::ByIdentity ? row.identity : content(row);
            keys.append({match, seen[match]++});
        }
        return keys;
    };
    const QList<Key> baseKeys = keysOf(base), oursKeys = keysOf(ours), theirsKeys = keysOf(theirs);
    std::map<Key, QByteArray> was;
    // Occurrence numbers make the keys within one list distinct, so neither this map nor theirsAt
    // overwrites an entry when rows repeat.
    for (qsizetype b = 0; b < base.size(); ++b)
        was[baseKeys[b]] = content(base[b]);
    std::map<Key, int> theirsAt;
    for (int t = 0; t < theirs.size(); ++t)
        theirsAt[theirsKeys[t]] = t;
    // An empty optional means the base did not hold the key. It compares unequal to every content,
    // so a row added on both sides with different cells fails both "unchanged" tests below and
    // becomes a conflict.
    const auto before = [&was](const Key& key) {
        const auto found = was.find(key);
        return found == was.end() ? std::optional<QByteArray>() : found->second;
    };
    std::vector<bool> matched(std::size_t(theirs.size()));
    // Positions in result.items of the rows added here, grouped by content and in our order, for
    // the pass over theirs to pair equal additions with.
    std::map<QByteArray, QList<qsizetype>> oursAdded;
    const auto conflict = [&result](int o, int t) {
        // The item stores the conflict's position in result.conflicts, so the size has to be read
        // before the conflict is appended.
        result.items.append({Result::Source::Conflict, int(result.conflicts.size())});
        result.conflicts.append({o, t});
    };
    for (int o = 0; o < ours.size(); ++o) {
        const QByteArray mine = content(ours[o]);
        const std::optional<QByteArray> old = before(oursKeys[o]);
        const auto there = theirsAt.find(oursKeys[o]);
        // Both sides hold the key. Our row stays if the two agree or the file still has the base's
        // cells; the file's row is taken if only it changed; otherwise both changed. The file's
        // index is noted as identityOf only for equal cells, as only then do the two rows stand
        // for one. By content the key is the cells themselves, so the first case is the only one
        // reached.
        if (there != theirsAt.end()) {
            const int t = there->second;
            matched[std::size_t(t)] = true;
            const QByteArray yours = content(theirs[t]);
            if (mine == yours || old == yours) {
                result.items.append({Result::Source::Ours, o, mine == yours ? t : -1});
            } else if (old == mine) {
                result.items.append({Result::Source::Theirs, t});
                ++result.changedFromTheirs;
            } else {
                conflict(o, t);
            }
        } else if (!old) {
            // Neither the file nor the base has the key, so the row is new here. Its position is
            // noted before the append, while the size still equals the index it will get.
            oursAdded[mine].append(result.items.size());
            result.items.append({Result::Source::Ours, o});
        } else if (old == mine) {
            // The file deleted a row that we left alone, so no item is made and only the counter
            // shows it. If we had changed it, the deletion would discard our edit, hence the
            // conflict in the last branch.
            ++result.deletedByTheirs;
        } else {
            conflict(o, -1);
        }
    }
    // What is left in theirs has no partner under our keys. These items come after all of ours, in
    // the file's order, wherever the file had them.
    for (int t = 0; t < theirs.size(); ++t) {
        if (matched[std::size_t(t)])
            continue;
        const QByteArray yours = content(theirs[t]);
        const std::optional<QByteArray> old = before(theirsKeys[t]);
        if (!old) {
            // An equal row added on both sides under different keys stays one row: ours d=4 and
            // theirs e=4 leave our item, with identityOf pointing at e. takeFirst uses each of our
            // rows once, so two equal additions in the file need two here, and a surplus one is
            // appended as new.
            if (QList<qsizetype>& same = oursAdded[yours]; !same.isEmpty()) {
                result.items[same.takeFirst()].identityOf = t;
                continue;
            }
            result.items.append({Result::Source::Theirs, t});
            ++result.addedFromTheirs;
        } else if (old != yours) {
            conflict(-1, t);
        }
    }
    const auto unchanged = [&](const Rows& side) {
        // Compares position by position, so a mere reordering already counts as a change.
        // Identities are compared only where the base row has a full one: rows that were given an
        // identity after the base was read still count as unchanged.
        if (side.size() != base.size())
            return false;
        for (qsizetype i = 0; i < side.size(); ++i)
            if (content(side[i]) != content(base[i]) ||
                (base[i].identity.size() == IdentityBytes && base[i].identity != side[i].identity))
                return false;
        return true;
    };
    // Runs after the full merge and replaces its order with that of the side that did change. The
    // conflicts need no clearing, because a conflict takes a change on both sides. If the file
    // changed nothing, there is nothing to report from it and the counters go to zero.
    if (unchanged(theirs)) {
        result.items.clear();
        for (int o = 0; o < ours.size(); ++o)
            result.items.append({Result::Source::Ours, o});
        result.addedFromTheirs = result.changedFromTheirs = result.deletedByTheirs = 0;
    } else if (unchanged(ours)) {
        // Here the counters stay: the rows come out in the file's order, but what it added,
        // changed and deleted is still news to this side.
        result.items.clear();
        for (int t = 0; t < theirs.size(); ++t)
            result.items.append({Result::Source::Theirs, t});
    }
    if (result.mode == Mode::ByContent) {
        // Matching by content ignores identities, so two surviving rows may carry the same one.
        // The first item in the merged order keeps it and later ones are marked for a fresh one.
        // No item is a conflict in this mode, so each index can be read as a row of ours or
        // theirs.
        QSet<QByteArray> held;
        for (Result::Item& item : result.items) {
            QByteArray identity =
                item.source == Result::Source::Ours ? ours[item.index].identity : theirs[item.index].identity;
            // The file's identity wins for a row both sides hold, provided it has one; a file
            // without identities leaves ours in place. With ours a=z, b=y and theirs b=z, the
            // first row becomes b, and our own b=y then finds b held and is marked fresh.
            if (item.source == Result::Source::Ours && item.identityOf >= 0 &&
                theirs[item.identityOf].identity.size() == IdentityBytes)
                identity = theirs[item.identityOf].identity;
            if (identity.size() != IdentityBytes)
                continue;
            item.freshIdentity = held.contains(identity);
            held.insert(identity);
        }
    }
    return result;
}

QString textOf(const Result& result) {
    QStringList items;
    // Writes out each part of a result that the tests compare, with items and conflicts in order,
    // so that one text comparison covers them all and a failure prints both sides.
    for (const Result::Item& item : result.items)
        items.append(u"%1%2>%3%4"_s.arg(int(item.source))
                         .arg(item.index)
                         .arg(item.identityOf)
                         .arg(item.freshIdentity ? u"*"_s : QString()));
    QStringList conflicts;
    for (const Conflict& c : result.conflicts)
        conflicts.append(u"%1|%2"_s.arg(c.ours).arg(c.theirs));
    return u"%1 [%2] {%3} +%4 ~%5 -%6"_s.arg(int(result.mode))
        .arg(items.join(u' '), conflicts.join(u' '))
        .arg(result.addedFromTheirs)
        .arg(result.changedFromTheirs)
        .arg(result.deletedByTheirs);
}

// A small random history: a base of a few rows from a small set of identities (some missing) and cells, and
// each side made from it by deletions, changes, insertions (new rows, copies, repeated identities) and moves.
struct History {
    Rows base, ours, theirs;
};

// Up to baseRows rows in the base and edits edits a side, identities from kinds of them and first cells from as
// many values.
History randomHistory(QRandomGenerator& random, int baseRows = 6, int edits = 4, int kinds = 6) {
    // Gives 0 to n - 1, so n must be at least 1. Used as a count it stays below its bound: the
    // default of 6 base rows gives 0 to 5, and 4 edits give 0 to 3.
    const auto pick = [&random](int n) { return int(random.bounded(n)); };
    const bool identities = pick(3) != 0;
    const auto newRow = [&]() {
        Row row;
        // Two in three histories give a row an identity eleven times in twelve, so that many merge
        // by identity while a stray row without one turns others to content. The remaining third
        // gives one to a quarter of the rows, which keeps the mixed cases frequent.
        if (!identities ? pick(4) == 0 : pick(12) != 0) {
            const int kind = pick(kinds);
            // Up to 26 kinds are single letters that textOf can show. Beyond that the number is
            // padded on the left to full length, so that kind 42 ends in "--42" and identities
            // stay distinct.
            row.identity = kinds <= 26 ? QByteArray(IdentityBytes, char('a' + kind))
                                       : QByteArray::number(kind).rightJustified(IdentityBytes, '-');
        }
        // Few values make equal rows common: 6 kinds give a first cell from 0 to 4, and the second
        // is "n" once in five. Without such repeats, pairing by occurrence and equal additions
        // would hardly be tried.
        row.cells = {QByteArray::number(pick(kinds * 2 / 3 + 1)), pick(5) ? QByteArray() : "n"};
        return row;
    };
    History h;
    for (int i = pick(baseRows); i > 0; --i)
        h.base.append(newRow());
    const auto edit = [&](Rows rows) {
        // Works on its own copy, so the base stays as it was for the other side. An edit that
        // needs a row does nothing on an empty list, and a move needs two.
        for (int steps = pick(edits); steps > 0; --steps) {
            const int at = rows.isEmpty() ? 0 : pick(int(rows.size()));
            switch (pick(5)) {
            case 0:
                if (!rows.isEmpty())
                    rows.removeAt(at);
                break;
            case 1:
                // Only x, y or z is appended, so both sides sometimes make the same change to a
                // row and sometimes a different one.
                if (!rows.isEmpty())
                    rows[at].cells[0] += char('x' + pick(3));
                break;
            case 2:
                rows.insert(pick(int(rows.size()) + 1), newRow());
                break;
            case 3:
                // The copy keeps its identity, which is how one side comes to hold an identity
                // twice.
                if (!rows.isEmpty())
                    rows.insert(pick(int(rows.size()) + 1), rows[at]);
                break;
            default:
                if (rows.size() > 1)
                    rows.move(at, pick(int(rows.size())));
                break;
            }
        }
        return rows;
    };
    // One time in five a side is the base as it stands, to reach the rule that the other side's
    // order is then taken whole.
    h.ours = pick(5) ? edit(h.base) : h.base;
    h.theirs = pick(5) ? edit(h.base) : h.base;
    return h;
}

} // namespace

Q_DECLARE_METATYPE(StoreMerge::Mode)

class TestStoreMerge : public QObject {
    Q_OBJECT
private slots:
    // Each rule of the three-way merge, with the rows it ends with (conflicts kept on this side) and the
    // conflicts it leaves for the user.
    void threeWay_data() {
        // Each row of data is a base with its two sides. The merged texts are compared in order,
        // so they fix where a row ends up as well as which rows survive.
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
        // The first a is the same everywhere. The second was changed only here, so 1x stays. The
        // third, a=9, has no partner in the base or in ours and is added.
        QTest::newRow("one identity twice on a side matches by occurrence")
            << QStringList{u"a=1"_s, u"a=1"_s} << QStringList{u"a=1"_s, u"a=1x"_s}
            << QStringList{u"a=1"_s, u"a=1"_s, u"a=9"_s} << QStringList{u"a=1"_s, u"a=1x"_s, u"a=9"_s} << none
            << Mode::ByIdentity;
        // An empty base makes each row an addition. Row a, equal on both sides, is matched by
        // identity and stays in our place; b and c follow after ours.
        QTest::newRow("nothing read before: both sides' rows, each once")
            << none << QStringList{u"d=4"_s, u"a=1"_s} << abc << QStringList{u"d=4"_s, u"a=1"_s, u"b=2"_s, u"c=3"_s}
            << none << Mode::ByIdentity;
        QTest::newRow("the same identity added with other cells")
            << none << QStringList{u"a=1"_s} << QStringList{u"a=2"_s} << QStringList{u"a=1"_s}
            << QStringList{u"a=1|a=2"_s} << Mode::ByIdentity;
        QTest::newRow("a notes cell counts like any other")
            << QStringList{u"a=1,n"_s} << QStringList{u"a=1,n"_s} << QStringList{u"a=1,m"_s} << QStringList{u"a=1,m"_s}
            << none << Mode::ByIdentity;
        // A side that holds exactly the base's rows in its order changed nothing: the other side as it is.
        const QStringList ab{u"a=1"_s, u"b=2"_s};
        QTest::newRow("unchanged here, sorted there: the file's order")
            << ab << ab << QStringList{u"b=2"_s, u"a=1"_s} << QStringList{u"b=2"_s, u"a=1"_s} << none
            << Mode::ByIdentity;
        QTest::newRow("unchanged here, a row inserted first there")
            << ab << ab << QStringList{u"n=9"_s, u"a=1"_s} << QStringList{u"n=9"_s, u"a=1"_s} << none
            << Mode::ByIdentity;
        QTest::newRow("unchanged there, sorted here") << ab << QStringList{u"b=2"_s, u"a=1"_s} << ab
                                                      << QStringList{u"b=2"_s, u"a=1"_s} << none << Mode::ByIdentity;
        QTest::newRow("unchanged there, a row inserted first here")
            << ab << QStringList{u"n=9"_s, u"b=2"_s} << ab << QStringList{u"n=9"_s, u"b=2"_s} << none
            << Mode::ByIdentity;
        // Neither side equals the base, since ours is reordered and theirs is edited, so the
        // ordinary rules apply: our order with the file's cells for a.
        QTest::newRow("sorted here only, not unchanged: the file's edit in our order")
            << ab << QStringList{u"b=2"_s, u"a=1"_s} << QStringList{u"a=1y"_s, u"b=2"_s}
            << QStringList{u"b=2"_s, u"a=1y"_s} << none << Mode::ByIdentity;
        // The cells still match the base row by row, but c stands where b was, so this side is not
        // unchanged. By the rules b was deleted here and untouched there, and c was added here.
        // Taking the file's order instead would bring b back and lose c.
        QTest::newRow("a row under another identity here is a change")
            << ab << QStringList{u"a=1"_s, u"c=2"_s} << QStringList{u"b=2"_s, u"a=1"_s}
            << QStringList{u"a=1"_s, u"c=2"_s} << none << Mode::ByIdentity;
        // Matched by occurrence alone, the swap would look like two changed rows in the old order.
        // Because this side equals the base, the file's rows are taken as they stand.
        QTest::newRow("one identity twice, unchanged here: the file's order")
            << QStringList{u"a=1"_s, u"a=2"_s} << QStringList{u"a=1"_s, u"a=2"_s} << QStringList{u"a=2"_s, u"a=1"_s}
            << QStringList{u"a=2"_s, u"a=1"_s} << none << Mode::ByIdentity;

        // A store without identities: rows are matched by their exact cells.
        const QStringList old{u"=1"_s, u"=2"_s, u"=3"_s};
        QTest::newRow("no identities: untouched") << old << old << old << old << none << Mode::ByContent;
        // By content an edit is a deletion and an addition: =2 is gone from the file and drops
        // out, and =2y is new and goes last, after our 3 and 1.
        QTest::newRow("no identities: changed in the file, sorted here")
            << old << QStringList{u"=3"_s, u"=2"_s, u"=1"_s} << QStringList{u"=1"_s, u"=2y"_s, u"=3"_s}
            << QStringList{u"=3"_s, u"=1"_s, u"=2y"_s} << none << Mode::ByContent;
        // Both sides lack =2 and each adds a row of its own. Nothing links the two versions, so
        // both stay and no conflict is raised.
        QTest::newRow("no identities: changed on both sides keeps both versions")
            << old << QStringList{u"=1"_s, u"=2x"_s, u"=3"_s} << QStringList{u"=1"_s, u"=2y"_s, u"=3"_s}
            << QStringList{u"=1"_s, u"=2x"_s, u"=3"_s, u"=2y"_s} << none << Mode::ByContent;
        // Row =1 was deleted there and =2 here, each untouched on the other side, so both go. =3
        // is common to both and =4 was added here.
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
        QTest::newRow("no identities: unchanged here, sorted there")
            << old << old << QStringList{u"=3"_s, u"=1"_s, u"=2"_s} << QStringList{u"=3"_s, u"=1"_s, u"=2"_s} << none
            << Mode::ByContent;
        QTest::newRow("no identities: unchanged here, a row inserted first there")
            << old << old << QStringList{u"=9"_s, u"=1"_s, u"=2"_s, u"=3"_s}
            << QStringList{u"=9"_s, u"=1"_s, u"=2"_s, u"=3"_s} << none << Mode::ByContent;
        // The table gave the rows of a store without identities its own as it read them: still unchanged.
        QTest::newRow("no identities: given ones here only, unchanged, sorted there")
            << old << QStringList{u"a=1"_s, u"b=2"_s, u"c=3"_s} << QStringList{u"=2"_s, u"=3"_s, u"=1"_s}
            << QStringList{u"=2"_s, u"=3"_s, u"=1"_s} << none << Mode::ByContent;
        QTest::newRow("no identities: unchanged there, sorted here")
            << old << QStringList{u"a=3"_s, u"b=1"_s, u"c=2"_s} << old << QStringList{u"a=3"_s, u"b=1"_s, u"c=2"_s}
            << none << Mode::ByContent;
        // Rows with and without identities merge by content; both versions of a row changed on both sides
        // are kept, never two under one identity: the file's takes a fresh one.
        QTest::newRow("mixed: changed on both sides, the second version under a fresh identity")
            << QStringList{u"j=0"_s, u"=z"_s} << QStringList{u"j=1"_s, u"a=z"_s} << QStringList{u"j=2"_s, u"b=z"_s}
            << QStringList{u"j=1"_s, u"b=z"_s, u"*=2"_s} << none << Mode::ByContent;
        QTest::newRow("mixed: changed the same way on both sides is one row")
            << QStringList{u"j=0"_s, u"=z"_s} << QStringList{u"j=1"_s, u"=z"_s} << QStringList{u"j=1"_s, u"=z"_s}
            << QStringList{u"j=1"_s, u"=z"_s} << none << Mode::ByContent;
        // The file holds the base's rows in another order. Its j=0 is still the base's content and
        // missing here, so it counts as deleted here and does not return beside j=1.
        QTest::newRow("mixed: changed here, untouched there")
            << QStringList{u"j=0"_s, u"=z"_s} << QStringList{u"j=1"_s, u"=z"_s} << QStringList{u"=z"_s, u"j=0"_s}
            << QStringList{u"j=1"_s, u"=z"_s} << none << Mode::ByContent;
        // Without usable identities this is no conflict: =0 is missing on both sides and =2 is an
        // addition in the file, which goes last and keeps j because no other row holds it.
        QTest::newRow("mixed: deleted here, changed there")
            << QStringList{u"j=0"_s, u"=z"_s} << QStringList{u"=z"_s} << QStringList{u"j=2"_s, u"=z"_s}
            << QStringList{u"=z"_s, u"j=2"_s} << none << Mode::ByContent;
        // Our row that the file holds with other cells takes the file's identity; ours under it then a new one.
        QTest::newRow("mixed: the file's identity taken, its holder here under a fresh one")
            << QStringList{u"=q"_s} << QStringList{u"a=z"_s, u"b=y"_s} << QStringList{u"b=z"_s}
            << QStringList{u"b=z"_s, u"*=y"_s} << none << Mode::ByContent;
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
        // With conflicts open, resolve must give no rows at all instead of a merge with some
        // missing. Cases without conflicts are let through, as an empty list of choices is
        // complete for them.
        QVERIFY(resolve(result, o, t, {}).isEmpty() || conflicts.isEmpty());
        // The expected number of conflicts serves as the real one, since the comparison above has
        // already shown them equal.
        const QList<Choice> choices(conflicts.size(), Choice::Ours);
        const Rows b = rowsOf(base);
        const Rows rows = resolve(result, o, t, choices);
        QCOMPARE(mergedTextsOf(rows, {&b, &o, &t}), merged);
        // Checked only by content, because a merge by identity may rightly keep an identity twice
        // when a side held it twice.
        if (mode == Mode::ByContent) {
            QSet<QByteArray> identities;
            for (const Row& row : rows) {
                QVERIFY2(row.identity.isEmpty() || !identities.contains(row.identity), qPrintable(textOf(row)));
                identities.insert(row.identity);
            }
        }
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
        // Equal cells added on both sides keep the identity of whichever side merged, and a fresh identity is
        // random, so only the cells are compared.
        const auto cellTexts = [](const Rows& rows) {
            QStringList texts;
            for (const Row& row : rows)
                texts.append(cellsTextOf(row));
            texts.sort();
            return texts;
        };
        const QStringList a = cellTexts(resolve(here, o, t, QList<Choice>(here.conflicts.size(), Choice::Ours)));
        // With the sides swapped, the version called ours in the first merge is theirs in this
        // one, so the opposite choice picks the same cells.
        const QStringList b = cellTexts(resolve(there, t, o, QList<Choice>(there.conflicts.size(), Choice::Theirs)));
        QCOMPARE(b, a);
    }

    // Random small histories give the result of the rules written plainly, and lose nothing: every row either
    // side holds is in the merge (every conflict decided for both), or was deleted on the other side
    // unchanged on this one. By content no identity is held twice.
    void randomHistories() {
        // A fixed seed draws the same histories again on the next run, so a failing round can be
        // repeated.
        QRandomGenerator random(20270104);
        for (int round = 0; round < 20000; ++round) {
            const History h = randomHistory(random);
            const Result result = merge(Base::of(h.base), h.ours, h.theirs);
            const QString story = u"base %1, ours %2, theirs %3"_s.arg(
                textsOf(h.base).join(u' '), textsOf(h.ours).join(u' '), textsOf(h.theirs).join(u' '));
            // The inputs are appended to both texts, so they cannot affect the outcome but appear
            // in the message of a failure.
            QCOMPARE(textOf(result) + u" for "_s + story,
                     textOf(modelMerge(h.base, h.ours, h.theirs)) + u" for "_s + story);

            // Deciding for both keeps each version in a conflict, so cells that are missing
            // afterwards were dropped by the merge and not by a choice.
            const Rows rows = resolve(result, h.ours, h.theirs, QList<Choice>(result.conflicts.size(), Choice::Both));
            const auto cellsOf = [](const Rows& from) {
                QStringList texts;
                for (const Row& row : from)
                    texts.append(QString::fromUtf8(row.cells.join(',')));
                return texts;
            };
            const QStringList merged = cellsOf(rows);
            const QStringList baseTexts = cellsOf(h.base);
            // A row may vanish only with cells that the base had, as a deletion or a change on the
            // other side overrides only an untouched row. If ours is 1x and the file deleted its
            // base row 1, then 1x is not in the base and has to be in the merge.
            for (const Rows* side : {&h.ours, &h.theirs})
                for (const QString& cells : cellsOf(*side)) {
                    QVERIFY2(merged.contains(cells) || baseTexts.contains(cells),
                             qPrintable(cells + u" lost: "_s + story));
                }
            if (result.mode == Mode::ByContent) {
                QSet<QByteArray> identities;
                for (const Row& row : rows) {
                    QVERIFY2(row.identity.isEmpty() || !identities.contains(row.identity), qPrintable(story));
                    identities.insert(row.identity);
                }
            }
        }
    }

    // Histories of thousands of rows, whose tables grow past their first size, and of tens of thousands, whose
    // rows are paired in many parts on several cores, give the result of the rules written plainly too.
    void largeHistories_data() {
        QTest::addColumn<int>("rows");  // in the base at most
        QTest::addColumn<int>("edits"); // on a side at most
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : {1U, 2U, 3U}) {
            QTest::addRow("300 rows, seed %u", seed) << 300 << 300 << seed;
            QTest::addRow("5000 rows, seed %u", seed) << 5000 << 5000 << seed;
            QTest::addRow("few rows, many added, seed %u", seed) << 10 << 8000 << seed;
            QTest::addRow("20000 rows, seed %u", seed) << 20000 << 2000 << seed;
        }
    }
    void largeHistories() {
        QFETCH(int, rows);
        QFETCH(int, edits);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        // Twice as many kinds as the larger bound keeps most identities apart while some still
        // repeat: 300 rows draw from 600. Only the two results are compared, without the inputs in
        // the message, which would run to thousands of rows.
        const History h = randomHistory(random, rows, edits, std::max(rows, edits) * 2);
        const Result result = merge(Base::of(h.base), h.ours, h.theirs);
        QCOMPARE(textOf(result), textOf(modelMerge(h.base, h.ours, h.theirs)));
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
        // "x|y" splits into the two cells of row b. A "-" leaves the row out of that side, which
        // against the base b=2 is a deletion, and the other side's changed cell makes it a
        // conflict.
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
        // An undecided choice has the right count but decides nothing, so allDecided must refuse
        // it and resolve must return no rows.
        QVERIFY(!allDecided({Choice::Undecided}, 1));
        QVERIFY(resolve(result, o, t, {Choice::Undecided}).isEmpty());
        const Rows rows = resolve(result, o, t, {choice});
        QStringList texts = textsOf(rows);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Only a and b exist in the inputs, so another identity has to be a fresh one of full
            // length. It appears when both versions are kept, as x and y cannot both stay under b;
            // with one side deleted there is a single version and it keeps b.
            if (rows[i].identity != QByteArray(IdentityBytes, 'a') &&
                rows[i].identity != QByteArray(IdentityBytes, 'b')) {
                QCOMPARE(rows[i].identity.size(), IdentityBytes);
                texts[i] = u"*="_s + cellsTextOf(rows[i]);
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
        // This row and the next case's are the two ends of the range 8192 to 16383, so a row
        // assigned to the wrong neighbour at either boundary would show.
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
            // Padding gives each entry a distinct identity of full length, which puts the merge in
            // identity mode and pairs row i with row i.
            entry[Field::RowId] = QByteArray::number(i).rightJustified(RowIdBytes, '0');
            entries.append(entry);
        }
        EntryTable table;
        table.appendEntries(entries);
        // This is the rowsOf of StoreMerge, which reads a table, not the helper above that parses
        // texts.
        const Rows ours = StoreMerge::rowsOf(table);
        Rows theirs = ours;
        // Changes the copy only, and relies on a row having at least three cells.
        theirs[changed].cells[2] += "-new";
        // Both ways of building the base must lead to the same merge. The base decides only the
        // changed row, since elsewhere the two sides already agree: a wrong digest there would
        // turn the expected change into a conflict. That is why the changed row is placed at
        // different positions.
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
        // One row without an identity is enough for the base to count as having none. An empty
        // base counts as having them, so a first merge with nothing read before can still match by
        // identity.
        QVERIFY(!base.hasIdentities());
        QVERIFY(Base::of(rowsOf({u"a=1"_s})).hasIdentities());
        QVERIFY(Base().hasIdentities());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// the class because a Q_OBJECT class declared in a .cpp file needs its generated code compiled
// where the class is visible.
QTEST_GUILESS_MAIN(TestStoreMerge)
#include "TestStoreMerge.moc"
