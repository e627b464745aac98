#pragma once

#include <QStyledItemDelegate>

// How the entry table looks in its grid: selected rows in the kit's selection colours, read from the table's
// own selected flags, and the link column in blue, underlined.
class EntryTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor selectedBackground();
    static QColor selectedForeground();
    static QColor linkForeground();

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
