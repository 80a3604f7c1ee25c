#pragma once

#include "BatchLookup.h"
#include "LookupSettings.h"

#include <QMainWindow>
#include <QStringList>
#include <memory>
#include <variant>

namespace Ui {
class TForm1;
}
class BatchProgress;
class ByteListModel;
class ColumnsView;
class FileDialog;
class FindBar;
class StatusLine;
class TextFile;

// The main window and its commands.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void Button1Click();   // "DNS": look up the address in Edit1
    void Button6Click();   // "Clear IP Boxes"
    void Button3Click();   // "Select Input File": look up every line of a file
    void Button7Click();   // "Clear IP list"
    void Button4Click();   // "Save Listbox As"
    void Button5Click();   // "Help": the rule for the input file
    void Button2Click();   // "Quit"
    void Quit1Click();     // File > Exit
    void Contents1Click(); // Help > Contents
    void Stop1Click();     // File > Stop: stops every running batch
    void Retry1Click();    // File > Ask Again for Unanswered
    void Options1Click();  // File > Options: the lookups' settings
    // Edit > Paste Addresses: looks up every line of the clipboard's text.
    void PasteAddresses1Click();
    // Edit > Find (Ctrl+F): the find bar over the batch list, the cursor in it.
    void Find1Click();
    // Edit > Find Next (F3) and Find Previous (Shift+F3): the next or the previous
    // row that holds the find bar's text; the find bar while it has none.
    void FindNext1Click();
    void FindPrevious1Click();
    // View > Show > All Rows: every row of the batch list.
    void ShowAll1Click();
    // View > Show's outcomes: the batch list shows the rows of those checked.
    void ShowOutcomeClick();
    // The help document at the topic of `context`, as F1 in an open menu shows it.
    static void ShowHelpTopic(unsigned context);

    // Looks up every line of `fileName`, as "Select Input File" does once the file
    // is chosen.
    void lookUpFile(const QString& fileName);
    // Looks up every line of `text` as if a file of these bytes had been chosen;
    // Edit2 shows "(clipboard)".
    void lookUpText(const QByteArray& text);

    // Moves the window to its designed place, or into the screen where it would not
    // fit there, shrunk if the screen is smaller than the window.
    void placeOnScreen();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    void scaleToDesktopFont();
    void fitLabelsToText();
    void growWithWindow();
    void setUpKeys();
    void setUpLookupSettings();
    void addShowMenu();
    void setUpFindAndShow();
    // File > Resolver and Thorough checked as the settings say.
    void checkLookupMenu();
    // File > Resolver or Thorough chosen: kept in the settings.
    void lookupMenuChosen();
    // File > Options closed with OK: the settings taken, kept and told.
    void applyLookupSettings(const LookupSettings& settings);
    // How a batch, Ask Again and a single lookup look up, as the settings say.
    BatchLookup::Options lookupOptions() const { return LookupOptions(m_lookupSettings); }
    // A block or range typed in Edit1: every address as a batch.
    void lookUpRange(const QByteArray& range);
    void revealSaveControls();
    // A file's or a text's batch, with `shownName` in Edit2.
    void lookUpInput(TextFile& input, const QString& shownName);
    void lookUpLines(TextFile& input, long long lineCount, unsigned long long stopTicket,
                     BatchProgress& progress, const LookupSettings& settings);
    void filesDropped(const QStringList& fileNames);
    void textDropped(const QString& text);
    void lookUpDropped();
    void batchStarted();
    void batchEnded();
    void updateBatchActions();
    void countToAskAgain();

    const std::unique_ptr<Ui::TForm1> ui;
    ByteListModel* const ListBox1Items;
    ByteListModel* const ListBox2Items;
    FileDialog* const OpenDialog1;
    FileDialog* const SaveDialog1;
    // The client area's designed size at the desktop font's scale: the smallest.
    QSize m_clientSize;
    // The status bar's text: the batch's progress and figures, a save.
    StatusLine* m_statusLine = nullptr;
    // Find over the batch list.
    FindBar* m_findBar = nullptr;
    // File > Resolver, Thorough and Options: how the next lookups ask.
    LookupSettings m_lookupSettings;
    // View > Columns: the batch list as a sortable table.
    ColumnsView* m_columns = nullptr;
    int m_runningBatches = 0;
    // Single lookups waiting for their answer.
    int m_waitingLookups = 0;
    // Saves writing the batch list.
    int m_savingRows = 0;
    // Rows of the batch list not answered or failed at the server: Ask Again asks them.
    qsizetype m_toAskAgain = 0;
    // Dropped files (their names) and texts (their bytes) waiting for their batch,
    // in the order given.
    QList<std::variant<QString, QByteArray>> m_dropped;
    bool m_lookingUpDropped = false;
};
