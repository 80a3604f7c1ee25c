#include "MenuHelpKey.h"

#include "Application.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

MenuHelpKey::MenuHelpKey(QMainWindow* window) : QObject(window), m_window(window) {}

bool MenuHelpKey::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1)
        return QObject::eventFilter(watched, event);

    // The client area is the part below the menu bar: the central widget.
    const QWidget* client = m_window->centralWidget() ? m_window->centralWidget() : m_window;
    const QPoint origin = client->mapToGlobal(QPoint(0, 0));
    // Packs x into the low 16 bits and y into the next 16: (100, 50) gives 100 + 50 * 65536 =
    // 3276900. The quint16 casts keep a negative x from overwriting y's bits.
    const std::uintptr_t position = static_cast<quint16>(origin.x()) |
                                    static_cast<std::uintptr_t>(static_cast<quint16>(origin.y()))
                                        << 16;
    Application::instance().runCommand([position] {
        Application::instance().helpCommand(HELP_SETPOPUP_POS, position);
        Application::instance().helpCommand(HELP_CONTEXTPOPUP, 0);
    });
    // Consumes the key, so the menu does not handle it.
    return true;
}

namespace {
// Watches the menus of `actions` and their submenus.
void WatchMenus(const QList<QAction*>& actions, MenuHelpKey* watcher)
{
    for (const QAction* action : actions) {
        if (QMenu* menu = action->menu()) {
            menu->installEventFilter(watcher);
            WatchMenus(menu->actions(), watcher);
        }
    }
}
} // namespace

void InstallMenuHelpKey(QMainWindow* window)
{
    WatchMenus(window->menuBar()->actions(), new MenuHelpKey(window));
}
