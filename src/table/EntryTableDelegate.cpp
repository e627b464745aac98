/*
 * Adjusts a cell's style option after the base class fills it from the model, using its column and
 * its row's selected flag.
 */
#include "table/EntryTableDelegate.h"

#include "table/EntryTable.h"

using namespace Qt::StringLiterals;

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
    // Runs first because it sets backgroundBrush from the model and would undo the selected
    // background.
    QStyledItemDelegate::initStyleOption(option, index);
    // Model columns count from 0, LinkColumn from 1.
    const bool link = index.column() + 1 == EntryTable::LinkColumn;
    if (link)
        option->font.setUnderline(true);
    // Selection outranks the link colour: a selected link cell turns white but stays underlined.
    if (index.data(EntryTable::SelectedRole).toBool()) {
        option->backgroundBrush = selectedBackground();
        option->palette.setColor(QPalette::Text, selectedForeground());
    } else if (link) {
        option->palette.setColor(QPalette::Text, linkForeground());
    }
}
