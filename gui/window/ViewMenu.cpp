#include "ViewMenu.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

QMenu* ViewMenu(QMainWindow& window)
{
    QMenuBar* bar = window.menuBar();
    if (auto* found = bar->findChild<QMenu*>(QStringLiteral("View1Menu")))
        return found;
    auto* menu = new QMenu(QStringLiteral("&View"), bar);
    menu->setObjectName(QStringLiteral("View1Menu"));
    menu->menuAction()->setObjectName(QStringLiteral("View1"));
    menu->setToolTipsVisible(true);
    QAction* before = nullptr;
    if (const auto* help = bar->findChild<QMenu*>(QStringLiteral("Help1Menu")))
        before = help->menuAction();
    bar->insertMenu(before, menu);
    return menu;
}
