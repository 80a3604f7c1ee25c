#pragma once

#include "HelpCommands.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QDialog;
class QLabel;
class QTextBrowser;
class QWidget;

// The program's help viewer: shows a help document (HTML) in a small window that
// belongs to the program's main window (on top of it, Esc closes it), and context
// pop-ups. It reports its own problems inside its windows;
// the program never hears of them. Its windows never keep the program running.
class HelpViewer final : public HelpLayer
{
public:
    HelpViewer();
    ~HelpViewer() override;
    HelpViewer(const HelpViewer&) = delete;
    HelpViewer& operator=(const HelpViewer&) = delete;

    void command(const QString& helpFile, unsigned command, std::uintptr_t data) override;

    // The folders searched, in order, for a help file given without an absolute path:
    // the current folder, the executable's folder, the installed data folder.
    static QStringList searchFolders();
    // The absolute path of the help file, or an empty string when there is none.
    static QString findHelpFile(const QString& helpFile);

    // The sentence shown when the help document cannot be found.
    static QString notInstalledText();

    // The viewer's windows, for inspection; null until first shown.
    QWidget* window() const;
    QTextBrowser* browser() const { return m_browser; }
    QLabel* popup() const { return m_popup.get(); }
    // The file shown in the window; empty when the document was not found.
    const QString& shownFile() const { return m_shownFile; }

private:
    void showContents(const QString& helpFile);
    void showContextPopup(const QString& helpFile, std::uintptr_t context);
    void closeWindows();
    void createWindow();
    void showTop();

    // Owned by the main window once there is one, else by the viewer.
    QPointer<QDialog> m_window;
    QTextBrowser* m_browser = nullptr;
    std::unique_ptr<QLabel> m_popup;
    QString m_shownFile;
    QPoint m_popupPosition;
};
