#include "gui/menu_items.h"

#include <QShortcut>

QAction* AddSeparator(QMenu* menu, const char* name) {
    QAction* line = menu->addSeparator();
    line->setObjectName(name);
    return line;
}

QAction* AddMenu(QMenuBar* bar, const char* name, const QString& caption) {
    QAction* title = bar->addMenu(caption)->menuAction();
    title->setObjectName(name);
    return title;
}

void AddMenuKeys(QMenuBar* bar, QWidget* window) {
    const QList<QAction*> titles = bar->actions();
    auto* f10 = new QShortcut(Qt::Key_F10, window);
    QObject::connect(f10, &QShortcut::activated, bar, [bar, first = titles.first()] { bar->setActiveAction(first); });
    for (QAction* title : titles) {
        const auto letter = Qt::Key(Qt::Key_A + (title->text().at(0).toUpper().unicode() - 'A'));
        auto* alt = new QShortcut(Qt::ALT | letter, window);
        QObject::connect(alt, &QShortcut::activated, bar, [bar, title] { bar->setActiveAction(title); });
    }
}
