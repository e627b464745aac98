/*
 * Takes a clear-text export or import through its questions to the user and hands back bytes, or a
 * table filled or left empty. Both imports read and convert inside runWhileBusy and ask or report
 * only after it returns, because their questions need counts that the conversion yields. Rows are
 * therefore already in the table when the user is asked, and declining clears them again. The
 * export likewise builds its bytes before asking, and wipes them if the answer is no.
 */
#include "exchange/CsvFlow.h"

#include "entries/EntryTable.h"
#include "exchange/CsvExchange.h"
#include "exchange/CsvImport.h"
#include "exchange/CsvMappingWindow.h"
#include "exchange/KeepassXml.h"
#include "exchange/TextExchange.h"
#include "kit/BusyWork.h"
#include "kit/MessageBoxEx.h"
#include "text/Codepage.h"
#include "vault/SecretBytes.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace CsvFlow {

namespace {

constexpr qsizetype NamedColumns = 8;

void tell(const QString& text) {
    MessageBoxEx(u"提示"_s, text, {u"确认"_s});
}

// Builds the question from what convert() left in the file, so it is meaningful only after that
// call. Each kind of loss adds its lines only when it occurred; the closing question is always
// there.
QString reportText(const CsvImport& file) {
    QStringList lines;
    if (file.recycled() > 0)
        lines << u"回收站中的%1个条目没有导入。"_s.arg(file.recycled());
    if (!file.unplacedColumns().isEmpty()) {
        // Thousands of names would run the question off the screen: the first few, then the count.
        const QStringList& columns = file.unplacedColumns();
        lines << u"以下列在表格中没有对应的位置，它们的内容不会导入："_s;
        QString list = columns.first(std::min(columns.size(), NamedColumns)).join(u"、"_s);
        // The count is of all the columns, not of those left out: with 10 unplaced columns, 8 are
        // named and the text ends in 等10列.
        if (columns.size() > NamedColumns)
            list += u"等%1列"_s.arg(columns.size());
        lines << list;
    }
    if (file.unreadableCount() > 0) {
        lines << u"以下单元格含有无法从文件中读出的字符，将显示为“\uFFFD”："_s;
        QStringList cells;
        for (const CsvExchange::UnreadableCell& cell : file.unreadableCells())
            cells << u"文件第%1行“%2”"_s.arg(cell.line).arg(Fields::title(cell.field));
        QString list = cells.join(u"、"_s);
        // The import keeps a limited list of cells but counts every one, so a count above the
        // list's size means that some go unnamed.
        if (file.unreadableCount() > file.unreadableCells().size())
            list += u"等%1处"_s.arg(file.unreadableCount());
        lines << list;
    }
    lines << u"是否继续导入？"_s;
    return lines.join(u'\n');
}

QStringList shown(const QList<QByteArray>& cells) {
    QStringList texts;
    texts.reserve(cells.size());
    for (const QByteArray& cell : cells)
        texts << Codepage::toUnicode(cell);
    return texts;
}

} // namespace

// The conversion runs first because only it can tell whether some bytes do not fit UTF-8, which
// the question has to mention.
std::optional<QByteArray> exportBytes(const EntryTable& table, ClearLayout layout) {
    bool unconvertible = false;
    QByteArray bytes;
    switch (layout) {
    case ClearLayout::KeePassCsv:
        bytes = CsvExchange::exportBytes(table, &unconvertible);
        break;
    case ClearLayout::BitwardenCsv:
        bytes = CsvExchange::bitwardenBytes(table, &unconvertible);
        break;
    case ClearLayout::KeePassXml:
        bytes = KeepassXml::exportBytes(table, &unconvertible);
        break;
    }
    QString text = u"%1文件中的所有密码都是明文，任何拿到这个文件的人都能看到。请妥善保管，用完后及时删除。"_s.arg(
        layout == ClearLayout::KeePassXml ? u"XML"_s : u"CSV"_s);
    if (unconvertible)
        text += u"\n有的单元格含有无法转换为UTF-8的字节，在文件中会显示为“\uFFFD”。"_s;
    text += u"\n是否继续导出？"_s;
    enum class Answer { Export, Cancel };
    if (MessageBoxEx<Answer>(u"提示"_s, text, {{Answer::Export, u"继续导出"_s}, {Answer::Cancel, u"取消导出"_s}}) !=
        Answer::Export) {
        // The bytes hold every password in the clear, so a declined export wipes them before they
        // are released.
        wipe(bytes);
        return std::nullopt;
    }
    return bytes;
}

