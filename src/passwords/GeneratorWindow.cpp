/*
 * Makes passwords from the options set in the window, shows each with its strength, and hands it
 * to the clipboard or to one table row. A change to any option leads to generate(), which adjusts
 * the controls, reads them through options() and replaces m_password; the copy and use buttons
 * both take that stored password, not the text in the box. The target row is held as a persistent
 * index and turned back into a row number when needed. Filling it in is left to whoever receives
 * useRequested.
 */
#include "passwords/GeneratorWindow.h"

#include "entries/EntryTable.h"
#include "kit/Clipboard.h"
#include "kit/DesignedControl.h"
#include "kit/MessageBoxEx.h"
#include "passwords/PasswordStrength.h"
#include "text/Codepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using namespace Qt::StringLiterals;

namespace {

// The clamp keeps the index within the five words: a score of 3 gives the fourth word, and
// anything above 4 gives the last.
QString scoreWords(int score) {
    static const QString words[] = {u"极弱"_s, u"弱"_s, u"一般"_s, u"强"_s, u"很强"_s};
    return words[std::clamp(score, 0, 4)];
}

// row counts from 1. The category and account follow the number when at least one of them is
// filled in, so a row with neither is named by its number alone.
QString rowName(const EntryTable& table, int row) {
    const QString category = Codepage::toUnicode(table.storedText(row, Field::Category));
    const QString account = Codepage::toUnicode(table.storedText(row, Field::Account));
    QString name = u"第 %1 行"_s.arg(row);
    if (!category.isEmpty() || !account.isEmpty())
        name += u" "_s + category + u" / "_s + account;
    return name;
}

// What a widget needs to show: a plain copy that is wiped right after it is handed over.
QString shownText(const SecretBytes& password) {
    return Codepage::toUnicode(password.view());
}

} // namespace

GeneratorWindow::GeneratorWindow(const EntryTable& table, int row, bool passwordsHidden, RandomSource& random)
    : SkinnedWindow(u"生成密码"_s, QSize(460, 388)), m_random(random) {
    setObjectName(u"GeneratorWindow"_s);
    // Table rows count from 1 and model rows from 0, so row 5 becomes model row 4. A row outside
    // the table leaves m_target invalid, and the window then offers copying only. Being
    // persistent, the index follows its entry when rows are inserted or removed above it.
    if (row >= 1 && row <= table.rowCount())
        m_target = QPersistentModelIndex(table.index(row - 1, 0));

    m_characters = placed(new QRadioButton(u"随机字符"_s, this), u"单选框EX1字符"_s, {24, 40, 100, 24});
    m_words = placed(new QRadioButton(u"随机单词"_s, this), u"单选框EX1单词"_s, {140, 40, 100, 24});
    m_characters->setChecked(true);

    QLabel* lengthLabel = placed(new QLabel(u"长度："_s, this), u"标签EX1长度"_s, {24, 74, 48, 24});
    m_length = placed(new QSpinBox(this), u"调节框EX1长度"_s, {72, 74, 72, 24});
    labelled(m_length, lengthLabel);
    m_length->setRange(PasswordGenerator::MinLength, PasswordGenerator::MaxLength);
    m_length->setValue(20);
    m_upper = placed(new QCheckBox(u"大写字母"_s, this), u"选择框EX1大写"_s, {24, 106, 88, 24});
    m_lower = placed(new QCheckBox(u"小写字母"_s, this), u"选择框EX1小写"_s, {116, 106, 88, 24});
    m_digits = placed(new QCheckBox(u"数字"_s, this), u"选择框EX1数字"_s, {208, 106, 64, 24});
    m_symbols = placed(new QCheckBox(u"符号"_s, this), u"选择框EX1符号"_s, {276, 106, 64, 24});
    // Starting with all four classes on gives updateControls() what it preserves: at least one
    // class stays chosen.
    for (QCheckBox* box : {m_upper, m_lower, m_digits, m_symbols})
        box->setChecked(true);
    m_avoidLookAlikes =
        placed(new QCheckBox(u"排除形近字符（0 O o 1 l I |）"_s, this), u"选择框EX1排除形近"_s, {24, 138, 300, 24});

    QLabel* wordCountLabel = placed(new QLabel(u"单词数："_s, this), u"标签EX1单词数"_s, {24, 172, 56, 24});
    m_wordCount = placed(new QSpinBox(this), u"调节框EX1单词数"_s, {80, 172, 64, 24});
    labelled(m_wordCount, wordCountLabel);
    m_wordCount->setRange(PasswordGenerator::MinWords, PasswordGenerator::MaxWords);
    m_wordCount->setValue(6);
    QLabel* separatorLabel = placed(new QLabel(u"分隔符："_s, this), u"标签EX1分隔符"_s, {176, 172, 56, 24});
    m_separator = placed(new QComboBox(this), u"组合框EX1分隔符"_s, {232, 172, 64, 24});
    labelled(m_separator, separatorLabel);
    // Items are added in the order of separators(), because options() uses the chosen position as
    // an index into that same list.
    for (char c : PasswordGenerator::separators())
        m_separator->addItem(QString(QLatin1Char(c)));

    m_shown = placed(new QLineEdit(this), u"编辑框EX1密码"_s, {24, 212, 412, 28});
    m_shown->setReadOnly(true);
    m_shown->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_strength = placed(new QLabel(this), u"标签EX1强度"_s, {24, 248, 412, 24});
    m_targetLabel = placed(new QLabel(this), u"标签EX1目标"_s, {24, 278, 412, 24});
    m_targetLabel->setText(m_target.isValid() ? u"填入："_s + rowName(table, row)
                                              : u"没有选定行：生成的密码只能复制。"_s);

    QPushButton* again = placed(new QPushButton(u"重新生成"_s, this), u"按钮EX1重新生成"_s, {24, 312, 88, 32});
    QPushButton* copy = placed(new QPushButton(u"复制"_s, this), u"按钮EX1复制"_s, {252, 312, 88, 32});
    m_use = placed(new QPushButton(u"使用"_s, this), u"按钮EX1使用"_s, {348, 312, 88, 32});
    m_use->setEnabled(m_target.isValid());
    QLabel* credit = placed(new QLabel(u"单词取自 EFF 长词表（电子前哨基金会，CC BY 3.0）"_s, this), u"标签EX1词表"_s,
                            {24, 356, 412, 20});
    credit->setStyleSheet(u"color: gray;"_s);

    setPasswordsHidden(passwordsHidden);
    // The signals are connected after the starting values are set; otherwise checking boxes and
    // filling the lists above would already generate passwords from half-built controls.
    connect(again, &QPushButton::clicked, this, &GeneratorWindow::generate);
    connect(copy, &QPushButton::clicked, this, [this] {
        QString text = shownText(m_password);
        copyToClipboard(text, true);
        text.fill(QChar(u' '));
    });
    connect(m_use, &QPushButton::clicked, this, &GeneratorWindow::useClicked);
    // Switching the mode toggles both radio buttons, one off and one on. Reacting to the one
    // turned on makes a single password per switch.
    for (QRadioButton* mode : {m_characters, m_words})
        connect(mode, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                generate();
        });
    for (QSpinBox* spin : {m_length, m_wordCount})
        connect(spin, &QSpinBox::valueChanged, this, &GeneratorWindow::generate);
    for (QCheckBox* box : {m_upper, m_lower, m_digits, m_symbols, m_avoidLookAlikes})
        connect(box, &QCheckBox::toggled, this, &GeneratorWindow::generate);
    connect(m_separator, &QComboBox::currentIndexChanged, this, &GeneratorWindow::generate);
    // Fills the password box and the strength line for the first time, since none of the starting
    // values triggered it.
    generate();
}

