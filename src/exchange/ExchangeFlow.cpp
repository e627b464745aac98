#include "exchange/ExchangeFlow.h"

#include "entries/EntryGrid.h"
#include "entries/EntryTable.h"
#include "entries/FieldWidths.h"
#include "entries/TableEdit.h"
#include "exchange/CsvExchange.h"
#include "exchange/CsvFlow.h"
#include "exchange/KeepassXml.h"
#include "exchange/RepeatedRows.h"
#include "exchange/TextExchange.h"
#include "kit/BusyWork.h"
#include "kit/FileDialogs.h"
#include "kit/MessageBoxEx.h"
#include "vault/RunDirectory.h"
#include "vault/SecretBytes.h"

#include <QDir>

namespace {

const QString& textFilter() {
    static const QString filter = QStringLiteral("文本文件（*.txt）(*.txt)");
    return filter;
}
const QString& csvFilter() {
    static const QString filter = QStringLiteral("CSV 文件（*.csv）(*.csv)");
    return filter;
}
const QString& bitwardenFilter() {
    static const QString filter = QStringLiteral("Bitwarden CSV 文件（*.csv）(*.csv)");
    return filter;
}
const QString& xmlFilter() {
    static const QString filter = QStringLiteral("KeePass 2 XML 文件（*.xml）(*.xml)");
    return filter;
}

// The format follows the chosen file's extension: .csv for CSV, .xml for KeePass 2 XML, anything else for the
// "--" text file. Only the export writes Bitwarden's CSV, when its type is the one chosen; its import reads it
// as any CSV file. The import starts on every file it reads, so that a CSV file is not hidden behind the text
// files' filter.
FileDialogRequest exchangeFileDialog(FileDialogRequest::Kind kind) {
    FileDialogRequest request;
    request.kind = kind;
    request.initialFolder = RunDirectory::path();
    const bool saving = kind == FileDialogRequest::Kind::Save;
    request.filter = (saving ? QStringList{textFilter(), csvFilter(), bitwardenFilter(), xmlFilter()}
                             : QStringList{textFilter(), csvFilter(), xmlFilter()})
                         .join(QStringLiteral(";;"));
    if (saving)
        request.defaultSuffix = QStringLiteral("txt");
    else
        request.filter = QStringLiteral("可导入的文件（*.txt *.csv *.xml）(*.txt *.csv *.xml);;") + request.filter;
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

// Asked once for every row of the file the table holds already. Nothing when the user closes the box.
std::optional<RepeatedRows::Answer> askAboutRepeats(const RepeatedRows::Found& found) {
    using RepeatedRows::Answer;
    const QString text = QStringLiteral("要导入的%1行在表格中已经有了（行标识相同，或者每一项都相同）。\n"
                                        "跳过这些行：只导入其余的行；替换表格中的行：表格中的这些行换成文件中的内容；"
                                        "两者都保留：这些行也作为新行加在表格后面。")
                             .arg(found.count());
    return MessageBoxEx<Answer>(QStringLiteral("提示"), text,
                                {{Answer::Skip, QStringLiteral("跳过这些行")},
                                 {Answer::Replace, QStringLiteral("替换表格中的行")},
                                 {Answer::KeepBoth, QStringLiteral("两者都保留")}},
                                Answer::Skip);
}

} // namespace

bool acceptFieldWidths(EntryTable& rows, int firstRow) {
    const QList<OverlongCell> cells = overlongCells(rows, firstRow);
    if (cells.isEmpty())
        return true;
    enum class Answer { Continue, Cancel };
    if (MessageBoxEx<Answer>(QStringLiteral("提示"), overlongCellsQuestion(cells),
                             {{Answer::Continue, QStringLiteral("继续")}, {Answer::Cancel, QStringLiteral("取消")}}) !=
        Answer::Continue)
        return false;
    cutToFieldWidths(rows);
    return true;
}

void exportTable(QWidget* parent, EntryGrid& grid) {
    const std::optional<FileChoice> choice = chooseFile(parent, exchangeFileDialog(FileDialogRequest::Kind::Save));
    if (!choice)
        return;
    const QString* path = &choice->path;
    const EntryTable& table = *grid.table();
    // The table is only read while the work runs, and the window takes no input that could change it.
    bool written = false;
    if (CsvExchange::isCsvPath(*path) || KeepassXml::isXmlPath(*path)) {
        // Velkaro's CSV file and the XML bring every row back as it was; these exports ask their own question
        // before the file is built.
        const CsvFlow::ClearLayout layout = KeepassXml::isXmlPath(*path)          ? CsvFlow::ClearLayout::KeePassXml
                                            : choice->filter == bitwardenFilter() ? CsvFlow::ClearLayout::BitwardenCsv
                                                                                  : CsvFlow::ClearLayout::KeePassCsv;
        std::optional<QByteArray> bytes = CsvFlow::exportBytes(table, layout);
        if (!bytes)
            return;
        // Every password is in the clear in a CSV file: only its owner may read it.
        runWhileBusy(parent, QStringLiteral("正在导出，请稍候……"), [&] {
            written = TextExchange::writeFile(*path, *bytes, nullptr, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            wipe(*bytes);
        });
    } else {
        // The "--" file has no place for notes; said once, before anything else is asked.
        enum class Answer { Export, Cancel };
        const QList<MessageButton<Answer>> buttons{{Answer::Export, QStringLiteral("继续导出")},
                                                   {Answer::Cancel, QStringLiteral("取消")}};
        bool anyNotes = false;
        for (int row = 1; row <= table.rowCount() && !anyNotes; ++row)
            anyNotes = !table.notes(row).isEmpty();
        if (anyNotes &&
            MessageBoxEx(QStringLiteral("提示"),
                         QStringLiteral("文本文件不保存备注：导出的文件里不会有任何一行的备注。要连同备注一起导出，"
                                        "请选择 CSV 文件。是否继续导出？"),
                         buttons) != Answer::Export)
            return;
        QList<int> changed;
        runWhileBusy(parent, QStringLiteral("正在检查，请稍候……"),
                     [&] { changed = TextExchange::rowsChangedByExport(table); });
        if (!changed.isEmpty() &&
            MessageBoxEx(QStringLiteral("提示"), changedRowsQuestion(changed), buttons) != Answer::Export)
            return;
        runWhileBusy(parent, QStringLiteral("正在导出，请稍候……"),
                     [&] { written = TextExchange::writeExport(*path, table); });
    }
    if (!written) {
        MessageBoxEx(QStringLiteral("提示"),
                     QStringLiteral("保存失败，文件没有写入：\n%1").arg(QDir::toNativeSeparators(*path)),
                     confirmButton());
        return;
    }
    MessageBoxEx(QStringLiteral("提示"), QStringLiteral("保存成功"), confirmButton());
}

std::unique_ptr<TableEdit> importTable(QWidget* parent, EntryGrid& grid) {
    EntryTable& table = *grid.table();
    const std::optional<QString> path = showFileDialog(parent, exchangeFileDialog(FileDialogRequest::Kind::Open));
    if (!path)
        return nullptr;
    // Read (and a text file split) on a thread of their own into a table of their own, taken in at once: one
    // insertion for the whole file, so views hear of it once. While passwords are hidden the table shows the
    // new rows' passwords masked, as it does for a read.
    EntryTable imported;
    bool read = false;
    const bool csv = CsvExchange::isCsvPath(*path);
    const bool xml = !csv && KeepassXml::isXmlPath(*path);
    if (csv || xml) {
        const CsvFlow::Outcome outcome =
            csv ? CsvFlow::importFile(parent, *path, imported) : CsvFlow::importKeepassXml(parent, *path, imported);
        if (outcome == CsvFlow::Outcome::NotImported)
            return nullptr;
        read = outcome == CsvFlow::Outcome::Imported;
    } else {
        runWhileBusy(parent, QStringLiteral("正在导入，请稍候……"), [&] {
            std::optional<QByteArray> bytes = TextExchange::readFile(*path);
            if (!bytes)
                return;
            read = true;
            TextExchange::importInto(imported, *bytes);
            wipe(*bytes);
        });
    }
    if (!read) {
        MessageBoxEx(QStringLiteral("提示"),
                     QStringLiteral("无法读取文件，没有导入任何内容：\n%1").arg(QDir::toNativeSeparators(*path)),
                     confirmButton());
        return nullptr;
    }
    if (!acceptFieldWidths(imported, table.rowCount() + 1))
        return nullptr;
    // The "--" file brings the eight shown cells alone; a CSV or XML file brings the notes too.
    const RepeatedRows::Carried carried =
        csv || xml ? RepeatedRows::Carried::AllFields : RepeatedRows::Carried::ShownFields;
    RepeatedRows::Found found;
    runWhileBusy(parent, QStringLiteral("正在检查，请稍候……"),
                 [&] { found = RepeatedRows::find(table, imported, carried); });
    RepeatedRows::Answer answer = RepeatedRows::Answer::KeepBoth;
    if (!found.isEmpty()) {
        const std::optional<RepeatedRows::Answer> chosen = askAboutRepeats(found);
        if (!chosen)
            return nullptr;
        answer = *chosen;
    }
    const int first = table.rowCount() + 1;
    std::unique_ptr<TableEdit> step = RepeatedRows::takeIn(table, imported, found, answer, carried);
    table.refreshTable();
    if (table.rowCount() >= first)
        grid.ensureRowVisible(table.rowCount());
    return step;
}
