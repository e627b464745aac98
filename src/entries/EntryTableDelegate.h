#pragma once

#include <QStyledItemDelegate>

// How the entry table looks in its grid: selected rows in the kit's selection colours, read from the table's
// own selected flags, and the link column in blue, underlined. Its editors take no more code-page bytes than
// the cell's field keeps, so typing stops there instead of the store cutting the text later.
class EntryTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor selectedBackground();
    static QColor selectedForeground();
    static QColor linkForeground();

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
