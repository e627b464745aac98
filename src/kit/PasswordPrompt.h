#pragma once

#include "vault/SecretBytes.h"

#include <QString>

#include <functional>
#include <optional>

// What a password question shows: the title and text of a message box, and a masked box for the answer.
struct PasswordRequest {
    QString title;
    QString text;
};

// Asks for a password in the kit's message-box look, with the buttons "确认" and "取消". Modal. The typed text in
// the code page, or nothing when the user cancelled or closed the box. The box's own copy is wiped.
std::optional<SecretBytes> askPassword(const QString& title, const QString& text);

// Tests answer in place of the user, through a ScopedOverride. Returns the presenter replaced; an empty one
// restores the real box.
using PasswordPresenter = std::function<std::optional<SecretBytes>(const PasswordRequest&)>;
PasswordPresenter setPasswordPresenter(PasswordPresenter presenter);
