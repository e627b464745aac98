#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a message asks of the user. Buttons are captions left to right; none means the kit's own single
// button. defaultButton counts from 1 (0: none). Enter presses the button with the focus: the default one, or the
// first when there is none, until the user moves the focus to another. With autoCloseMs > 0 the box closes by itself
// and its default button shows the remaining whole seconds as caption + "  (" + seconds + "秒)".
struct MessageRequest {
    QString title;
    QString text;
    QStringList buttons;
    int defaultButton = 0;
    int autoCloseMs = 0;
};

// The box for a request, modal, or the presenter in its place: the pressed button's place counted from 1 (0
// when the box was closed otherwise, e.g. by its time-out without a default button). Every message of the
// program goes through it by way of MessageBoxEx below, which names the answers.
int showMessage(const MessageRequest& request);

// A notice: its buttons only acknowledge it, so it gives no answer.
void MessageBoxEx(const QString& title, const QString& text, const QStringList& buttons = {}, int defaultButton = 0,
                  int autoCloseMs = 0);

// One button of a question: the answer it gives and its caption.
template <typename Answer> struct MessageButton {
    Answer answer;
    QString caption;
};

// A question. Its buttons are declared once, left to right, each with the answer it gives (the caller's enum),
// and its default button is named by that answer (none when not given), so a caption and the answer compared
// with it cannot part. Returns the pressed button's answer; none when the box was closed otherwise.
//     enum class Save { Save, Cancel };
//     if (MessageBoxEx<Save>(title, text, {{Save::Save, u"确认保存"_s}, {Save::Cancel, u"取消保存"_s}}) != Save::Save)
template <typename Answer>
std::optional<Answer> MessageBoxEx(const QString& title, const QString& text,
                                   const QList<MessageButton<Answer>>& buttons,
                                   std::optional<Answer> defaultAnswer = std::nullopt, int autoCloseMs = 0) {
    MessageRequest request{title, text, {}, 0, autoCloseMs};
    for (const MessageButton<Answer>& button : buttons) {
        request.buttons.append(button.caption);
        if (button.answer == defaultAnswer)
            request.defaultButton = int(request.buttons.size());
    }
    const int pressed = showMessage(request);
    if (pressed < 1 || pressed > buttons.size())
        return std::nullopt;
    return buttons[pressed - 1].answer;
}

// Tests replace the real box with a presenter that records the request and answers with a button's place,
// through a ScopedOverride. Returns the presenter replaced; an empty presenter restores the real box.
using MessagePresenter = std::function<int(const MessageRequest&)>;
MessagePresenter setMessagePresenter(MessagePresenter presenter);
