#pragma once

#include "HelpCommands.h"

#include <QHash>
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
// belongs to the program's main window (on top of it, Esc closes it), at its top
// or at the topic of a context number, and context pop-ups. Once the window
// closes, the focus goes back to the control that had it before the window
// opened. It reports its own problems inside its windows; the program never
// hears of them. Its windows never keep the program running.
//
// The document maps context numbers to its topics' anchors in its head:
//     <meta name="context" content="100 file-menu">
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
    // The anchor of the topic shown last; empty for the top of the document.
    const QString& shownTopic() const { return m_shownTopic; }

private:
    void showContents(const QString& helpFile);
    void showTopic(std::uintptr_t context);
    void rememberFocus();
    void restoreFocus();
    void showContextPopup(const QString& helpFile, std::uintptr_t context);
    void closeWindows();
    void createWindow();
    void showTop();

    // Owned by the main window once there is one, else by the viewer.
    QPointer<QDialog> m_window;
    QTextBrowser* m_browser = nullptr;
    std::unique_ptr<QLabel> m_popup;
    QString m_shownFile;
    QString m_shownTopic;
    // The topics' anchors of the document shown, by context number.
    QHash<std::uintptr_t, QString> m_topics;
    // The control that had the focus before the window opened.
    QPointer<QWidget> m_focusBefore;
    QPoint m_popupPosition;
};
