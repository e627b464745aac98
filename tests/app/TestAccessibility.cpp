/*
 * Checks what Qt's accessibility layer tells a screen reader about the program's widgets, asking
 * through QAccessible and not through the widgets' own accessors. One data-driven test builds a
 * window from the factory in its row, finds a box in it by name and compares the box's label and
 * accessible name with the expected text. The other plays a short script of selection steps on a
 * table that a grid is already showing, then reads the selected rows back through the helper.
 * Table rows count from 1 here, accessibility rows from 0.
 */
#include "TestSupport.h"

#include "accounts/LockWindow.h"
#include "accounts/LoginWindow.h"
#include "accounts/RegisterWindow.h"
#include "app/WindowSet.h"
#include "desktop/SettingsWindow.h"
#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "notebook/EntryStore.h"
#include "notebook/SearchPanel.h"
#include "passwords/GeneratorWindow.h"
#include "session/EntryStoreFile.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Maker = std::function<QWidget*(WindowSet&)>;

// Every row a screen reader would call selected, from 1.
QList<int> selectedForAccessibility(EntryGrid& grid) {
    // The interface belongs to Qt's accessibility cache, so it is not deleted here. Failures in
    // this helper end the program through qFatal, because QVERIFY expands to a bare return and
    // cannot be used in a function that returns a value.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&grid);
    QAccessibleTableInterface* cells = view ? view->tableInterface() : nullptr;
    if (!cells)
        qFatal("the grid offers no accessible table");
    QList<int> rows;
    for (int r = 0; r < cells->rowCount(); ++r) {
        const bool row = cells->isRowSelected(r);
        // One cell, in column 2, stands for its row: a reader may ask about the row or about the
        // cell it is on, and both answers must match.
        const bool cell = cells->cellAt(r, 2)->state().selected;
        if (row != cell)
            qFatal("row %d: the row and its cell disagree", r + 1);
        if (row)
            rows.append(r + 1);
    }
    // The count is a third, separate answer of the interface, so it is held against the rows just
    // collected.
    if (cells->selectedRowCount() != rows.size())
        qFatal("the selected row count disagrees with the rows");
    return rows;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    // A screen reader names each input box by the label beside it.
    void inputBoxesCarryTheirLabels_data() {
        // Rows carry a way to build the window, not the window, since this function runs before
        // the test body has set up the run directory and the WindowSet that the factories are
        // given.
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("name");
        const Maker login = [](WindowSet& w) { return new LoginWindow(w.session()); };
        const Maker registration = [](WindowSet&) {
            return new RegisterWindow({&EntryStoreFile::path, &EntryStore::createEntryStore});
        };
        const Maker settings = [](WindowSet& w) { return new SettingsWindow(w.session(), w.usageFigures()); };
        const Maker search = [](WindowSet&) { return new SearchPanel(nullptr, nullptr); };
        QTest::newRow("login account") << login << u"编辑框EX_账户"_s << u"账户："_s;
        // Box names repeat between windows: this one is also in the lock and registration windows,
        // so the search stays within the one window built for the row.
        QTest::newRow("login password") << login << u"编辑框EX_密码"_s << u"密码："_s;
        const Maker lock = [](WindowSet&) { return new LockWindow("alice"); };
        QTest::newRow("locked account") << lock << u"编辑框EX_账户"_s << u"账户："_s;
        QTest::newRow("unlock password") << lock << u"编辑框EX_密码"_s << u"密码："_s;
        QTest::newRow("new account") << registration << u"编辑框EX1_新账户"_s << u"新账户："_s;
        QTest::newRow("new password") << registration << u"编辑框EX_密码"_s << u"密码："_s;
        QTest::newRow("confirmation") << registration << u"编辑框EX3_确认密码"_s << u"确认密码："_s;
        QTest::newRow("old login password") << settings << u"编辑框EX1原始密码"_s << u"原始密码："_s;
        QTest::newRow("new login password") << settings << u"编辑框EX1新密码"_s << u"新密码："_s;
        QTest::newRow("its confirmation") << settings << u"编辑框EX1新密码确认"_s << u"确认新密码："_s;
        QTest::newRow("auto-type shortcut") << settings << u"编辑框EX1自动输入快捷键"_s << u"自动输入快捷键："_s;
        QTest::newRow("search keyword") << search << u"编辑框EX1搜索框"_s << u"关键字："_s;
        const Maker generator = [](WindowSet&) {
            // Static, so that the table outlives this call; a local one would be destroyed on
            // return while the window built on it is still being tested.
            static const EntryTable table;
            return new GeneratorWindow(table, 0, false);
        };
        QTest::newRow("generated length") << generator << u"调节框EX1长度"_s << u"长度："_s;
        QTest::newRow("number of words") << generator << u"调节框EX1单词数"_s << u"单词数："_s;
        QTest::newRow("word separator") << generator << u"组合框EX1分隔符"_s << u"分隔符："_s;
    }
    void inputBoxesCarryTheirLabels() {
        QFETCH(Maker, make);
        QFETCH(QString, box);
        QFETCH(QString, name);
        TestRunDirectory run;
        MessageRecorder messages;
        WindowSet windows;
        // The factories create windows without a parent, so the pointer owns this one. Declared
        // last, it is destroyed first, while the WindowSet whose session it may have been given
        // still exists.
        std::unique_ptr<QWidget> window(make(windows));
        QWidget* widget = child<QWidget>(*window, box);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        // The box says it is labelled by its label, and (a combo box on Linux aside, whose name is its
        // current choice) is named by it.
        const auto labels = accessible->relations(QAccessible::Label);
        // The match is exact, colon included, and a box without a label relation fails, because
        // any_of is false for an empty list.
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [&](const auto& label) { return label.first->text(QAccessible::Name) == name; }));
        if (!qobject_cast<QComboBox*>(widget))
            QCOMPARE(accessible->text(QAccessible::Name), name);
        // Every box the user types into is named: none is left for a reader to call "edit". (A spin box's or
        // combo box's own line edit speaks through its owner.)
        for (QLineEdit* other : window->findChildren<QLineEdit*>())
            if (!other->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(other->parentWidget()) &&
                !qobject_cast<QComboBox*>(other->parentWidget()))
                QVERIFY2(!QAccessible::queryAccessibleInterface(other)->text(QAccessible::Name).isEmpty(),
                         qPrintable(other->objectName()));
    }

    // The grid paints selection from the rows' own flags; the accessibility interface reports the same rows.
    void selectedRowsReported_data() {
        // Steps are separated by a comma and a space; each is a verb, followed by a row number
        // from 1 where it needs one.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("none") << QString() << QList<int>{};
        QTest::newRow("one row") << u"select 2"_s << QList<int>{2};
        QTest::newRow("several rows") << u"add 1, add 3, add 4"_s << QList<int>{1, 3, 4};
        QTest::newRow("exclusive after others") << u"add 1, add 4, select 3"_s << QList<int>{3};
        QTest::newRow("deselected") << u"add 1, add 4, remove 1"_s << QList<int>{4};
        // Of five rows, 2 and 3 go and the old rows 4 and 5 move up into their places. Selection
        // flags left behind by position would wrongly report 2 and 3 here.
        QTest::newRow("selected rows deleted") << u"add 2, add 3, delete"_s << QList<int>{};
        QTest::newRow("rows appended keep the others") << u"add 2, append"_s << QList<int>{2};
        QTest::newRow("all cleared") << u"add 2, clear"_s << QList<int>{};
    }
    void selectedRowsReported() {
        QFETCH(QString, steps);
        QFETCH(QList<int>, selected);
        EntryTable table;
        for (int i = 0; i < 5; ++i)
            table.appendRow();
        // The grid exists before the steps run, so they change a table that is already on view.
        EntryGrid grid(&table);
        grid.show();
        // The empty script of the first data row gives no parts, so the loop body does not run.
        for (const QString& step : steps.split(u", "_s, Qt::SkipEmptyParts)) {
            const QStringList words = step.split(u' ');
            // A verb without a number yields 0 here, as value returns an empty string past the end
            // of the list; those branches do not use the row.
            const int row = words.value(1).toInt();
            // The last argument of setRowSelected drops the other rows' selection: after "add 1,
            // add 4", "select 3" leaves only 3. Clearing uses the same argument while selecting
            // nothing.
            if (words[0] == u"select"_s)
                table.setRowSelected(row, true, true);
            else if (words[0] == u"add"_s)
                table.setRowSelected(row, true, false);
            else if (words[0] == u"remove"_s)
                table.setRowSelected(row, false, false);
            else if (words[0] == u"delete"_s)
                table.deleteSelectedRows();
            else if (words[0] == u"append"_s)
                table.appendRow();
            else if (words[0] == u"clear"_s)
                table.setRowSelected(0, false, true);
        }
        // The helper scans from the top, so expected lists must be in ascending order.
        QCOMPARE(selectedForAccessibility(grid), selected);
    }

private:
    // Built with the test object, so it is in place before the first test function and lasts until
    // the final one.
    NoWindowEffects m_noEffects;
};

QTEST_MAIN(TestAccessibility)
#include "TestAccessibility.moc"