// The table must come in empty: the row count below is taken as the import's own result, and
// declining clears all rows.
Outcome importFile(QWidget* window, const QString& path, EntryTable& rows) {
    std::unique_ptr<CsvImport> file;
    runWhileBusy(window, u"正在导入，请稍候……"_s, [&] {
        // CsvImport wipes and empties the bytes it is given, so no wipe is needed here. When the
        // file cannot be read, the pointer stays null, which is what tells Unreadable from a
        // malformed file.
        if (std::optional<QByteArray> bytes = TextExchange::readFile(path))
            file = std::make_unique<CsvImport>(*bytes);
    });
    if (!file)
        return Outcome::Unreadable;
    // This has to come before head() is used: a malformed file leaves the head empty, and first()
    // needs a record.
    if (!file->error().isEmpty()) {
        tell(file->error());
        return Outcome::NotImported;
    }
    const QList<CsvExchange::Record>& head = file->head();
    CsvExchange::ColumnMap map = CsvExchange::recognise(head.first().cells);
    if (map.format == CsvExchange::Format::Generic) {
        QList<QStringList> preview;
        // Record 0 is the header, passed to the window separately, so the preview starts at 1.
        for (qsizetype r = 1; r < head.size(); ++r)
            preview << shown(head[r].cells);
        const std::optional<CsvExchange::ColumnMap> chosen =
            CsvMappingWindow::ask(shown(head.first().cells), preview, map);
        if (!chosen)
            return Outcome::NotImported;
        map = *chosen;
    }
    // The conversion consumes the file's text, so it can run only once per CsvImport; the mapping
    // must be final by now.
    runWhileBusy(window, u"正在导入，请稍候……"_s, [&] { file->convert(map, rows); });
    if (rows.rowCount() == 0) {
        tell(file->recycled() > 0 ? u"CSV文件中只有回收站中的%1个条目，没有导入任何内容。"_s.arg(file->recycled())
                                  : u"CSV文件中没有可导入的记录，没有导入任何内容。"_s);
        return Outcome::NotImported;
    }
    if (!file->unplacedColumns().isEmpty() || file->unreadableCount() > 0 || file->recycled() > 0) {
        enum class Answer { Import, Cancel };
        if (MessageBoxEx<Answer>(u"提示"_s, reportText(*file),
                                 {{Answer::Import, u"继续导入"_s}, {Answer::Cancel, u"取消导入"_s}}) !=
            Answer::Import) {
            rows.clearRows();
            return Outcome::NotImported;
        }
    }
    return Outcome::Imported;
}

Outcome importKeepassXml(QWidget* window, const QString& path, EntryTable& rows) {
    bool readable = false;
    KeepassXml::Imported file;
    runWhileBusy(window, u"正在导入，请稍候……"_s, [&] {
        std::optional<QByteArray> bytes = TextExchange::readFile(path);
        if (!bytes)
            return;
        // Set before parsing, so that a file which opens but does not parse is reported with its
        // own error instead of as Unreadable.
        readable = true;
        file = KeepassXml::read(*bytes);
        // Unlike the CSV import, the wiping of the file's clear text is done here, once the
        // entries have been read from it.
        wipe(*bytes);
        rows.appendEntries(file.entries);
    });
    if (!readable)
        return Outcome::Unreadable;
    if (!file.error.isEmpty()) {
        tell(file.error);
        return Outcome::NotImported;
    }
    if (rows.rowCount() == 0) {
        tell(file.recycled > 0 ? u"XML文件中只有回收站中的%1个条目，没有导入任何内容。"_s.arg(file.recycled)
                               : u"XML文件中没有可导入的条目，没有导入任何内容。"_s);
        return Outcome::NotImported;
    }
    if (file.recycled > 0 || file.attachments > 0) {
        QStringList lines;
        if (file.recycled > 0)
            lines << u"回收站中的%1个条目没有导入。"_s.arg(file.recycled);
        if (file.attachments > 0)
            lines << u"条目的%1个附件在表格中没有对应的位置，不会导入。"_s.arg(file.attachments);
        lines << u"是否继续导入？"_s;
        enum class Answer { Import, Cancel };
        if (MessageBoxEx<Answer>(u"提示"_s, lines.join(u'\n'),
                                 {{Answer::Import, u"继续导入"_s}, {Answer::Cancel, u"取消导入"_s}}) !=
            Answer::Import) {
            // The entries were appended during the busy work, so cancelling has to take them out
            // again to keep the table empty for NotImported.
            rows.clearRows();
            return Outcome::NotImported;
        }
    }
    return Outcome::Imported;
}

} // namespace CsvFlow
