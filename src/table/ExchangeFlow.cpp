#include "table/ExchangeFlow.h"

#include "platform/FileDialogs.h"
#include "platform/MessageBoxEx.h"
#include "platform/RunDirectory.h"
#include "table/EntryGrid.h"
#include "table/EntryTable.h"
#include "table/TableActions.h"
#include "table/TextExchange.h"

#include <QDir>

namespace {

FileDialogRequest textFileDialog(FileDialogRequest::Kind kind) {
    FileDialogRequest request;
    request.kind = kind;
    request.initialFolder = RunDirectory::path();
    request.filter = QStringLiteral("文本文件（*.txt）(*.txt)");
    if (kind == FileDialogRequest::Kind::Save)
        request.defaultSuffix = QStringLiteral("txt");
    return request;
}

const QStringList& confirmButton() {
    static const QStringList buttons{QStringLiteral("确认")};
    return buttons;
}

} // namespace

void exportTable(QWidget* parent, EntryGrid& grid) {
    const std::optional<QString> path = showFileDialog(parent, textFileDialog(FileDialogRequest::Kind::Save));
    if (!path)
        return;
    const QByteArray bytes = TextExchange::exportBytes(*grid.table());
    if (!TextExchange::writeFile(*path, bytes)) {
        MessageBoxEx(QStringLiteral("提示"),
                     QStringLiteral("保存失败，文件没有写入：\n%1").arg(QDir::toNativeSeparators(*path)),
                     confirmButton());
        return;
    }
    MessageBoxEx(QStringLiteral("提示"), QStringLiteral("保存成功"), confirmButton());
}

void importTable(QWidget* parent, EntryGrid& grid, QList<QByteArray>& passwordCache, bool masked) {
    EntryTable& table = *grid.table();
    const std::optional<QString> path = showFileDialog(parent, textFileDialog(FileDialogRequest::Kind::Open));
    if (!path)
        return;
    const std::optional<QByteArray> bytes = TextExchange::readFile(*path);
    if (!bytes) {
        MessageBoxEx(QStringLiteral("提示"),
                     QStringLiteral("无法读取文件，没有导入任何内容：\n%1").arg(QDir::toNativeSeparators(*path)),
                     confirmButton());
        return;
    }
    // The same rule as a read: in hidden mode the cache restarts on an empty table and takes the new rows'
    // passwords. One insertion for the whole file, so views hear of it once, not once per cell.
    TableActions::readIntoTable(table, TextExchange::parseImport(*bytes), masked, passwordCache);
    grid.ensureRowVisible(table.rowCount());
}
