#pragma once

class QMainWindow;
class QMenu;

// The window's View menu (View1Menu; its menu bar item View1), made before the
// Help menu the first time a command of it asks for it, found after that: each
// command of the menu adds itself.
QMenu* ViewMenu(QMainWindow& window);
