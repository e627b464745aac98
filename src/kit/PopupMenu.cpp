/*
 * Wraps a QMenu whose items are known by number, counted from 1 in the order they were added. A
 * click triggers the item's action, which goes through choose to the one handler; calling choose
 * directly takes the same path.
 */
#include "kit/PopupMenu.h"

#include <QMenu>

PopupMenu::PopupMenu() : m_menu(std::make_unique<QMenu>()) {
    m_menu->setObjectName(QStringLiteral("PopupMenu"));
    m_menu->setWindowTitle(QStringLiteral("菜单"));
}

// Defined here, where QMenu is a complete type, as the unique_ptr needs to delete it.
PopupMenu::~PopupMenu() = default;

void PopupMenu::setHandler(std::function<void(int item)> handler) {
    m_handler = std::move(handler);
}

void PopupMenu::addItem(const QString& caption) {
    // With two items present the new one gets 3, and choose(3) reads actions()[2]. Hidden actions
    // stay in the list, so they count too.
    const int number = int(m_menu->actions().size()) + 1;
    QAction* action = m_menu->addAction(caption);
    connect(action, &QAction::triggered, this, [this, number] { choose(number); });
}

QStringList PopupMenu::items() const {
    QStringList captions;
    for (const QAction* action : m_menu->actions())
        captions.append(action->text());
    return captions;
}

void PopupMenu::setItemVisible(int item, bool visible) {
    if (item < 1 || item > m_menu->actions().size())
        return;
    m_menu->actions()[item - 1]->setVisible(visible);
}

QStringList PopupMenu::visibleItems() const {
    QStringList captions;
    for (const QAction* action : m_menu->actions())
        if (action->isVisible())
            captions.append(action->text());
    return captions;
}

void PopupMenu::showPopupMenu(int screenX, int screenY) {
    // Not blocking: the handler that shows the menu returns, and a chosen item arrives as its own event.
    m_menu->popup(QPoint(screenX, screenY));
}

QMenu* PopupMenu::menu() const {
    return m_menu.get();
}

void PopupMenu::choose(int item) {
    if (item < 1 || item > m_menu->actions().size() || !m_handler || !m_menu->actions()[item - 1]->isVisible())
        return;
    m_handler(item);
}
