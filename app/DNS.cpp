/*
 * Drives the main window, which looks up one address or a whole text file and lists each address
 * with its host name. Handlers are connected through Guarded, so whatever they throw ends that
 * command and appears in the error box. A batch starts in Button3Click, which counts the lines,
 * rewinds and hands the file to lookUpLines, where reading, collecting results and showing rows
 * take turns with event processing. Since events run in mid-batch, other handlers can run nested
 * and change the same lists.
 */
#include "DNS.h"

#include "Application.h"
#include "BatchLookup.h"
#include "ByteListModel.h"
#include "FileDialog.h"
#include "LookUpHostName.h"
#include "MenuHelpKey.h"
#include "RowsToShow.h"
#include "TextFile.h"
#include "TextFileWriter.h"
#include "ui_DNS.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>

namespace {
const QByteArray SingleSeparator(10, ' ');
// The benchmark compares whole batch rows and expects exactly these 15 spaces.
const QByteArray BatchSeparator(15, ' ');

// The designed position of the outer frame, the client area below the menu, and
// the font's pixel size that gives the designed 13-pixel line height.
constexpr QPoint FramePosition(346, 114);
constexpr QSize ClientSize(553, 490);
constexpr int FontPixelSize = 11;
} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()),
      ListBox1Items(new ByteListModel(this)), ListBox2Items(new ByteListModel(this)),
      OpenDialog1(new FileDialog(FileDialog::Purpose::Open, QStringLiteral("OpenDialog1"), this)),
      SaveDialog1(new FileDialog(FileDialog::Purpose::Save, QStringLiteral("SaveDialog1"), this))
{
    ui->setupUi(this);
    QFont designFont = font();
    designFont.setPixelSize(FontPixelSize);
    setFont(designFont);
    // The menu bar takes its height out of the window, so it is added to leave the designed 490
    // pixels below it.
    resize(ClientSize.width(), ClientSize.height() + menuBar()->sizeHint().height());
    move(FramePosition);
    ui->File1Menu->menuAction()->setObjectName(QStringLiteral("File1"));
    ui->Help1Menu->menuAction()->setObjectName(QStringLiteral("Help1"));
    ui->ListBox1->setModel(ListBox1Items);
    ui->ListBox2->setModel(ListBox2Items);
    // Must follow setFont(), or the labels would be sized for the old font.
    fitLabelsToText();
    connectHandlers();
    setWindowIcon(QIcon(QStringLiteral(":/icons/varnelo-32.png")));
    InstallMenuHelpKey(this);
}

// Defined here because destroying the unique_ptr needs the complete Ui::TForm1 from ui_DNS.h.
TForm1::~TForm1() = default;

void TForm1::fitLabelsToText()
{
    for (QLabel* label : centralWidget()->findChildren<QLabel*>())
        label->adjustSize();
}

void TForm1::connectHandlers()
{
    connect(ui->Button1, &QPushButton::clicked, this, Guarded(this, &TForm1::Button1Click));
    connect(ui->Button6, &QPushButton::clicked, this, Guarded(this, &TForm1::Button6Click));
    connect(ui->Button3, &QPushButton::clicked, this, Guarded(this, &TForm1::Button3Click));
    connect(ui->Button7, &QPushButton::clicked, this, Guarded(this, &TForm1::Button7Click));
    connect(ui->Button4, &QPushButton::clicked, this, Guarded(this, &TForm1::Button4Click));
    connect(ui->Button5, &QPushButton::clicked, this, Guarded(this, &TForm1::Button5Click));
    connect(ui->Button2, &QPushButton::clicked, this, Guarded(this, &TForm1::Button2Click));
    connect(ui->Quit1, &QAction::triggered, this, Guarded(this, &TForm1::Quit1Click));
    connect(ui->Contents1, &QAction::triggered, this, Guarded(this, &TForm1::Contents1Click));
}

void TForm1::Button1Click()
{
    const QByteArray address = ui->Edit1->text().toLocal8Bit();
    // The work gets its own copy of the address, read beforehand, because widgets may only be used
    // on the GUI thread.
    const HostNameLookup lookup =
        RunWithoutFreezing([address] { return LookUpHostNameWithOutcome(address); });
    ListBox2Items->append(address + SingleSeparator + lookup.hostName, lookup.outcome,
                          lookup.askedAddress);
}

