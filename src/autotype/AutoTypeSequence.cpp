#include "autotype/AutoTypeSequence.h"

#include "text/Codepage.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace AutoTypeSequence {

namespace {

using Kind = Step::Kind;

QString shown(QByteArrayView bytes) {
    return Codepage::toUnicode(bytes);
}

void addText(QList<Step>& steps, QByteArrayView text) {
    if (text.isEmpty())
        return;
    if (!steps.isEmpty() && steps.last().kind == Kind::Text)
        steps.last().text += text;
    else
        steps.append({Kind::Text, text.toByteArray(), 0});
}

Parsed refused(QString error) {
    return {{}, std::move(error) + u"没有输入任何内容。"_s};
}

// A delay's count: decimal digits only.
std::optional<int> delayOf(QByteArrayView count) {
    if (count.isEmpty() || count.size() > 5)
        return std::nullopt;
    int ms = 0;
    for (char c : count) {
        if (c < '0' || c > '9')
            return std::nullopt;
        ms = ms * 10 + (c - '0');
    }
    return ms;
}

} // namespace

Parsed parse(QByteArrayView sequence) {
    Parsed parsed;
    qsizetype at = 0;
    while (at < sequence.size()) {
        const char c = sequence[at];
        // A double-byte character's second byte may be "{" or "}" in GBK; it is part of its character.
        if (static_cast<unsigned char>(c) >= 0x81) {
            const qsizetype length = Codepage::charLength(sequence, at);
            addText(parsed.steps, sequence.sliced(at, length));
            at += length;
            continue;
        }
        // "{}}" is taken with its opening brace below; a lone one is a slip.
        if (c == '}')
            return refused(u"自动输入序列中有多余的“}”。"_s);
        if (c != '{') {
            addText(parsed.steps, sequence.sliced(at, 1));
            ++at;
            continue;
        }
        if (sequence.sliced(at).startsWith("{{}") || sequence.sliced(at).startsWith("{}}")) {
            addText(parsed.steps, sequence.sliced(at + 1, 1));
            at += 3;
            continue;
        }
        const qsizetype close = sequence.indexOf('}', at);
        if (close < 0)
            return refused(u"自动输入序列中的“%1”没有结束的“}”。"_s.arg(shown(sequence.sliced(at))));
        const QByteArrayView inside = sequence.sliced(at + 1, close - at - 1);
        const QByteArray name = inside.toByteArray().trimmed().toUpper();
        if (name == "USERNAME") {
            parsed.steps.append({Kind::Account, {}, 0});
        } else if (name == "PASSWORD") {
            parsed.steps.append({Kind::Password, {}, 0});
        } else if (name == "TOTP") {
            parsed.steps.append({Kind::OneTimeCode, {}, 0});
        } else if (name == "TAB") {
            parsed.steps.append({Kind::Tab, {}, 0});
        } else if (name == "ENTER") {
            parsed.steps.append({Kind::Enter, {}, 0});
        } else if (name.startsWith("DELAY ") || name.startsWith("DELAY=")) {
            const std::optional<int> ms = delayOf(QByteArrayView(name).sliced(6).trimmed());
            if (!ms || *ms > kMaxDelayMilliseconds)
                return refused(u"自动输入序列中的“{%1}”不是 0 到 %2 毫秒之间的等待。"_s.arg(shown(inside))
                                   .arg(kMaxDelayMilliseconds));
            parsed.steps.append({Kind::Delay, {}, *ms});
        } else {
            return refused(u"自动输入序列中有不认识的占位符“{%1}”（可用的有 {USERNAME} {PASSWORD} {TAB} "
                           u"{ENTER} {DELAY 毫秒数} {TOTP}）。"_s.arg(shown(inside)));
        }
        at = close + 1;
    }
    return parsed;
}

QByteArray defaultSequence() {
    return "{USERNAME}{TAB}{PASSWORD}{ENTER}";
}

QByteArray ofNotes(QByteArrayView notes) {
    static const QByteArray label = Codepage::fromUnicode(u"自动输入"_s);
    static const QByteArray wideColon = Codepage::fromUnicode(u"："_s);
    qsizetype start = 0;
    while (start < notes.size()) {
        qsizetype end = notes.indexOf('\n', start);
        if (end < 0)
            end = notes.size();
        QByteArrayView line = notes.sliced(start, end - start);
        start = end + 1;
        line = line.trimmed();
        if (!line.startsWith(label))
            continue;
        QByteArrayView rest = line.sliced(label.size());
        if (rest.startsWith(':'))
            rest = rest.sliced(1);
        else if (rest.startsWith(wideColon))
            rest = rest.sliced(wideColon.size());
        else
            continue;
        rest = rest.trimmed();
        return rest.isEmpty() ? defaultSequence() : rest.toByteArray();
    }
    return defaultSequence();
}

} // namespace AutoTypeSequence
