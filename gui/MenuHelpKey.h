#pragma once

#include <QObject>

class QMainWindow;

// F1 while a menu of the window's menu bar (or a submenu) is open asks the help
// viewer for the context pop-up at the window's client-area origin; F1 elsewhere
// does nothing.
class MenuHelpKey : public QObject
{
public:
    explicit MenuHelpKey(QMainWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMainWindow* const m_window;
};

// Watches every menu of `window`'s menu bar and their submenus; the watcher
// belongs to the window.
void InstallMenuHelpKey(QMainWindow* window);
