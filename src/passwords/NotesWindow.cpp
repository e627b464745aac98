/*
 * Edits one row's notes and shows a live one-time code computed from the text in the box. The
 * constructor loads the notes, and from then on both typing and a one-second timer lead to
 * showCode. Text leaves through notesAccepted, either from accept, which explains a refusal to the
 * user, or from handOverForLock, which asks nothing. Both read the box through typedNotes and look
 * the row up again at that moment, since the table may have changed.
 */
#include "passwords/NotesWindow.h"

#include "entries/EntryTable.h"
#include "kit/DesignedControl.h"
#include "kit/MessageBoxEx.h"
#include "passwords/OneTimeCode.h"
#include "text/Codepage.h"

#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int kNotesBytes = Fields::spec(Field::Notes).bytes;

QString rowName(const EntryTable& table, int row) {
    const QString category = Codepage::toUnicode(table.storedText(row, Field::Category));
    const QString account = Codepage::toUnicode(table.storedText(row, Field::Account));
    QString name = u"第 %1 行"_s.arg(row);
    if (!category.isEmpty() || !account.isEmpty())
        name += u" "_s + category + u" / "_s + account;
    return name;
}

} // namespace

NotesWindow::NotesWindow(const EntryTable& table, int row) : SkinnedWindow(u"备注"_s, QSize(460, 388)) {
    setObjectName(u"NotesWindow"_s);
    if (row >= 1 && row <= table.rowCount()) {
        // A persistent index moves with its row when others are inserted or removed and turns
        // invalid when the row goes. For a row out of range it stays invalid, the box starts empty
        // and accept refuses.
        m_target = QPersistentModelIndex(table.index(row - 1, 0));
        m_original = SecretBytes(table.notes(row));
    }
    QLabel* rowLabel = placed(new QLabel(this), u"标签EX1行"_s, {24, 40, 412, 24});
    rowLabel->setText(m_target.isValid() ? rowName(table, row) : QString());
    QLabel* boxLabel = placed(new QLabel(u"备注："_s, this), u"标签EX1备注"_s, {24, 68, 412, 20});
    m_box = placed(new QPlainTextEdit(this), u"编辑框EX1备注"_s, {24, 90, 412, 200});
    labelled(m_box, boxLabel);
    m_box->setTabChangesFocus(true);
    {
        QString text = Codepage::toUnicode(m_original.view());
        m_box->setPlainText(text);
        text.fill(QChar(u' '));
    }
    m_code = placed(new QLabel(this), u"标签EX1动态码"_s, {24, 298, 412, 24});
    m_code->setTextFormat(Qt::PlainText);
    QPushButton* ok = placed(new QPushButton(u"确定"_s, this), u"按钮EX1确定"_s, {252, 336, 88, 32});
    QPushButton* cancel = placed(new QPushButton(u"取消"_s, this), u"按钮EX1取消"_s, {348, 336, 88, 32});
    connect(ok, &QPushButton::clicked, this, &NotesWindow::accept);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);

    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &NotesWindow::showCode);
    connect(m_box, &QPlainTextEdit::textChanged, this, &NotesWindow::showCode);
    m_clock->start();
    // The text was set before textChanged was connected, so the first code is asked for here and
    // not a second later.
    showCode();
}

NotesWindow::~NotesWindow() {
    // Done here while the child widgets still exist, as clearing fires textChanged and so runs
    // showCode, which uses m_box and m_code.
    m_box->clear();
}

int NotesWindow::targetRow() const {
    return m_target.isValid() ? m_target.row() + 1 : 0;
}

// Gives the text in code-page bytes, the form the notes field is measured in, so the size checks
// count bytes and not characters. The local copies are overwritten once the result holds its own.
SecretBytes NotesWindow::typedNotes() const {
    QString text = m_box->toPlainText();
    QByteArray bytes = Codepage::fromUnicode(text);
    text.fill(QChar(u' '));
    SecretBytes notes(bytes);
    wipe(bytes);
    return notes;
}

void NotesWindow::accept() {
    const int row = targetRow();
    if (row == 0) {
        MessageBoxEx(u"提示 :"_s, u"这一行已不在表格中，备注没有保存。"_s, {u"确认"_s});
        return;
    }
    const SecretBytes notes = typedNotes();
    if (qsizetype(notes.size()) > kNotesBytes) {
        // Never cut without asking: the user shortens the text, nothing is taken yet.
        MessageBoxEx(
            u"提示 :"_s,
            u"备注最多可保存 %1 字节，现在有 %2 字节。请删减一些内容后再确定。"_s.arg(kNotesBytes).arg(notes.size()),
            {u"确认"_s});
        return;
    }
    // Only the signal goes out; the window does not close itself here. Notes of exactly
    // kNotesBytes still pass.
    emit notesAccepted(row, notes);
}

void NotesWindow::handOverForLock() {
    const int row = targetRow();
    const SecretBytes notes = typedNotes();
    // Unchanged notes are not sent, and there is no message box that could hold up the lock. The
    // text was copied into notes beforehand, so the box can be emptied whatever is decided here.
    if (row != 0 && !(notes == m_original) && qsizetype(notes.size()) <= kNotesBytes)
        emit notesAccepted(row, notes);
    m_box->clear();
}

void NotesWindow::showCode() {
    const SecretBytes notes = typedNotes();
    const OneTimeCode::Found found = OneTimeCode::find(notes.view());
    switch (found.kind) {
    case OneTimeCode::Found::Kind::None:
        m_code->clear();
        return;
    case OneTimeCode::Found::Kind::Malformed:
        m_code->setText(found.error);
        return;
    case OneTimeCode::Found::Kind::Secret:
        break;
    }
    // One reading of the clock serves both the code and the seconds left, so the two cannot fall
    // on different sides of a period change.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QByteArray code = OneTimeCode::code(found.secret, now);
    m_code->setText(
        u"动态码：%1（还剩 %2 秒）"_s.arg(QString::fromLatin1(code)).arg(OneTimeCode::secondsLeft(found.secret, now)));
    wipe(code);
}
