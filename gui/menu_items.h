#pragma once
// The main window's menu bar, item by item: each item and menu named (the tests and the menu
// handlers find them by name), and the keys that open the menus.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QString>

// An item calling receiver's slot. Qt shows a shortcut beside the caption; the caption itself
// stays as it is.
template <typename Receiver, typename Slot>
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const Receiver* receiver, Slot slot,
                 const QKeySequence& shortcut = {}) {
    QAction* item = menu->addAction(caption, receiver, slot);
    item->setObjectName(name);
    item->setShortcut(shortcut);
    return item;
}

QAction* AddSeparator(QMenu* menu, const char* name);

// A menu of the bar, by its title's action.
QAction* AddMenu(QMenuBar* bar, const char* name, const QString& caption);

// The keys that open the bar's menus in window, without marks in the captions: F10 the first
// menu, Alt and a menu's first letter that menu. A disabled menu does not open.
void AddMenuKeys(QMenuBar* bar, QWidget* window);
