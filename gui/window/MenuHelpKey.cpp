#include "MenuHelpKey.h"

#include "Application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

MenuHelpKey::MenuHelpKey(ShowTopic showTopic, QObject* parent)
    : QObject(parent), m_showTopic(std::move(showTopic))
{}

void MenuHelpKey::watch(QMenu* menu, unsigned context)
{
    m_contexts.insert(menu, context);
    menu->installEventFilter(this);
}

bool MenuHelpKey::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1 ||
        !m_contexts.contains(watched))
        return QObject::eventFilter(watched, event);

    const unsigned context = m_contexts.value(watched);
    // The menus close first, so that the focus is back in the window when the
    // help opens.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    Application::instance().runCommand([this, context] { m_showTopic(context); });
    return true;
}

namespace {
// Watches the menus of `actions` and their submenus; `context` for those that
// `contexts` does not name.
void WatchMenus(const QList<QAction*>& actions, const QHash<QString, unsigned>& contexts,
                unsigned context, MenuHelpKey* watcher)
{
    for (const QAction* action : actions) {
        if (QMenu* menu = action->menu()) {
            const unsigned own = contexts.value(menu->objectName(), context);
            watcher->watch(menu, own);
            WatchMenus(menu->actions(), contexts, own, watcher);
        }
    }
}
} // namespace

void InstallMenuHelpKey(QMainWindow* window, const QHash<QString, unsigned>& contexts,
                        MenuHelpKey::ShowTopic showTopic)
{
    WatchMenus(window->menuBar()->actions(), contexts, 0,
               new MenuHelpKey(std::move(showTopic), window));
}
