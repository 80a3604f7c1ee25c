#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QMainWindow;
class QMenu;

// F1 while a menu of the window's menu bar (or a submenu) is open closes the
// menus and shows the help topic of that menu; F1 elsewhere does nothing.
class MenuHelpKey : public QObject
{
public:
    // Shows the help topic of a context number.
    using ShowTopic = std::function<void(unsigned context)>;

    MenuHelpKey(ShowTopic showTopic, QObject* parent);

    // F1 in `menu` shows the topic of `context`.
    void watch(QMenu* menu, unsigned context);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const ShowTopic m_showTopic;
    QHash<const QObject*, unsigned> m_contexts;
};

// Watches every menu of `window`'s menu bar and their submenus; the watcher
// belongs to the window. A menu's context is the one `contexts` gives for its
// object name, else that of the menu it opens from.
void InstallMenuHelpKey(QMainWindow* window, const QHash<QString, unsigned>& contexts,
                        MenuHelpKey::ShowTopic showTopic);
