#include "table/ExchangeFlow.h"

#include "platform/FileDialogs.h"
#include "platform/GridView.h"
#include "platform/MessageBoxEx.h"
#include "platform/RunDirectory.h"
#include "table/EntryTable.h"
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

void exportTable(QWidget* parent, GridView& grid) {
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

void importTable(QWidget* parent, GridView& grid, QList<QByteArray>& passwordCache, bool masked) {
    EntryTable& table = *grid.table();
    const int base = table.rowCount();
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
    EntryList entries = TextExchange::parseImport(*bytes);
    if (masked && base == 0)
        passwordCache.clear();
    if (entries.isEmpty())
        return;
    if (masked) {
        const int passwordIndex = EntryTable::PasswordColumn - 2;
        passwordCache.reserve(passwordCache.size() + entries.size());
        for (Entry& entry : entries) {
            passwordCache.append(entry[passwordIndex]);
            entry[passwordIndex] = MaskText;
        }
    }
    // One insertion for the whole file: views hear of it once, not once per cell.
    table.appendEntries(entries);
    grid.ensureRowVisible(table.rowCount());
}
