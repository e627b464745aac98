/*
 * Works the password generator's window through its named controls and compares the shown text
 * with the secret the window holds. The window is built from an entry table, a target row counted
 * from 1 (0 for none) and whether passwords are hidden. Changing an option draws a new password at
 * once; the use button passes row and secret on by a signal, and the copy button goes to the real
 * clipboard. The table is only the source of the target: these tests expect the signal's receiver
 * to do the filling.
 */
#include "TestSupport.h"

#include "entries/EntryTable.h"
#include "entries/TableActions.h"
#include "kit/Clipboard.h"
#include "passwords/GeneratorWindow.h"
#include "text/Codepage.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The second row's name is not ASCII and is stored in the code page, so the target label can be
// right only if it converts the text.
void fill(EntryTable& table) {
    table.appendEntries({entryFrom({"a", "alice", "old-1"}), entryFrom({cp(u"银行"), "bob", "old-2"}),
                         entryFrom({"c", "carol", "old-3"})});
}

QString shown(const GeneratorWindow& window) {
    return child<QLineEdit>(window, u"编辑框EX1密码"_s)->text();
}

} // namespace

class TestGeneratorWindow : public QObject {
    Q_OBJECT
private slots:
    void opensWithAPassword() {
        EntryTable table;
        fill(table);
        GeneratorWindow window(table, 2, false);
        QCOMPARE(window.size(), QSize(460, 388));
        QCOMPARE(shown(window).size(), 20);
        // The field shows Unicode while the secret is held as code page bytes, so the text is
        // converted back before comparing.
        QCOMPARE(Codepage::fromUnicode(shown(window)), window.password().view().toByteArray());
        QCOMPARE(child<QLabel>(window, u"标签EX1目标"_s)->text(), u"填入：第 2 行 银行 / bob"_s);
        QVERIFY(child<QLabel>(window, u"标签EX1强度"_s)->text().startsWith(u"强度：很强（4/4），猜中约需"_s));
        QCOMPARE(child<QLineEdit>(window, u"编辑框EX1密码"_s)->echoMode(), QLineEdit::Normal);
    }

    void optionsMakeANewOne_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("length") << u"调节框EX1长度"_s;
        QTest::newRow("class") << u"选择框EX1符号"_s;
        QTest::newRow("look-alikes") << u"选择框EX1排除形近"_s;
        QTest::newRow("words") << u"单选框EX1单词"_s;
        QTest::newRow("again") << u"按钮EX1重新生成"_s;
    }
    void optionsMakeANewOne() {
        QFETCH(QString, control);
        EntryTable table;
        GeneratorWindow window(table, 0, false);
        const QString before = shown(window);
        // The spin box is looked up first; check boxes, radio buttons and push buttons are all
        // QAbstractButton and take the second branch. A misspelt control name would change nothing
        // and fail at the comparison with the earlier password.
        if (auto* spin = window.findChild<QSpinBox*>(control))
            spin->setValue(32);
        else if (auto* button = window.findChild<QAbstractButton*>(control))
            button->click();
        QVERIFY(shown(window) != before);
        QCOMPARE(Codepage::fromUnicode(shown(window)), window.password().view().toByteArray());
        const PasswordGenerator::Options o = window.options();
        if (control == u"调节框EX1长度"_s)
            QCOMPARE(shown(window).size(), 32);
        if (control == u"选择框EX1符号"_s)
            QVERIFY(!o.symbols);
        if (control == u"单选框EX1单词"_s) {
            QCOMPARE(o.mode, PasswordGenerator::Mode::Words);
            // Six words take five hyphens. A word may hold a hyphen of its own, so five is a lower
            // bound.
            QVERIFY(shown(window).count(u'-') >= 5);
            // A length in characters has no meaning for words, so that control is off and the
            // separator's is on.
            QVERIFY(!child<QSpinBox>(window, u"调节框EX1长度"_s)->isEnabled());
            QVERIFY(child<QComboBox>(window, u"组合框EX1分隔符"_s)->isEnabled());
        }
    }

    // With no class chosen the generator gives an empty password, so the window disables the last
    // ticked box. Three are cleared here, which leaves symbols alone.
    void lastClassStays() {
        EntryTable table;
        GeneratorWindow window(table, 0, false);
        const QStringList boxes{u"选择框EX1大写"_s, u"选择框EX1小写"_s, u"选择框EX1数字"_s, u"选择框EX1符号"_s};
        for (int i = 0; i < 3; ++i)
            child<QCheckBox>(window, boxes[i])->click();
        QCheckBox* last = child<QCheckBox>(window, boxes[3]);
        QVERIFY(last->isChecked());
        QVERIFY(!last->isEnabled());
        QCOMPARE(shown(window).size(), 20);
        for (QChar c : shown(window))
            QVERIFY(!c.isLetterOrNumber());
        // With a second class ticked again, the last one may be cleared, so its box comes back.
        child<QCheckBox>(window, boxes[0])->click();
        QVERIFY(last->isEnabled());
    }

    void useHandsOverForTheRow() {
        MessageRecorder messages;
        EntryTable table;
        fill(table);
        GeneratorWindow window(table, 3, false);
        QSignalSpy used(&window, &GeneratorWindow::useRequested);
        child<QPushButton>(window, u"按钮EX1使用"_s)->click();
        QCOMPARE(used.size(), 1);
        // The signal carries the row first and the secret second.
        QCOMPARE(used.at(0).at(0).toInt(), 3);
        QCOMPARE(used.at(0).at(1).value<SecretBytes>(), window.password());

        // A row gone (or moved by a sort) since the window opened is not guessed at.
        table.setRowSelected(1, true, true);
        // Deleting row 1 leaves two rows, so target row 3 no longer exists. The second click must
        // send no signal, give one message and switch the button off.
        TableActions::deleteSelectedRows(table);
        child<QPushButton>(window, u"按钮EX1使用"_s)->click();
        QCOMPARE(used.size(), 1);
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY(!child<QPushButton>(window, u"按钮EX1使用"_s)->isEnabled());
    }

    void withoutARowOnlyCopies() {
        EntryTable table;
        fill(table);
        GeneratorWindow window(table, 0, true);
        QVERIFY(!child<QPushButton>(window, u"按钮EX1使用"_s)->isEnabled());
        QCOMPARE(window.targetRow(), 0);
        // Hidden passwords: the new one is masked as well, until they show.
        QLineEdit* edit = child<QLineEdit>(window, u"编辑框EX1密码"_s);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        window.setPasswordsHidden(false);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);

        // A long delay keeps the timed clearing from emptying the clipboard before the checks
        // below have read it.
        setClipboardClearDelay(60000);
        child<QPushButton>(window, u"按钮EX1复制"_s)->click();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->text(), edit->text());
        // Clipboard managers that honour this format keep the text out of their history.
        QCOMPARE(data->data(u"x-kde-passwordManagerHint"_s), QByteArray("secret"));
        // Clears at once, so the test need not wait for the delay to run out.
        clearCopiedSecret();
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }
};

QTEST_MAIN(TestGeneratorWindow)
#include "TestGeneratorWindow.moc"
