#include "platform/MessageBoxEx.h"

// Placeholder until the kit's box lands: only the test presenter works.
namespace {
MessagePresenter& presenter() {
    static MessagePresenter p;
    return p;
}
} // namespace

int MessageBoxEx(const QString& title, const QString& text, const QStringList& buttons, int defaultButton,
                 int autoCloseMs) {
    if (presenter())
        return presenter()(MessageRequest{title, text, buttons, defaultButton, autoCloseMs});
    return 0;
}

void setMessagePresenter(MessagePresenter p) {
    presenter() = std::move(p);
}
