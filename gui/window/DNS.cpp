#include "DNS.h"

#include "AddressRanges.h"
#include "Application.h"
#include "AskAgain.h"
#include "BatchDriver.h"
#include "BatchProgress.h"
#include "BatchRun.h"
#include "BatchSinks.h"
#include "ByteListModel.h"
#include "ColumnsView.h"
#include "FileDialog.h"
#include "FileDrop.h"
#include "FindBar.h"
#include "FormScale.h"
#include "ListBox.h"
#include "ListCopy.h"
#include "LookUpHostName.h"
#include "LookupSettings.h"
#include "MenuHelpKey.h"
#include "OptionsDialog.h"
#include "Placement.h"
#include "ProgressBar.h"
#include "RowFormats.h"
#include "RowOutcomes.h"
#include "RowTable.h"
#include "RowText.h"
#include "RowsToShow.h"
#include "SaveTypes.h"
#include "StatusLine.h"
#include "TextBuffer.h"
#include "TextFile.h"
#include "ViewMenu.h"
#include "WindowGrowth.h"
#include "ui_DNS.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>
#include <array>
#include <cmath>

namespace {
// The designed position of the outer frame, the client area below the menu, and
// the font's pixel size that gives the designed 13-pixel line height.
constexpr QPoint FramePosition(346, 114);
constexpr QSize ClientSize(553, 490);
constexpr int FontPixelSize = 11;
// The designed outer frame's border and caption around the client area and menu,
// for placing the window before the window manager has framed it.
constexpr int FrameWidth = 8;
constexpr int FrameHeightAboveMenu = 27;
// The help document's context numbers of the menus' topics.
constexpr unsigned FileMenuContext = 100;
constexpr unsigned ResolverMenuContext = 110;
constexpr unsigned HelpMenuContext = 120;
constexpr unsigned EditMenuContext = 130;
constexpr unsigned OptionsDialogContext = 140;
constexpr unsigned ViewMenuContext = 150;
constexpr unsigned ShowMenuContext = 160;
const QString HelpDocument = QStringLiteral("VARNELO.HLP");
// Edit2's text, and the name in errors, for a batch of pasted or dropped text.
const QString ClipboardName = QStringLiteral("(clipboard)");

// File > Resolver's engines, each with its action.
std::array<std::pair<Resolver, QAction*>, 3> ResolverActions(const Ui::TForm1& ui)
{
    return {{{Resolver::Auto, ui.ResolverAuto1},
             {Resolver::Dns, ui.ResolverDns1},
             {Resolver::System, ui.ResolverSystem1}}};
}

// A single lookup that needs the batch engine: the DNS engine, another server,
// names confirmed or every name. Otherwise getnameinfo answers, as designed.
bool AsksThroughEngine(const BatchLookup::Options& options)
{
    return options.resolver == Resolver::Dns || options.nameServer || options.confirmNames ||
           options.allNames;
}

// One address through the batch engine, with the window's events passing as
// RunWithoutFreezing lets them; a stop ends the wait and abandons the lookup.
LookupRow LookUpThroughEngine(const QByteArray& address, BatchLookup::Options options)
{
    BatchLookup lookup(std::move(options));
    lookup.submit(address);
    const unsigned long long ticket = Application::instance().stopTicket();
    const OnlyWaysOut waysOut;
    for (;;) {
        if (std::optional<LookupRow> row = lookup.next(EventPassInterval))
            return std::move(*row);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (Application::instance().stopRequestedSince(ticket))
            throw CommandStopped();
    }
}

// View > Show's outcomes, each with its action.
std::array<std::pair<QAction*, LookupOutcome>, 7> ShowActions(const Ui::TForm1& ui)
{
    return {{{ui.ShowNames1, LookupOutcome::NameFound},
             {ui.ShowNoName1, LookupOutcome::NoName},
             {ui.ShowNotAnswered1, LookupOutcome::NotAnswered},
             {ui.ShowServerFailure1, LookupOutcome::ServerFailure},
             {ui.ShowNotAddress1, LookupOutcome::NotAnAddress},
             {ui.ShowUnconfirmed1, LookupOutcome::NameUnconfirmed},
             {ui.ShowStopped1, LookupOutcome::Stopped}}};
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()),
      ListBox1Items(new ByteListModel(this)), ListBox2Items(new ByteListModel(this)),
      OpenDialog1(new FileDialog(FileDialog::Purpose::Open, QStringLiteral("OpenDialog1"), this)),
      SaveDialog1(new FileDialog(FileDialog::Purpose::Save, QStringLiteral("SaveDialog1"), this))
{
    ui->setupUi(this);
    scaleToDesktopFont();
    // The find bar sits in the status line, at its right: laid over the list it
    // would hide the rows it finds near the top. The status line keeps one height.
    m_findBar = new FindBar(*ui->ListBox1, 1, ui->StatusBar1);
    ui->StatusBar1->addPermanentWidget(m_findBar);
    ui->StatusBar1->setFixedHeight(
        std::max(ui->StatusBar1->sizeHint().height(), m_findBar->sizeHint().height()));
    // The status line adds to the designed height, below the client area.
    resize(m_clientSize.width(), m_clientSize.height() + menuBar()->sizeHint().height() +
                                     ui->StatusBar1->sizeHint().height());
    move(FramePosition);
    ui->File1Menu->menuAction()->setObjectName(QStringLiteral("File1"));
    ui->Edit1Menu->menuAction()->setObjectName(QStringLiteral("Edit1"));
    ui->Help1Menu->menuAction()->setObjectName(QStringLiteral("Help1"));
    ui->Resolver1Menu->menuAction()->setObjectName(QStringLiteral("Resolver1"));
    ui->ListBox1->setModel(ListBox1Items);
    ui->ListBox2->setModel(ListBox2Items);
    ListCopy::install(ui->ListBox1, 1);
    ListCopy::install(ui->ListBox2, 2);
    ui->ListBox1->setItemDelegate(new RowOutcomes(ui->ListBox1));
    ui->ListBox2->setItemDelegate(new RowOutcomes(ui->ListBox2));
    SaveDialog1->offerFileTypes(SaveTypes());
    m_columns = new ColumnsView(*this, *ui->ListBox1, *ListBox1Items);
    m_findBar->alsoFindIn(*m_columns->table());
    addShowMenu();
    // Esc stops a batch from anywhere in the window, menu closed or not.
    addAction(ui->Stop1);
    fitLabelsToText();
    growWithWindow();
    setUpKeys();
    setUpLookupSettings();
    connectHandlers();
    setWindowIcon(QIcon(QStringLiteral(":/icons/varnelo-32.png")));
    m_statusLine = new StatusLine(*this, *ui->StatusBar1, *ui->ProgressBar1);
    m_statusLine->show(OptionsText(m_lookupSettings));
    setUpFindAndShow();
    InstallMenuHelpKey(this,
                       {{QStringLiteral("File1Menu"), FileMenuContext},
                        {QStringLiteral("Resolver1Menu"), ResolverMenuContext},
                        {QStringLiteral("Edit1Menu"), EditMenuContext},
                        {QStringLiteral("View1Menu"), ViewMenuContext},
                        {QStringLiteral("Show1Menu"), ShowMenuContext},
                        {QStringLiteral("Help1Menu"), HelpMenuContext}},
                       [](unsigned context) { ShowHelpTopic(context); });
}

TForm1::~TForm1() = default;

// The desktop's font, taller than the designed text, scales the whole layout: the
// controls, the font, the lists' rows, the smallest size and the growth with it.
void TForm1::scaleToDesktopFont()
{
    const double scale = FormScale(QApplication::font());
    m_clientSize = Scaled(ClientSize, scale);
    QFont designFont = font();
    // The font rounded down, so that each text fits its scaled control.
    designFont.setPixelSize(static_cast<int>(std::floor(FontPixelSize * scale + 1e-9)));
    setFont(designFont);
    if (scale == 1.0)
        return;
    ScaleControls(ui->ClientArea, scale);
    for (ListBox* list : {ui->ListBox1, ui->ListBox2})
        list->setItemHeight(Scaled(DesignedTextHeight, scale));
}

void TForm1::fitLabelsToText()
{
    for (QLabel* label : centralWidget()->findChildren<QLabel*>())
        label->adjustSize();
}

// The page control and both lists take the room of a larger window; controls below
// a list, or below the page control, keep their distance to its bottom edge, and
// controls right of a list to its right edge. The designed size is the smallest.
void TForm1::growWithWindow()
{
    ui->ClientArea->setMinimumSize(m_clientSize);
    auto* growth = new WindowGrowth(ui->ClientArea);
    growth->add(ui->PageControl1, WindowGrowth::Grows, WindowGrowth::Grows);
    growth->add(ui->Button2, WindowGrowth::Stays, WindowGrowth::Moves);
    // The batch list's table stands in the list's place and grows as it does.
    growth->add(m_columns->table(), WindowGrowth::Grows, WindowGrowth::Grows);
    for (QWidget* list :
         {static_cast<QWidget*>(ui->ListBox1), static_cast<QWidget*>(ui->ListBox2)}) {
        const QRect designed = list->geometry();
        for (QWidget* control :
             list->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (control == list) {
                growth->add(control, WindowGrowth::Grows, WindowGrowth::Grows);
                continue;
            }
            const QRect place = control->geometry();
            const bool below = place.top() > designed.bottom();
            const bool right = place.left() > designed.right();
            if (below || right)
                growth->add(control, right ? WindowGrowth::Moves : WindowGrowth::Stays,
                            below ? WindowGrowth::Moves : WindowGrowth::Stays);
        }
    }
}

// Enter in the address box looks it up; Return or Enter presses a focused button;
// typing at start goes to the address box.
void TForm1::setUpKeys()
{
    for (QPushButton* button : centralWidget()->findChildren<QPushButton*>())
        button->setAutoDefault(true);
    ui->Edit1->setFocus();
}

// The settings of the last run checked; each change kept at once, for the next batch.
void TForm1::setUpLookupSettings()
{
    m_lookupSettings = LoadLookupSettings();
    checkLookupMenu();
    for (QAction* action : ui->Resolver1Group->actions())
        connect(action, &QAction::triggered, this, &TForm1::lookupMenuChosen);
    connect(ui->Thorough1, &QAction::triggered, this, &TForm1::lookupMenuChosen);
}

// View > Show (Show1Menu), in the View menu after Columns: All Rows, then each
// outcome.
void TForm1::addShowMenu()
{
    QMenu* view = ViewMenu(*this);
    auto* show = new QMenu(QStringLiteral("&Show"), view);
    show->setObjectName(QStringLiteral("Show1Menu"));
    show->menuAction()->setObjectName(QStringLiteral("Show1"));
    show->setToolTipsVisible(true);
    show->addAction(ui->ShowAll1);
    show->addSeparator();
    for (const auto& [action, outcome] : ShowActions(*ui))
        show->addAction(action);
    view->addMenu(show);
}

// Find's messages go to the status line too.
void TForm1::setUpFindAndShow()
{
    connect(m_findBar, &FindBar::notFound, m_statusLine, &StatusLine::note);
    connect(m_findBar, &FindBar::found, m_statusLine, [this] { m_statusLine->note({}); });
    connect(ui->Find1, &QAction::triggered, this, Guarded(this, &TForm1::Find1Click));
    connect(ui->FindNext1, &QAction::triggered, this, Guarded(this, &TForm1::FindNext1Click));
    connect(ui->FindPrevious1, &QAction::triggered, this,
            Guarded(this, &TForm1::FindPrevious1Click));
    connect(ui->ShowAll1, &QAction::triggered, this, Guarded(this, &TForm1::ShowAll1Click));
    for (const auto& [action, outcome] : ShowActions(*ui))
        connect(action, &QAction::triggered, this, Guarded(this, &TForm1::ShowOutcomeClick));
}

void TForm1::checkLookupMenu()
{
    for (const auto& [resolver, action] : ResolverActions(*ui))
        action->setChecked(resolver == m_lookupSettings.resolver);
    ui->Thorough1->setChecked(m_lookupSettings.thorough);
}

void TForm1::lookupMenuChosen()
{
    for (const auto& [resolver, action] : ResolverActions(*ui))
        if (action->isChecked())
            m_lookupSettings.resolver = resolver;
    m_lookupSettings.thorough = ui->Thorough1->isChecked();
    SaveLookupSettings(m_lookupSettings);
}

void TForm1::applyLookupSettings(const LookupSettings& settings)
{
    m_lookupSettings = settings;
    checkLookupMenu();
    SaveLookupSettings(m_lookupSettings);
    const QString text = OptionsText(m_lookupSettings);
    m_statusLine->show(text.isEmpty() ? QStringLiteral("Options: the defaults") : text);
}

void TForm1::placeOnScreen()
{
    QScreen* screen = QGuiApplication::screenAt(FramePosition);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const qreal scale = screen->devicePixelRatio();
    const QRect available = screen->availableGeometry();
    const QRect pixels((QPointF(available.topLeft()) * scale).toPoint(),
                       (QSizeF(available.size()) * scale).toSize());
    // The frame's part outside the window proper, as the window manager draws it
    // once the window is shown; until then that of the designed frame.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull())
        frame = QMargins(FrameWidth / 2, FrameHeightAboveMenu, FrameWidth / 2, FrameWidth / 2);
    const QRect designed(FramePosition, size().grownBy(frame));
    const QRect placed = PlaceWindow(pixels, scale, designed);
    const QSize shrunk = placed.size().shrunkBy(frame);
    if (shrunk.height() < height() || shrunk.width() < width())
        ui->ClientArea->setMinimumSize(
            m_clientSize.boundedTo(ui->ClientArea->size() - (size() - shrunk)));
    resize(shrunk);
    move(placed.topLeft());
}

void TForm1::connectHandlers()
{
    connect(ui->Button1, &QPushButton::clicked, this, Guarded(this, &TForm1::Button1Click));
    connect(ui->Edit1, &QLineEdit::returnPressed, ui->Button1, &QPushButton::click);
    connect(ui->Button6, &QPushButton::clicked, this, Guarded(this, &TForm1::Button6Click));
    connect(ui->Button3, &QPushButton::clicked, this, Guarded(this, &TForm1::Button3Click));
    connect(ui->Button7, &QPushButton::clicked, this, Guarded(this, &TForm1::Button7Click));
    connect(ui->Button4, &QPushButton::clicked, this, Guarded(this, &TForm1::Button4Click));
    connect(ui->Button5, &QPushButton::clicked, this, Guarded(this, &TForm1::Button5Click));
    connect(ui->Button2, &QPushButton::clicked, this, Guarded(this, &TForm1::Button2Click));
    connect(ui->Quit1, &QAction::triggered, this, Guarded(this, &TForm1::Quit1Click));
    connect(ui->Contents1, &QAction::triggered, this, Guarded(this, &TForm1::Contents1Click));
    connect(ui->Stop1, &QAction::triggered, this, Guarded(this, &TForm1::Stop1Click));
    connect(ui->Retry1, &QAction::triggered, this, Guarded(this, &TForm1::Retry1Click));
    connect(ui->Options1, &QAction::triggered, this, Guarded(this, &TForm1::Options1Click));
    connect(ui->PasteAddresses1, &QAction::triggered, this,
            Guarded(this, &TForm1::PasteAddresses1Click));
    auto* drop = new FileDrop(this);
    connect(drop, &FileDrop::dropped, this, &TForm1::filesDropped);
    connect(drop, &FileDrop::textDropped, this, &TForm1::textDropped);
    // Ask Again is there while the batch list holds rows to ask again, shown or not.
    connect(ListBox1Items, &ByteListModel::storeRowsAppended, this,
            [this](qsizetype first, qsizetype last) {
                for (qsizetype row = first; row <= last; ++row)
                    m_toAskAgain += IsAskedAgain(ListBox1Items->outcome(row));
                updateBatchActions();
            });
    // Cleared, or other rows shown (View > Show): counted again over every row.
    connect(ListBox1Items, &QAbstractItemModel::modelReset, this, [this] {
        countToAskAgain();
        updateBatchActions();
    });
}

void TForm1::Button1Click()
{
    const QByteArray address = ui->Edit1->text().toLocal8Bit();
    if (m_lookupSettings.ranges && ParseAddressRange(address).kind != AddressRange::Kind::None) {
        lookUpRange(address);
        return;
    }
    const BatchLookup::Options options = lookupOptions();
    const bool allNames = options.allNames;
    // Stop (Esc) ends the wait: no row, the answer dropped when it comes.
    ++m_waitingLookups;
    updateBatchActions();
    const auto waited = qScopeGuard([this] {
        --m_waitingLookups;
        updateBatchActions();
    });
    const LookupRow lookup =
        AsksThroughEngine(options)
            ? LookUpThroughEngine(address, options)
            : RunWithoutFreezing([address] { return LookUpHostNameWithOutcome(address); });
    ListBox2Items->append(SingleRowText(address, RowWriter::listedName(lookup, allNames)),
                          lookup.outcome, lookup.askedAddress,
                          {{address.size(), address.size() + SingleSeparator.size()}});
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
    lookUpFile(OpenDialog1->fileName());
}

void TForm1::lookUpFile(const QString& fileName)
{
    TextFile input(fileName);
    lookUpInput(input, fileName);
}

void TForm1::lookUpText(const QByteArray& text)
{
    ui->PageControl1->setCurrentWidget(ui->TabSheet2);
    const std::unique_ptr<TextFile> input = TextInMemory(text, ClipboardName);
    lookUpInput(*input, ClipboardName);
}

void TForm1::lookUpRange(const QByteArray& range)
{
    ui->PageControl1->setCurrentWidget(ui->TabSheet2);
    const QString shownName = ui->Edit1->text();
    const std::unique_ptr<TextFile> input = TextInMemory(range, shownName);
    lookUpInput(*input, shownName);
}

void TForm1::lookUpInput(TextFile& input, const QString& shownName)
{
    // A batch keeps the settings it started with.
    const LookupSettings settings = m_lookupSettings;
    Application& application = Application::instance();
    const unsigned long long stopTicket = application.stopTicket();
    batchStarted();
    const auto ended = qScopeGuard([this] { batchEnded(); });
    ui->Edit2->setText(shownName);
    revealSaveControls();

    BatchProgress progress(*ui->ProgressBar1);
    long long linesCounted = 0;
    const auto counted = [&](long long count) {
        linesCounted = count;
        if (PassEventsIfDue(stopTicket, [&] { progress.counting(linesCounted); })) {
            progress.stoppedCounting(linesCounted);
            throw CommandStopped();
        }
    };
    // With blocks and ranges, the bar counts the rows they give.
    const long long LineCount =
        settings.ranges ? CountRangeRows(input, counted) : CountLines(input, counted);
    input.rewind();
    lookUpLines(input, LineCount, stopTicket, progress, settings);
}

void TForm1::batchStarted()
{
    ++m_runningBatches;
    updateBatchActions();
}

void TForm1::batchEnded()
{
    --m_runningBatches;
    updateBatchActions();
}

void TForm1::updateBatchActions()
{
    ui->Stop1->setEnabled(m_runningBatches > 0 || m_waitingLookups > 0);
    // Ask Again would run beside a single lookup's wait: not offered meanwhile.
    const bool idle = m_runningBatches == 0 && m_waitingLookups == 0 && m_savingRows == 0;
    ui->Retry1->setEnabled(idle && m_toAskAgain > 0);
    // A pasted batch would run beside the batch, wait or save, as Ask Again would.
    ui->PasteAddresses1->setEnabled(idle);
    // Only the ways out of a single lookup's wait take input meanwhile.
    ui->Options1->setEnabled(m_waitingLookups == 0);
}

void TForm1::revealSaveControls()
{
    for (QWidget* control : {static_cast<QWidget*>(ui->Button4), static_cast<QWidget*>(ui->Label3),
                             static_cast<QWidget*>(ui->Label4), static_cast<QWidget*>(ui->Edit3)})
        control->setVisible(true);
}

void TForm1::lookUpLines(TextFile& input, long long lineCount, unsigned long long stopTicket,
                         BatchProgress& progress, const LookupSettings& settings)
{
    TextFileLines lines(input);
    // A block or range too large ends the input at its line, as a read error does.
    AddressRanges ranges(lines);
    BatchRun run(settings.ranges ? static_cast<LineSource&>(ranges) : lines,
                 LookupOptions(settings));
    ListedBatch listed(*ListBox1Items, *ui->ProgressBar1, progress, run, lineCount, stopTicket,
                       settings.allNames);
    // Stopped: lookups in flight are abandoned with `run`.
    BatchDriver(run, listed, EventPassInterval).run();
}

void TForm1::Button7Click()
{
    ListBox1Items->clear();
}

void TForm1::Button4Click()
{
    if (SaveDialog1->execute()) {
        // The window's events pass while a format is written: Ask Again would
        // change the rows meanwhile, so it is not offered.
        ++m_savingRows;
        updateBatchActions();
        const auto saved = qScopeGuard([this] {
            --m_savingRows;
            updateBatchActions();
        });
        SaveRows(SaveDialog1->fileName(), SaveDialog1->fileType(), *ListBox1Items);
        m_statusLine->show(StatusLine::savedText(ListBox1Items->count(), SaveDialog1->fileName()));
    }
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
    Application::instance().setHelpFile(HelpDocument);
    Application::instance().helpCommand(HELP_FINDER, 1);
}

void TForm1::ShowHelpTopic(unsigned context)
{
    Application::instance().setHelpFile(HelpDocument);
    Application::instance().helpCommand(HELP_CONTEXT, context);
}

void TForm1::Stop1Click()
{
    m_dropped.clear();
    Application::instance().requestStop();
}

void TForm1::Retry1Click()
{
    if (m_runningBatches > 0)
        return;
    const unsigned long long stopTicket = Application::instance().stopTicket();
    batchStarted();
    const auto ended = qScopeGuard([this] {
        countToAskAgain();
        batchEnded();
    });

    const bool allNames = m_lookupSettings.allNames;
    AskAgain again(lookupOptions());
    for (qsizetype row = 0; row < ListBox1Items->count(); ++row) {
        if (IsAskedAgain(ListBox1Items->outcome(row)))
            again.add(row, ListBox1Items->askedAddress(row));
    }
    BatchProgress progress(*ui->ProgressBar1, BatchUnit::Addresses);
    AnsweredAgain answered(*ListBox1Items, *ui->ProgressBar1, progress, again, stopTicket,
                           allNames);
    BatchDriver(again, answered, EventPassInterval).run();
}

void TForm1::Options1Click()
{
    auto* dialog = new OptionsDialog(
        m_lookupSettings,
        [] { Application::instance().runCommand([] { ShowHelpTopic(OptionsDialogContext); }); },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { applyLookupSettings(dialog->settings()); });
    // Modal to the window alone, so that the help window above it takes input;
    // a batch goes on meanwhile.
    dialog->open();
}

void TForm1::PasteAddresses1Click()
{
    if (m_runningBatches > 0)
        return;
    lookUpText(QGuiApplication::clipboard()->text().toLocal8Bit());
}

void TForm1::Find1Click()
{
    ui->PageControl1->setCurrentWidget(ui->TabSheet2);
    m_findBar->open();
}

void TForm1::FindNext1Click()
{
    if (m_findBar->text().isEmpty())
        Find1Click();
    else
        m_findBar->findNext();
}

void TForm1::FindPrevious1Click()
{
    if (m_findBar->text().isEmpty())
        Find1Click();
    else
        m_findBar->findPrevious();
}

void TForm1::ShowAll1Click()
{
    for (const auto& [action, outcome] : ShowActions(*ui))
        action->setChecked(false);
    ShowOutcomeClick();
}

void TForm1::ShowOutcomeClick()
{
    OutcomeSet shown;
    bool filtered = false;
    for (const auto& [action, outcome] : ShowActions(*ui)) {
        filtered |= action->isChecked();
        if (action->isChecked())
            shown.add(outcome);
    }
    ui->ShowAll1->setChecked(!filtered);
    if (filtered)
        ListBox1Items->showOutcomes(shown);
    else
        ListBox1Items->showAll();
    m_statusLine->show(StatusLine::shownText(ListBox1Items->rowCount(), ListBox1Items->count()));
}

void TForm1::countToAskAgain()
{
    m_toAskAgain = 0;
    for (qsizetype row = 0; row < ListBox1Items->count(); ++row)
        m_toAskAgain += IsAskedAgain(ListBox1Items->outcome(row));
}

void TForm1::filesDropped(const QStringList& fileNames)
{
    for (const QString& fileName : fileNames)
        m_dropped << fileName;
    // After the drop has returned to the window system.
    QTimer::singleShot(0, this, Guarded(this, &TForm1::lookUpDropped));
}

void TForm1::textDropped(const QString& text)
{
    m_dropped << text.toLocal8Bit();
    QTimer::singleShot(0, this, Guarded(this, &TForm1::lookUpDropped));
}

// Dropped files and texts are looked up one after the other, a file as if chosen
// in OpenDialog1, a text as if pasted, each a command of its own with its own errors.
void TForm1::lookUpDropped()
{
    if (m_lookingUpDropped)
        return;
    m_lookingUpDropped = true;
    const auto done = qScopeGuard([this] { m_lookingUpDropped = false; });
    while (!m_dropped.isEmpty() && !Application::instance().quitRequested()) {
        const std::variant<QString, QByteArray> dropped = m_dropped.takeFirst();
        ui->PageControl1->setCurrentWidget(ui->TabSheet2);
        if (const auto* text = std::get_if<QByteArray>(&dropped)) {
            Application::instance().runCommand([&] { lookUpText(*text); });
            continue;
        }
        const QString& fileName = std::get<QString>(dropped);
        OpenDialog1->setFileName(fileName);
        Application::instance().runCommand([&] { lookUpFile(fileName); });
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The window stays up; the program ends when the main loop regains control,
    // which comes at once: running batches are stopped.
    event->ignore();
    m_dropped.clear();
    Application::instance().requestQuit();
}