// Takes a snapshot of the controls. The settings of both modes are copied, whichever one is
// chosen.
PasswordGenerator::Options GeneratorWindow::options() const {
    PasswordGenerator::Options o;
    o.mode = m_words->isChecked() ? PasswordGenerator::Mode::Words : PasswordGenerator::Mode::Characters;
    o.length = m_length->value();
    o.upper = m_upper->isChecked();
    o.lower = m_lower->isChecked();
    o.digits = m_digits->isChecked();
    o.symbols = m_symbols->isChecked();
    o.avoidLookAlikes = m_avoidLookAlikes->isChecked();
    o.words = m_wordCount->value();
    // A combo box without a selection reports -1, which becomes 0, the first separator.
    o.separator = PasswordGenerator::separators().at(std::max(0, m_separator->currentIndex()));
    return o;
}

// Converts back to the table's numbering, so model row 4 gives 5. The result is 0 when there was
// no target or its row has since been removed, which works as a marker because rows start at 1.
int GeneratorWindow::targetRow() const {
    return m_target.isValid() ? m_target.row() + 1 : 0;
}

// Changes just how the box displays its text; m_password stays as it is, so copying and using work
// the same while it is hidden.
void GeneratorWindow::setPasswordsHidden(bool hidden) {
    m_shown->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
}

void GeneratorWindow::updateControls() {
    const bool characters = m_characters->isChecked();
    // This must come before the loop over the classes, which refines what is set here: it enables
    // or disables all of them by mode, and the loop may then lock one again.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_length, m_upper, m_lower, m_digits, m_symbols, m_avoidLookAlikes})
        w->setEnabled(characters);
    m_wordCount->setEnabled(!characters);
    m_separator->setEnabled(!characters);
    // The last class left cannot be taken away: a password needs one.
    const QList<QCheckBox*> classes{m_upper, m_lower, m_digits, m_symbols};
    const auto chosen = std::count_if(classes.begin(), classes.end(), [](QCheckBox* b) { return b->isChecked(); });
    for (QCheckBox* box : classes) {
        // With one class left, chosen is 1 and its box is disabled while still checked. Ticking a
        // second makes chosen 2, and the next pass unlocks both. Unchecked boxes keep the state
        // set above, and in word mode the loop changes nothing.
        if (characters && box->isChecked())
            box->setEnabled(chosen > 1);
    }
}

// Each call replaces m_password, so the earlier password is gone from the window. The strength is
// measured on the stored password itself and therefore always belongs to the one shown.
void GeneratorWindow::generate() {
    updateControls();
    m_password = PasswordGenerator::generate(options(), m_random);
    QString text = shownText(m_password);
    m_shown->setText(text);
    text.fill(QChar(u' '));
    const PasswordStrength s = PasswordStrength::of(m_password.view());
    // The score appears twice, as a word and as a number: a score of 3 reads 强（3/4）.
    QString line = u"强度：%1（%2/4），猜中约需%3"_s.arg(scoreWords(s.score())).arg(s.score()).arg(s.guessTime());
    if (!s.reason().isEmpty())
        line += u"：%1"_s.arg(s.reason());
    m_strength->setText(line);
}

// The row is looked up at the click, not remembered from the opening, because the table may have
// changed in between. If rows above it were removed, the password goes to the entry's new
// position.
void GeneratorWindow::useClicked() {
    const int row = targetRow();
    if (row == 0) {
        // An index that has lost its row does not become valid again, so the button stays off from
        // here on.
        m_use->setEnabled(false);
        MessageBoxEx(u"提示 :"_s, u"这一行已不在表格中，密码没有填入。可以复制后自己粘贴。"_s, {u"确认"_s});
        return;
    }
    emit useRequested(row, m_password);
}
