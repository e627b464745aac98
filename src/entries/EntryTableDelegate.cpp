#include "entries/EntryTableDelegate.h"

#include "entries/EntryTable.h"
#include "text/Codepage.h"

#include <QLineEdit>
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
    if (link)
        option->font.setUnderline(true);
    if (index.data(EntryTable::SelectedRole).toBool()) {
        option->backgroundBrush = selectedBackground();
        option->palette.setColor(QPalette::Text, selectedForeground());
    } else if (link) {
        option->palette.setColor(QPalette::Text, linkForeground());
    }
}
