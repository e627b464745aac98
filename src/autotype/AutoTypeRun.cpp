#include "autotype/AutoTypeRun.h"

#include "autotype/AutoTypeSequence.h"
#include "entries/EntryTable.h"
#include "entries/Fields.h"
#include "text/Codepage.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace AutoTypeRun {

namespace {

SecretBytes utf8Of(const SecretBytes& codePage) {
    QString text = Codepage::toUnicode(codePage.view());
    QByteArray bytes = text.toUtf8();
    text.fill(u' ');
    SecretBytes utf8(bytes);
    wipe(bytes);
    return utf8;
}

// Whether target has the focus, or gets it back within a moment: a window manager busy with the program's own
// windows coming and going may hand the focus about briefly.
bool stillFocused(DesktopKeyboard& keyboard, DesktopKeyboard::WindowId target) {
    QElapsedTimer waited;
    waited.start();
    while (keyboard.activeWindow() != target) {
        if (waited.elapsed() > 500)
            return false;
        keyboard.pause(20);
    }
    return true;
}

} // namespace

RowTexts take(const EntryTable& table, int row) {
    if (row < 1 || row > table.rowCount())
        return {};
    return {SecretBytes(table.storedText(row, Field::Account)), SecretBytes(table.storedText(row, Field::Password)),
            SecretBytes(table.notes(row))};
}

bool type(const RowTexts& row, DesktopKeyboard& keyboard, DesktopKeyboard::WindowId target, const CodeOf& codeOf,
          QString& error) {
    using Kind = AutoTypeSequence::Step::Kind;
    const AutoTypeSequence::Parsed parsed = AutoTypeSequence::parse(AutoTypeSequence::ofNotes(row.notes.view()));
    if (!parsed.ok()) {
        error = parsed.error;
        return false;
    }
    // The code first: a sequence that cannot be typed whole types nothing.
    SecretBytes code;
    for (const AutoTypeSequence::Step& step : parsed.steps) {
        if (step.kind != Kind::OneTimeCode)
            continue;
        if (!codeOf || !codeOf(row.notes.view(), code, error)) {
            if (error.isEmpty())
                error = u"这一行的备注中没有动态码的密钥。"_s;
            error += u"没有输入任何内容。"_s;
            return false;
        }
        break;
    }
    for (const AutoTypeSequence::Step& step : parsed.steps) {
        if (!stillFocused(keyboard, target)) {
            error = u"要输入的窗口失去了焦点，自动输入已停止。"_s;
            return false;
        }
        bool sent = true;
        switch (step.kind) {
        case Kind::Text:
            sent = keyboard.typeText(utf8Of(SecretBytes(step.text)).view());
            break;
        case Kind::Account:
            sent = keyboard.typeText(utf8Of(row.account).view());
            break;
        case Kind::Password:
            sent = keyboard.typeText(utf8Of(row.password).view());
            break;
        case Kind::OneTimeCode:
            sent = keyboard.typeText(code.view());
            break;
        case Kind::Tab:
            sent = keyboard.pressKey(DesktopKeyboard::Key::Tab);
            break;
        case Kind::Enter:
            sent = keyboard.pressKey(DesktopKeyboard::Key::Enter);
            break;
        case Kind::Delay:
            keyboard.pause(step.milliseconds);
            break;
        }
        if (!sent) {
            error = u"自动输入没有完成："_s + keyboard.error();
            return false;
        }
    }
    return true;
}

} // namespace AutoTypeRun
