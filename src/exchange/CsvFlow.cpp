#include "exchange/CsvFlow.h"

#include "entries/EntryTable.h"
#include "exchange/CsvExchange.h"
#include "exchange/CsvMappingWindow.h"
#include "kit/MessageBoxEx.h"
#include "text/Codepage.h"
#include "vault/SecretBytes.h"

using namespace Qt::StringLiterals;

namespace CsvFlow {

namespace {

// More names would make the message taller than the screen; the count says how many were left out.
constexpr qsizetype NamedCells = 8;
constexpr int PreviewRows = 5;

void tell(const QString& text) {
    MessageBoxEx(u"提示"_s, text, {u"确认"_s});
}

QString reportText(const CsvExchange::Imported& imported, const QList<CsvExchange::UnreadableCell>& unreadable) {
    QStringList lines;
    if (imported.recycled > 0)
        lines << u"回收站中的%1个条目没有导入。"_s.arg(imported.recycled);
    if (!imported.unplacedColumns.isEmpty()) {
        lines << u"以下列在表格中没有对应的位置，它们的内容不会导入："_s;
        lines << imported.unplacedColumns.join(u"、"_s);
    }
    if (!unreadable.isEmpty()) {
        lines << u"以下单元格含有无法从文件中读出的字符，将显示为“\uFFFD”："_s;
        QStringList cells;
        for (qsizetype i = 0; i < unreadable.size() && i < NamedCells; ++i)
            cells << u"文件第%1行“%2”"_s.arg(unreadable[i].line).arg(CsvExchange::fieldTitle(unreadable[i].field));
        QString list = cells.join(u"、"_s);
        if (unreadable.size() > NamedCells)
            list += u"等%1处"_s.arg(unreadable.size());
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

std::optional<QByteArray> exportBytes(const EntryTable& table) {
    bool unconvertible = false;
    QByteArray bytes = CsvExchange::exportBytes(table, &unconvertible);
    QString text = u"CSV文件中的所有密码都是明文，任何拿到这个文件的人都能看到。请妥善保管，用完后及时删除。"_s;
    if (unconvertible)
        text += u"\n有的单元格含有无法转换为UTF-8的字节，在文件中会显示为“\uFFFD”。"_s;
    text += u"\n是否继续导出？"_s;
    if (MessageBoxEx(u"提示"_s, text, {u"继续导出"_s, u"取消导出"_s}) != 1) {
        wipe(bytes);
        return std::nullopt;
    }
    return bytes;
}

std::optional<EntryList> importEntries(QByteArrayView fileBytes) {
    QByteArray text = CsvExchange::decode(fileBytes);
    CsvExchange::Parsed parsed = CsvExchange::parse(text);
    wipe(text);
    if (!parsed.error.isEmpty()) {
        tell(parsed.error);
        return std::nullopt;
    }
    CsvExchange::ColumnMap map = CsvExchange::recognise(parsed.records.first().cells);
    if (map.format == CsvExchange::Format::Generic) {
        QList<QStringList> preview;
        for (qsizetype r = 1; r < parsed.records.size() && r <= PreviewRows; ++r)
            preview << shown(parsed.records[r].cells);
        const std::optional<CsvExchange::ColumnMap> chosen =
            CsvMappingWindow::ask(shown(parsed.records.first().cells), preview, map);
        if (!chosen)
            return std::nullopt;
        map = *chosen;
    }
    CsvExchange::Imported imported = CsvExchange::toEntries(parsed.records, map);
    if (imported.entries.isEmpty()) {
        tell(imported.recycled > 0 ? u"CSV文件中只有回收站中的%1个条目，没有导入任何内容。"_s.arg(imported.recycled)
                                   : u"CSV文件中没有可导入的记录，没有导入任何内容。"_s);
        return std::nullopt;
    }
    const QList<CsvExchange::UnreadableCell> unreadable =
        parsed.unreadable ? CsvExchange::unreadableCells(imported) : QList<CsvExchange::UnreadableCell>();
    if (!imported.unplacedColumns.isEmpty() || !unreadable.isEmpty() || imported.recycled > 0) {
        if (MessageBoxEx(u"提示"_s, reportText(imported, unreadable), {u"继续导入"_s, u"取消导入"_s}) != 1)
            return std::nullopt;
    }
    return std::move(imported.entries);
}

} // namespace CsvFlow
