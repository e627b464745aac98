#include "autotype/AutoTypeChooser.h"

#include "kit/DesignedControl.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace Qt::StringLiterals;

AutoTypeChooser::AutoTypeChooser(const QString& windowTitle, const QList<QPair<int, QString>>& choices)
    : SkinnedWindow(u"自动输入"_s, QSize(340, 260)) {
    setObjectName(u"AutoTypeChooser"_s);
    QLabel* label = placed(new QLabel(this), u"标签EX1窗口"_s, {16, 34, 308, 40});
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A browser's title can be long: the start names the page, the rest would push the question off.
    const QString shown = windowTitle.size() > 40 ? windowTitle.left(39) + u"…"_s : windowTitle;
    label->setText(u"有几条与“%1”相符，请选择要输入的一条："_s.arg(shown));
    m_list = placed(new QListWidget(this), u"列表框EX1条目"_s, {16, 76, 308, 128});
    labelled(m_list, label);
    for (const auto& [row, line] : choices) {
        auto* item = new QListWidgetItem(line, m_list);
        item->setData(Qt::UserRole, row);
    }
    m_list->setCurrentRow(0);
    QPushButton* type = placed(new QPushButton(u"输入"_s, this), u"按钮EX1输入"_s, {140, 214, 88, 32});
    QPushButton* cancel = placed(new QPushButton(u"取消"_s, this), u"按钮EX1取消"_s, {236, 214, 88, 32});
    type->setDefault(true);
    connect(type, &QPushButton::clicked, this, &AutoTypeChooser::choose);
    connect(m_list, &QListWidget::itemActivated, this, &AutoTypeChooser::choose);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

void AutoTypeChooser::choose() {
    if (const QListWidgetItem* item = m_list->currentItem())
        emit chosen(item->data(Qt::UserRole).toInt());
}
