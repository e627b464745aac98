#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// What a message asks of the user. Buttons are captions left to right; none means the kit's own single
// button. defaultButton counts from 1 (0: none). With autoCloseMs > 0 the box closes by itself and its
// default button shows the remaining whole seconds as caption + "  (" + seconds + "秒)".
struct MessageRequest {
    QString title;
    QString text;
    QStringList buttons;
    int defaultButton = 0;
    int autoCloseMs = 0;
};

// Every message of the program goes through this one function. Modal; returns the pressed button's number
// counted from 1 (0 when the box was closed otherwise, e.g. by its time-out without a default button).
int MessageBoxEx(const QString& title, const QString& text, const QStringList& buttons = {}, int defaultButton = 0,
                 int autoCloseMs = 0);

// Tests replace the real box with a presenter that records the request and answers with a button number,
// through a ScopedOverride. Returns the presenter replaced; an empty presenter restores the real box.
using MessagePresenter = std::function<int(const MessageRequest&)>;
MessagePresenter setMessagePresenter(MessagePresenter presenter);
