#include "entries/EntryTableDelegate.h"

#include "entries/EntryTable.h"
#include "text/Codepage.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QValidator>

using namespace Qt::StringLiterals;

namespace {

// Refuses an edit that would make the text longer than maxBytes in the code page.
class ByteLimit : public QValidator {
public:
    ByteLimit(int maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes) {}
    State validate(QString& input, int&) const override {
        return Codepage::fromUnicode(input).size() <= m_maxBytes ? Acceptable : Invalid;
    }

private:
    int m_maxBytes;
};

// The row-number column keeps its designed width, which the grid's font fills at six digits: a longer number
// is drawn in a smaller font, so that it shows whole rather than cut ("1000…").
void fitTextToCell(QStyleOptionViewItem* option) {
    if (option->rect.width() <= 0 || option->text.isEmpty())
        return;
    const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
    // The margins the style's item painting leaves on either side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
    const int room = style->subElementRect(QStyle::SE_ItemViewItemText, option, option->widget).width() - 2 * margin;
    // Small steps, so that the number keeps the largest size that fits.
    for (int step = 0; step < 20 && QFontMetrics(option->font).horizontalAdvance(option->text) > room; ++step) {
        if (option->font.pixelSize() > 0)
            option->font.setPixelSize(option->font.pixelSize() - 1);
        else
            option->font.setPointSizeF(option->font.pointSizeF() * 0.95);
        if (option->font.pixelSize() == 1 || (option->font.pixelSize() < 0 && option->font.pointSizeF() < 4))
            break;
    }
    option->fontMetrics = QFontMetrics(option->font);
}

} // namespace

QWidget* EntryTableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    const QVariant maxBytes = index.data(EntryTable::MaxBytesRole);
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && maxBytes.isValid())
        line->setValidator(new ByteLimit(maxBytes.toInt(), line));
    return editor;
}

QColor EntryTableDelegate::selectedBackground() {
    return QColor(u"#3875d7"_s);
}

QColor EntryTableDelegate::selectedForeground() {
    return QColor(u"#ffffff"_s);
}

QColor EntryTableDelegate::linkForeground() {
    return QColor(u"#0000ff"_s);
}

void EntryTableDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The view's selection only mirrors the flags for accessibility; the look comes from the flags below.
    option->state &= ~QStyle::State_Selected;
    const bool link = index.column() + 1 == EntryTable::LinkColumn;
    if (index.column() == 0)
        fitTextToCell(option);
    if (link)
        option->font.setUnderline(true);
    if (index.data(EntryTable::SelectedRole).toBool()) {
        option->backgroundBrush = selectedBackground();
        option->palette.setColor(QPalette::Text, selectedForeground());
    } else if (link) {
        option->palette.setColor(QPalette::Text, linkForeground());
    }
}