void TForm1::Button6Click()
{
    ui->Edit1->clear();
    ListBox2Items->clear();
}

void TForm1::Button3Click()
{
    if (!OpenDialog1->execute())
        return;
    // Constructed before the window changes: if this throws, Edit2 and the save controls stay as
    // they were.
    TextFile input(OpenDialog1->fileName());
    ui->Edit2->setText(OpenDialog1->fileName());
    revealSaveControls();

    // The file is read twice; this pass only finds the line total for the batch and lets events
    // run when due, so that a huge file does not freeze the window.
    const long long LineCount = CountLines(input, [] {
        if (Application::instance().eventsDue())
            Application::instance().processMessages();
    });
    // Counting used up the input; without this the second pass would find no lines.
    input.rewind();
    lookUpLines(input, LineCount);
}

// Reads the next line into the batch; true once the input is done. A read error
// is kept, to be raised after every line before it is shown.
bool TForm1::readAhead(TextFile& input, BatchLookup& lookups, std::exception_ptr& readError)
{
    try {
        if (input.atEnd())
            return true;
        lookups.submit(input.readLine());
        return false;
    } catch (...) {
        // Returning true stops the reading just as the end of the file does, while lookups already
        // submitted are still collected and shown.
        readError = std::current_exception();
        return true;
    }
}

void TForm1::revealSaveControls()
{
    for (QWidget* control : {static_cast<QWidget*>(ui->Button4), static_cast<QWidget*>(ui->Label3),
                             static_cast<QWidget*>(ui->Label4), static_cast<QWidget*>(ui->Edit3)})
        control->setVisible(true);
}

void TForm1::lookUpLines(TextFile& input, long long lineCount)
{
    BatchLookup lookups;
    RowsToShow rows(*ListBox1Items, *ui->ProgressBar1, lineCount);
    std::exception_ptr readError;
    bool inputDone = false;
    // Each round tops up the lookups, waits briefly for one result and stores its row. With
    // nothing pending, a line is read even when events are due; otherwise the check below would
    // mistake the empty queue for the end and drop the rest of the file.
    for (;;) {
        // Reads ahead while the lookups want more, until events are due.
        while (!inputDone && lookups.wanted() > 0 &&
               (lookups.pending() == 0 || !Application::instance().eventsDue()))
            inputDone = readAhead(input, lookups, readError);
        if (lookups.pending() == 0)
            break;
        // Can come back without a result after 8 ms, so events still get their turn while lookups
        // are slow.
        auto result = lookups.next(EventPassInterval);
        // Rows go to the list before events run, so a nested command sees them.
        if (Application::instance().eventsDue()) {
            rows.show();
            Application::instance().processMessages();
        }
        // Added after the event pass, so this row appears with a later show().
        if (result)
            rows.add(result->addressText + BatchSeparator + result->hostName, result->outcome,
                     std::move(result->askedAddress));
    }
    // Shows the rows gathered since the last event pass; raising the read error first would lose
    // them.
    rows.show();
    if (readError)
        std::rethrow_exception(readError);
}

void TForm1::Button7Click()
{
    ListBox1Items->clear();
}

void TForm1::Button4Click()
{
    if (SaveDialog1->execute())
        SaveLines(SaveDialog1->fileName(), ListBox1Items->count(),
                  [this](qsizetype row) { return ListBox1Items->itemView(row); });
    // Also runs after a cancel and then shows the previous choice, but is skipped when saving
    // throws.
    ui->Edit3->setText(SaveDialog1->fileName());
}

void TForm1::Button5Click()
{
    QMessageBox box(QMessageBox::NoIcon, Application::instance().title(),
                    QStringLiteral("The text file selected must have only 1 IP per line"),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("HelpBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

void TForm1::Button2Click()
{
    close();
}

void TForm1::Quit1Click()
{
    close();
}

void TForm1::Contents1Click()
{
    Application::instance().setHelpFile(QStringLiteral("VARNELO.HLP"));
    Application::instance().helpCommand(HELP_FINDER, 1);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The window stays up; the program ends when the main loop regains control.
    event->ignore();
    // During a batch this takes effect only after the batch command has returned, since the quit
    // waits for the outermost command.
    Application::instance().requestQuit();
}
