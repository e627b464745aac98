#include "kit/FileDialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>

#include <utility>

namespace {
FileDialogPresenter& presenter() {
    static FileDialogPresenter p;
    return p;
}

// Qt's own dialog keeps its history, the folders visited (where an export of plain passwords went, say), in
// the settings all Qt programs of the user share (~/.config/QtProject.conf), outside the run folder. While a
// dialog lives, those settings go to a folder of their own that goes with it, so nothing of them is kept.
// (Windows keeps them in the registry, where no path leads, and its own dialog remembers folders itself.)
class ForgottenDialogSettings {
public:
    ForgottenDialogSettings() {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, m_folder.path());
    }
    ~ForgottenDialogSettings() {
        const QString usual = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, usual);
    }
    ForgottenDialogSettings(const ForgottenDialogSettings&) = delete;
    ForgottenDialogSettings& operator=(const ForgottenDialogSettings&) = delete;

private:
    QTemporaryDir m_folder;
};

// Qt's dialog gives the date column of its detail view the room of a short date, and cuts the longer texts its
// model writes ("4 Jan 2…1:08:55"): it gets the room of the widest date the model writes, in the same format.
void widenDateColumn(QFileDialog& dialog) {
    constexpr int DateColumn = 3; // of the file system model: name, size, type, date
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || tree->header()->count() <= DateColumn)
        return;
    const QString widest =
        QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)), QLocale::ShortFormat);
    const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    const int needed = tree->fontMetrics().horizontalAdvance(widest) + 2 * margin + tree->indentation() / 2;
    if (tree->header()->sectionSize(DateColumn) < needed)
        tree->header()->resizeSection(DateColumn, needed);
}

} // namespace

std::optional<QString> showFileDialog(QWidget* parent, const FileDialogRequest& request) {
    std::optional<FileChoice> choice = chooseFile(parent, request);
    if (!choice)
        return std::nullopt;
    return std::move(choice->path);
}

std::optional<FileChoice> chooseFile(QWidget* parent, const FileDialogRequest& request) {
    if (presenter())
        return presenter()(request);
    const bool saving = request.kind == FileDialogRequest::Kind::Save;
    const ForgottenDialogSettings forgotten; // made before the dialog, so it outlives it
    const bool folder = request.kind == FileDialogRequest::Kind::Folder;
    QFileDialog dialog(parent,
                       saving   ? QStringLiteral("另存为")
                       : folder ? QStringLiteral("选择文件夹")
                                : QStringLiteral("打开"),
                       request.initialFolder, request.filter);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    // The filter's name already shows its pattern ("文本文件（*.txt）"); Qt would add it a second time.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    widenDateColumn(dialog);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Opening needs a file that is there; saving over one asks first (the dialog's default).
    dialog.setFileMode(saving ? QFileDialog::AnyFile : folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (folder)
        dialog.setOption(QFileDialog::ShowDirsOnly);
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
    // The dialog names the filter as it shows it, without the pattern it hides: the request's own is handed back.
    const QString shown = dialog.selectedNameFilter();
    const QStringList filters = request.filter.split(QStringLiteral(";;"));
    static const QRegularExpression pattern(QStringLiteral("\\s*\\([^()]*\\)$"));
    QString chosen;
    for (const QString& filter : filters)
        if (filter == shown || QString(filter).remove(pattern) == shown)
            chosen = filter;
    return FileChoice(dialog.selectedFiles().constFirst(), chosen.isEmpty() ? shown : chosen);
}

FileDialogPresenter setFileDialogPresenter(FileDialogPresenter p) {
    return std::exchange(presenter(), std::move(p));
}
