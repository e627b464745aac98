#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QWidget;

// The common file dialogs, behind a seam so tests answer with a path or with cancel.
struct FileDialogRequest {
    enum class Kind { Save, Open, Folder } kind = Kind::Open; // Folder: an existing folder, no filter
    QString initialFolder;
    QString filter; // Qt form, e.g. "文本文件（*.txt）(*.txt)"; several separated by ";;", the first selected
    QString defaultSuffix; // without the dot; empty for none. Follows the filter the user selects.
};
// What the user chose: the full path and the filter selected with it, one of the request's as written there
// (empty when a test's answer names none).
struct FileChoice {
    FileChoice(QString chosenPath = {}, QString chosenFilter = {})
        : path(std::move(chosenPath)), filter(std::move(chosenFilter)) {}
    QString path;
    QString filter;
};
// The choice, or nothing when the user cancelled.
std::optional<FileChoice> chooseFile(QWidget* parent, const FileDialogRequest& request);
// The chosen full path, or nothing when the user cancelled.
std::optional<QString> showFileDialog(QWidget* parent, const FileDialogRequest& request);
using FileDialogPresenter = std::function<std::optional<FileChoice>(const FileDialogRequest&)>;
// Returns the presenter replaced; empty: the real dialogs. Tests set it through a ScopedOverride.
FileDialogPresenter setFileDialogPresenter(FileDialogPresenter presenter);
