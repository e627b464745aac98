/*
 * Builds a modal form of combo boxes whose item data are column indexes, and turns their current
 * choices into a ColumnMap. Changing a chooser runs showPreview, which reads the choices back
 * through chosenMap, lets maskedColumns decide what to hide and refills the table. Confirming
 * emits the map and then closes; closing without an answer makes closeEvent emit cancelled, and
 * m_answered keeps the two apart. ask wraps this in a local event loop and returns the outcome as
 * an optional.
 */
#include "exchange/CsvMappingWindow.h"

#include "entries/EntryTable.h"
#include "exchange/CsvPreviewMask.h"
#include "kit/DesignedControl.h"
#include "text/Codepage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace {

// Negative, so it cannot equal a column index; chosenMap also passes it on as entryNotesColumn
// when no notes column is chosen.
constexpr int NotImported = -1;

// Needs a current item: without one the data would be invalid and toInt would give 0, the first
// column.
int chosenColumn(const QComboBox* chooser) {
    return chooser->currentData().toInt();
}

} // namespace

CsvMappingWindow::CsvMappingWindow(const QStringList& header, const QList<QStringList>& preview,
                                   const CsvExchange::ColumnMap& guess)
    : SkinnedWindow(u"导入CSV文件"_s, QSize(560, 454)), m_header(header), m_preview(preview) {
    setObjectName(u"CsvMappingWindow"_s);
    setWindowModality(Qt::ApplicationModal);
    placed(new QLabel(u"无法识别这个CSV文件的格式，请为每一项选择文件中对应的列："_s, this), u"标签EX_说明"_s,
           {24, 40, 512, 24});

    m_previewTable = placed(new QTableWidget(this), u"超级列表框EX_预览"_s, {24, 68, 512, 150});
    m_previewTable->setAccessibleName(u"文件的前几行"_s);
    m_previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_previewTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_previewTable->verticalHeader()->setDefaultSectionSize(24);

    // Fills and preselects a chooser while its signal is still unconnected: showPreview reads all
    // the choosers and the check box, which do not all exist yet.
    auto makeChooser = [&](const QString& title, int x, int y, int column) {
        placed(new QLabel(title + u"："_s, this), u"标签EX_"_s + title, {x, y, 76, 26});
        QComboBox* chooser = placed(new QComboBox(this), u"组合框EX_"_s + title, {x + 76, y, 166, 26});
        chooser->setAccessibleName(title);
        chooser->addItem(u"（不导入）"_s, NotImported);
        // The header text goes in with the last arg call, so a %1 inside a column's name is not
        // taken for a placeholder. Labels count from 1, the item data from 0.
        for (qsizetype c = 0; c < header.size(); ++c)
            chooser->addItem(u"第%1列：%2"_s.arg(c + 1).arg(header[c]), int(c));
        // findData gives -1 for a guessed column the header does not have; max turns that into
        // item 0, the one that imports nothing.
        if (column >= 0)
            chooser->setCurrentIndex(std::max(0, chooser->findData(column)));
        return chooser;
    };
    // A chooser per shown field, four to a column.
    for (int f = 0; f < int(m_choosers.size()); ++f) {
        const Field field = Fields::kShown[std::size_t(f)];
        const QList<CsvExchange::Source>& sources = guess.fields[Fields::index(field)];
        // A chooser holds one column, so of several guessed sources only the first is offered.
        // With f = 5 the place is x = 24 + 1 * 270 = 294, y = 232 + 1 * 34 = 266.
        m_choosers[std::size_t(f)] = makeChooser(Fields::title(field), 24 + (f / 4) * 270, 232 + (f % 4) * 34,
                                                 sources.isEmpty() ? -1 : sources.first().column);
    }
    m_notesChooser = makeChooser(Fields::title(Field::Notes), 24, 368, guess.entryNotesColumn);
    for (QComboBox* chooser : m_choosers)
        connect(chooser, &QComboBox::currentIndexChanged, this, &CsvMappingWindow::showPreview);
    connect(m_notesChooser, &QComboBox::currentIndexChanged, this, &CsvMappingWindow::showPreview);

    m_firstRowIsData = placed(new QCheckBox(u"第一行也是数据（文件没有标题行）"_s, this), u"选择框EX_第一行是数据"_s,
                              {24, 413, 320, 24});
    m_confirmButton = placed(new QPushButton(u"确认导入"_s, this), u"按钮EX1_确认导入"_s, {364, 410, 80, 30});
    m_cancelButton = placed(new QPushButton(u"取消"_s, this), u"按钮EX1_取消"_s, {456, 410, 80, 30});
    connect(m_confirmButton, &QPushButton::clicked, this, [this] {
        // Set before close(), or closeEvent would emit cancelled after confirmed.
        m_answered = true;
        emit confirmed(chosenMap());
        close();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &QWidget::close);
    showPreview();
}

CsvExchange::ColumnMap CsvMappingWindow::chosenMap() const {
    CsvExchange::ColumnMap map;
    for (std::size_t f = 0; f < m_choosers.size(); ++f) {
        const int column = chosenColumn(m_choosers[f]);
        // A field that is not imported keeps its empty source list, whereas the notes column below
        // takes NotImported as it is.
        if (column != NotImported)
            map.fields[Fields::index(Fields::kShown[f])] = {CsvExchange::Source{column}};
    }
    map.entryNotesColumn = chosenColumn(m_notesChooser);
    map.firstRowIsData = m_firstRowIsData->isChecked();
    return map;
}

void CsvMappingWindow::showPreview() {
    const QList<bool> masked = CsvPreviewMask::maskedColumns(m_header, m_preview, chosenMap());
    // A file of thousands of columns would make thousands of cells (and as many for an accessibility client)
    // that nobody can look through; the first ones are shown, and a last column says how many more there are.
    const qsizetype shown = std::min(m_header.size(), PreviewColumns);
    // With 60 columns, shown is 50 and more is 10: the table gets 51 columns, and the one at index
    // 50 holds the remark.
    const qsizetype more = m_header.size() - shown;
    QStringList titles = m_header.first(shown);
    if (more > 0)
        titles << u"另有%1列未显示"_s.arg(more);
    m_previewTable->clear();
    m_previewTable->setColumnCount(int(titles.size()));
    m_previewTable->setRowCount(int(m_preview.size()));
    m_previewTable->setHorizontalHeaderLabels(titles);
    for (qsizetype r = 0; r < m_preview.size(); ++r) {
        for (qsizetype c = 0; c < shown; ++c) {
            // The mask replaces empty cells too; value(c) gives an empty text where a row is
            // shorter than the header.
            const QString text = masked[c] ? Codepage::toUnicode(MaskText) : m_preview[r].value(c);
            m_previewTable->setItem(int(r), int(c), new QTableWidgetItem(text));
        }
        if (more > 0)
            m_previewTable->setItem(int(r), int(shown), new QTableWidgetItem(u"……"_s));
    }
}

// Reached from both buttons and from closing the window itself; setting m_answered keeps a second
// close from emitting cancelled again.
void CsvMappingWindow::closeEvent(QCloseEvent* event) {
    if (!m_answered) {
        m_answered = true;
        emit cancelled();
    }
    event->accept();
}

std::optional<CsvExchange::ColumnMap> CsvMappingWindow::ask(const QStringList& header,
                                                            const QList<QStringList>& preview,
                                                            const CsvExchange::ColumnMap& guess) {
    CsvMappingWindow window(header, preview, guess);
    std::optional<CsvExchange::ColumnMap> answer;
    QEventLoop loop;
    // quit() only marks the loop to end, so the button's handler still gets to its close() before
    // exec returns and the window on this stack frame goes.
    connect(&window, &CsvMappingWindow::confirmed, &loop, [&](const CsvExchange::ColumnMap& map) {
        answer = map;
        loop.quit();
    });
    connect(&window, &CsvMappingWindow::cancelled, &loop, &QEventLoop::quit);
    window.show();
    loop.exec();
    return answer;
}
