#include "kit/FileDialogs.h"

#include <QFileDialog>
#include <QRegularExpression>

#include <utility>

namespace {
FileDialogPresenter& presenter() {
    static FileDialogPresenter p;
    return p;
}
} // namespace

std::optional<QString> showFileDialog(QWidget* parent, const FileDialogRequest& request) {
    if (presenter())
        return presenter()(request);
    const bool saving = request.kind == FileDialogRequest::Kind::Save;
    QFileDialog dialog(parent, saving ? QStringLiteral("另存为") : QStringLiteral("打开"), request.initialFolder,
                       request.filter);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    // The filter's name already shows its pattern ("文本文件（*.txt）"); Qt would add it a second time.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Opening needs a file that is there; saving over one asks first (the dialog's default).
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.defaultSuffix.isEmpty()) {
        dialog.setDefaultSuffix(request.defaultSuffix);
        // A name typed without an extension takes the one of the filter chosen, which decides the format.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
            static const QRegularExpression extension(QStringLiteral("\\*\\.(\\w+)"));
            const QRegularExpressionMatch match = extension.match(filter);
            if (match.hasMatch())
                dialog.setDefaultSuffix(match.captured(1));
        });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

FileDialogPresenter setFileDialogPresenter(FileDialogPresenter p) {
    return std::exchange(presenter(), std::move(p));
}
