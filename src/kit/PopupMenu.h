#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;

// The kit's popup menu: made once per run, given items by caption; choosing item n (from 1) calls the
// handler with n.
class PopupMenu : public QObject {
    Q_OBJECT
public:
    PopupMenu();
    ~PopupMenu() override;
    void setHandler(std::function<void(int item)> handler);
    void addItem(const QString& caption);
    QStringList items() const;
    // A hidden item keeps its number; it is not shown and cannot be chosen until shown again.
    void setItemVisible(int item, bool visible);
    QStringList visibleItems() const;
    void showPopupMenu(int screenX, int screenY);
    QMenu* menu() const;
    void choose(int item); // what a click on item does

private:
    std::unique_ptr<QMenu> m_menu;
    std::function<void(int)> m_handler;
};
