#include "table/ExchangeFlow.h"

#include "platform/FileDialogs.h"
#include "platform/MessageBoxEx.h"
#include "platform/RunDirectory.h"
#include "table/CsvExchange.h"
#include "table/CsvFlow.h"
#include "table/EntryGrid.h"
#include "table/EntryTable.h"
#include "table/FieldWidths.h"
#include "table/TableActions.h"
#include "table/TextExchange.h"

#include <QDir>

namespace {

// The format follows the chosen file's extension: .csv for CSV, anything else for the "--" text file.
FileDialogRequest exchangeFileDialog(FileDialogRequest::Kind kind) {
    FileDialogRequest request;
    request.kind = kind;
    request.initialFolder = RunDirectory::path();
    request.filter = QStringLiteral("文本文件（*.txt）(*.txt);;CSV 文件（*.csv）(*.csv)");
    if (kind == FileDialogRequest::Kind::Save)
        request.defaultSuffix = QStringLiteral("txt");
    return request;
}

const QStringList& confirmButton() {
    static const QStringList buttons{QStringLiteral("确认")};
    return buttons;
}

// Names the rows, at most the first few of them; the count says how many there are.
QString changedRowsQuestion(const QList<int>& rows) {
    constexpr qsizetype named = 10;
    QStringList numbers;
    for (qsizetype i = 0; i < rows.size() && i < named; ++i)
        numbers.append(QString::number(rows[i]));
    QString list = QStringLiteral("第%1行").arg(numbers.join(QStringLiteral("、")));
    if (rows.size() > named)
        list += QStringLiteral("等%1行").arg(rows.size());
    return QStringLiteral(
               "%1的内容含有“--”、以“-”结尾或含有无法识别的字符，导出后再导入时这些行不会原样恢复。是否继续导出？")
        .arg(list);
}

} // namespace

bool acceptFieldWidths(EntryList& entries, int firstRow) {
    const QList<OverlongCell> cells = overlongCells(entries, firstRow);
    if (cells.isEmpty())
        return true;
    if (MessageBoxEx(QStringLiteral("提示"), overlongCellsQuestion(cells),
                     {QStringLiteral("继续"), QStringLiteral("取消")}) != 1)
        return false;
    cutToFieldWidths(entries);
    return true;
}

void exportTable(QWidget* parent, EntryGrid& grid) {
    const std::optional<QString> path = showFileDialog(parent, exchangeFileDialog(FileDialogRequest::Kind::Save));
    if (!path)
        return;
    const bool csv = CsvExchange::isCsvPath(*path);
    // A CSV file brings every row back as it was; only the text file has losses to name.
    const QList<int> changed = csv ? QList<int>() : TextExchange::rowsChangedByExport(*grid.table());
    if (!changed.isEmpty() && MessageBoxEx(QStringLiteral("提示"), changedRowsQuestion(changed),
                                           {QStringLiteral("继续导出"), QStringLiteral("取消")}) != 1)
        return;
    const std::optional<QByteArray> bytes =
        csv ? CsvFlow::exportBytes(*grid.table()) : TextExchange::exportBytes(*grid.table());
    if (!bytes)
        return;
    // Every password is in the clear in a CSV file: only its owner may read it.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!TextExchange::writeFile(*path, *bytes, nullptr, csv ? ownerOnly : QFileDevice::Permissions())) {
        MessageBoxEx(QStringLiteral("提示"),
                     QStringLiteral("保存失败，文件没有写入：\n%1").arg(QDir::toNativeSeparators(*path)),
                     confirmButton());
        return;
    }
    MessageBoxEx(QStringLiteral("提示"), QStringLiteral("保存成功"), confirmButton());
}

void importTable(QWidget* parent, EntryGrid& grid, QList<QByteArray>& passwordCache, bool masked) {
    EntryTable& table = *grid.table();
    const std::optional<QString> path = showFileDialog(parent, exchangeFileDialog(FileDialogRequest::Kind::Open));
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
    std::optional<EntryList> entries =
        CsvExchange::isCsvPath(*path) ? CsvFlow::importEntries(*bytes) : TextExchange::parseImport(*bytes);
    if (!entries || !acceptFieldWidths(*entries, table.rowCount() + 1))
        return;
    TableActions::readIntoTable(table, std::move(*entries), masked, passwordCache);
    grid.ensureRowVisible(table.rowCount());
}
