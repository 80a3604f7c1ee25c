// The main window offscreen: its start-up state, the single-address lookup
// against a real dnsmasq, the quit paths and the default error box.

#include "BatchWindow.h"
#include "ByteListModel.h"
#include "DNS.h"
#include "DnsServer.h"
#include "Errors.h"
#include "FileDialog.h"
#include "FormDriver.h"
#include "TestLines.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// One control of the designed form: position and size relative to its parent
// (none for the tab pages), and whether it is hidden at start.
struct Design
{
    // Object name of the control. It also serves as the data row's tag, and the tests read it back
    // through currentDataTag() to find the control.
    const char* name;
    // Text of a label or button, or the tab title of a page. It is empty for edits, lists and
    // other controls that show no fixed text.
    const char* caption;
    // The tab pages leave this default-constructed and so invalid, which captionsFit_data() uses
    // to pass over them although they have captions.
    QRect rect;
    // Compared with isHidden(), the control's own flag, so controls on the tab page that is not
    // selected still count as not hidden.
    bool hidden;
};

// Feeds designedControls(), captionsFit() and tabOrder(), so a control added here is checked by
// all that apply to it. Names must be unique, since they are both lookup keys and row tags. The
// order of rows carries no meaning: tabOrder() has its own list.
const Design Designs[] = {
    {"PageControl1", "", {0, 0, 553, 457}, false},
    {"TabSheet1", "Single IP", {}, false},
    {"Label1", "Enter IP address here", {75, 7, 102, 13}, false},
    {"Edit1", "", {48, 41, 129, 21}, false},
    {"ListBox2", "", {48, 72, 481, 97}, false},
    {"Button1", "DNS", {48, 176, 57, 25}, false},
    {"Button6", "Clear IP Boxes", {136, 176, 81, 25}, false},
    {"TabSheet2", "Multiple IP's", {}, false},
    {"Label2", "Domain Name", {239, 48, 67, 13}, false},
    {"Label3", "Input file", {244, 236, 40, 13}, true},
    {"Label4", "Enter output file here:", {244, 288, 101, 13}, true},
    {"Label5", "IP's", {55, 48, 17, 13}, false},
    {"ListBox1", "", {42, 75, 407, 98}, false},
    {"Edit2", "", {225, 256, 296, 21}, false},
    {"Button3", "Select Input File", {40, 256, 176, 25}, false},
    {"Button4", "Save Listbox As", {39, 304, 176, 25}, true},
    {"Edit3", "", {225, 304, 296, 21}, true},
    {"ProgressBar1", "", {56, 216, 409, 16}, false},
    {"Button5", "Help", {192, 360, 113, 25}, false},
    {"Button7", "Clear IP list", {456, 104, 81, 25}, false},
    {"Button2", "Quit", {5, 463, 59, 27}, false},
};

// Font height in pixels that the designed sizes rest on; the labels' designed height is the same
// 13. With another font the caption widths would mean nothing, so captionsFit() checks it again
// for each control.
constexpr int LineHeight = 13;

const DnsServer::Options Records{{{"192.0.2.1", "host.example"}}};

// True for objects of the file dialogs, which bring their own widgets and actions.
bool InsideDialog(const QObject* object)
{
    // The walk starts at the object itself, so a dialog counts as inside a dialog too.
    for (; object; object = object->parent())
        if (qobject_cast<const QDialog*>(object))
            return true;
    return false;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpState();
    void statusLineAtTheFoot();
    void designedControls_data();
    void designedControls();
    void captionsFit_data();
    void captionsFit();
    void tabOrder();
    void menuAndDialogs();
    void nothingHasTipsOrShortcuts();
    void resolverSetting_data();
    void resolverSetting();

    void dnsClickAddsLine_data();
    void dnsClickAddsLine();
    void threeClicksThreeLines();
    void clearEmptiesSingleIpOnly();

    void quitPaths_data();
    void quitPaths();
    void quitWaitsForRunningCommand();

    void errorBox_data();
    void errorBox();
    void standardExceptionIsShown();

private:
    template <typename T> T* control(const char* name) const { return m_window->find<T>(name); }
    // Runs the main loop with `action` queued; the result of exec(), or -1 on a hang.
    int execWith(const std::function<void()>& action);

    // Owns the window under test. It is set from init() until cleanup() moves it out, so nothing
    // may use it between tests.
    std::unique_ptr<BatchWindow> m_window;
};

void TestMainWindow::initTestCase()
{
    // Empty when the process is isolated, otherwise the reason it is not. A failure in this
    // function keeps QtTest from running any of the tests.
    const QString problem = IsolationProblem();
    // Outside the namespace a lookup could reach a real name server.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Otherwise Qt itself could end the main loop with code 0 when the last window closes, and
    // quitPaths() could not tell that from the program's own way of quitting.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestMainWindow::init()
{
    // A fresh application object per test: a quit request is not undone.
    m_window = std::make_unique<BatchWindow>();
    // Visibility checks, mouse clicks and windowHandle() in the tests need a window that is really
    // on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window->form.get()));
}

void TestMainWindow::cleanup()
{
    // WhenModalOpens polls from a timer owned by the application. One still
    // waiting means a dialog never opened; left alone it would answer the next
    // test's dialog with this test's variables.
    int waiting = 0;
    // findChildren() returns a list of its own, so deleting a timer inside the loop does not
    // disturb the iteration.
    for (QTimer* poll : qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        if (poll->isActive()) {
            // Deleted at once and not with deleteLater(), so that it cannot fire again before the
            // next test.
            delete poll;
            ++waiting;
        }
    }
    // A failing check returns from the function early. Held by a local, the window is destroyed on
    // every way out, yet only after the check for an open dialog.
    const std::unique_ptr<BatchWindow> window = std::move(m_window);
    QWidget* const modal = QApplication::activeModalWidget();
    QVERIFY2(!modal, modal ? qPrintable(modal->objectName()) : "");
    // Checked last, when the leftover timers are already gone, so a failure here does not spill
    // over into the next test.
    QCOMPARE(waiting, 0);
}

int TestMainWindow::execWith(const std::function<void()>& action)
{
    QTimer hangGuard;
    hangGuard.setSingleShot(true);
    // A normal quit gives 0, so -1 marks a hang. The guard needs a running event loop: an action
    // that blocks without processing events is not interrupted.
    connect(&hangGuard, &QTimer::timeout, this, [] { QCoreApplication::exit(-1); });
    hangGuard.start(60'000);
    // The zero timer fires only once exec() below runs the loop, so the action sees a running main
    // loop as a user's click would. With the form as context, the action is dropped if the form is
    // gone.
    QTimer::singleShot(0, m_window->form.get(), action);
    return QApplication::exec();
}

void TestMainWindow::startUpState()
{
    QCOMPARE(m_window->form->windowTitle(), QStringLiteral("Varnelo"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Varnelo"));
    QCOMPARE(m_window->form->frameGeometry().topLeft(), QPoint(346, 114));
    // The central widget leaves out the menu bar and the frame. Its height ends exactly at the
    // Quit button: 463 + 27 = 490.
    QCOMPARE(m_window->form->centralWidget()->size(), QSize(553, 490));
    QCOMPARE(m_window->form->fontMetrics().height(), LineHeight);

    auto* pages = control<QTabWidget>("PageControl1");
    QVERIFY(pages);
    QCOMPARE(pages->indexOf(control<QWidget>("TabSheet1")), 0);
    QCOMPARE(pages->indexOf(control<QWidget>("TabSheet2")), 1);
    QCOMPARE(pages->currentWidget(), control<QWidget>("TabSheet1"));
    // isVisible() is true only if all ancestors are shown as well, so this covers the window and
    // the selected page, not just the control's own flag.
    QVERIFY(control<QWidget>("TabSheet1")->isVisible());
    QVERIFY(control<QWidget>("Edit1")->isVisible());

    for (const char* edit : {"Edit1", "Edit2", "Edit3"})
        QCOMPARE(control<QLineEdit>(edit)->text(), QString());
    for (const char* list : {"ListBox1", "ListBox2"})
        QCOMPARE(control<QAbstractItemView>(list)->model()->rowCount(), 0);

    auto* bar = control<QProgressBar>("ProgressBar1");
    QVERIFY(bar);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
}

// The status line lies below the designed client area, as wide as the window,
// and adds its height to the window's.
void TestMainWindow::statusLineAtTheFoot()
{
    TForm1& form = *m_window->form;
    auto* status = control<QStatusBar>("StatusBar1");
    QCOMPARE(form.statusBar(), status);
    QVERIFY(status->isVisible());
    QVERIFY(status->height() > 0);
    const int below = form.menuBar()->height() + 490;
    QCOMPARE(form.centralWidget()->geometry(), QRect(0, form.menuBar()->height(), 553, 490));
    QCOMPARE(status->geometry(), QRect(0, below, 553, status->height()));
    QCOMPARE(form.height(), below + status->height());
    QCOMPARE(status->currentMessage(), QString());
}

void TestMainWindow::designedControls_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("hidden");
    for (const Design& design : Designs)
        QTest::newRow(design.name)
            << QString::fromLatin1(design.caption) << design.rect << design.hidden;
}

void TestMainWindow::designedControls()
{
    QFETCH(QString, caption);
    QFETCH(QRect, rect);
    QFETCH(bool, hidden);

    auto* widget = control<QWidget>(QTest::currentDataTag());
    QVERIFY(widget);
    // No control may set a font of its own, since the designed sizes hold for the form's font.
    QCOMPARE(widget->font(), m_window->form->font());
    // QTabWidget keeps its pages in an inner stacked widget, so a page has the tab widget two
    // levels up. A control on a page finds only that stacked widget there and goes on to the
    // checks below.
    if (auto* pages = qobject_cast<QTabWidget*>(widget->parentWidget()->parentWidget())) {
        QCOMPARE(pages->tabText(pages->indexOf(widget)), caption);
        // The tab widget lays out its pages itself, so there is no designed position or size to
        // compare.
        return;
    }
    QCOMPARE(widget->isHidden(), hidden);
    // These classes share no base class with a text() method, hence the property. The progress bar
    // is left out because its text property holds the percentage, not a caption.
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
        qobject_cast<QLineEdit*>(widget))
        QCOMPARE(widget->property("text").toString(), caption);
    QCOMPARE(widget->pos(), rect.topLeft());
    // Labels size themselves to their text; the rest keep the designed size.
    if (!qobject_cast<QLabel*>(widget))
        QCOMPARE(widget->size(), rect.size());
    // A control that reaches beyond its parent would be cut off, even with the designed position
    // and size.
    QVERIFY(widget->parentWidget()->rect().contains(widget->geometry()));
}

void TestMainWindow::captionsFit_data()
{
    QTest::addColumn<QString>("caption");
    // Two kinds of rows drop out: controls with an empty caption, and the tab pages, whose
    // rectangle is invalid.
    for (const Design& design : Designs)
        if (*design.caption && design.rect.isValid())
            QTest::newRow(design.name) << QString::fromLatin1(design.caption);
}

void TestMainWindow::captionsFit()
{
    QFETCH(QString, caption);

    auto* widget = control<QWidget>(QTest::currentDataTag());
    QVERIFY(widget);
    QCOMPARE(widget->fontMetrics().height(), LineHeight);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Compared with the label's actual size, not the designed one, since labels may grow. The
        // check of the siblings then limits that growth, and it includes hidden siblings, which
        // may be shown later.
        const QSize needed = label->sizeHint();
        QVERIFY2(
            needed.width() <= label->width() && needed.height() <= label->height(),
            qPrintable(QStringLiteral("needs %1 x %2").arg(needed.width()).arg(needed.height())));
        // A label grown to its text must not run into another control.
        for (const QWidget* sibling :
             label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(sibling == label || !sibling->geometry().intersects(label->geometry()),
                     qPrintable(sibling->objectName()));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // The style decides how much of a button its frame and margins take up. The caption must
        // fit into what is left, not into the button's full width.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = caption;
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int needed = button->fontMetrics().horizontalAdvance(caption);
        QVERIFY2(needed <= contents.width(),
                 qPrintable(QStringLiteral("needs %1 of %2").arg(needed).arg(contents.width())));
        QVERIFY(button->fontMetrics().height() <= contents.height());
    } else {
        // A captioned row of some other type fails here instead of passing unchecked.
        QFAIL("a captioned control that is neither label nor button");
    }
}

void TestMainWindow::tabOrder()
{
    // Used as a filter: the focus chain also holds widgets that are not in the table, such as the
    // inner parts of Qt's own controls.
    QStringList designed;
    for (const Design& design : Designs)
        designed << QString::fromLatin1(design.name);
    QStringList order;
    QWidget* const first = control<QWidget>("PageControl1");
    QWidget* widget = first;
    // The focus chain is a ring, so the walk ends when it is back at the start. The check comes
    // after the body because the first widget has to be recorded too.
    do {
        // Labels and the progress bar drop out by their focus policy. Visibility is not asked, so
        // the hidden Button4 and Edit3 and the controls of both pages appear in the expected
        // order.
        if ((widget->focusPolicy() & Qt::TabFocus) && designed.contains(widget->objectName()))
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first);
    QCOMPARE(order, (QStringList{"PageControl1", "Edit1", "ListBox2", "Button1", "Button6",
                                 "ListBox1", "Edit2", "Button3", "Button4", "Edit3", "Button5",
                                 "Button7", "Button2"}));
}

void TestMainWindow::menuAndDialogs()
{
    auto* file = control<QAction>("File1");
    auto* quit = control<QAction>("Quit1");
    auto* edit = control<QAction>("Edit1");
    auto* paste = control<QAction>("PasteAddresses1");
    auto* help = control<QAction>("Help1");
    auto* contents = control<QAction>("Contents1");
    auto* view = control<QAction>("View1");
    auto* columns = control<QAction>("Columns1");
    QVERIFY(file && quit && edit && paste && view && columns && help && contents);
    QCOMPARE(m_window->form->menuBar()->actions(), (QList<QAction*>{file, edit, view, help}));
    QCOMPARE(columns->text(), QStringLiteral("&Columns"));
    QVERIFY(columns->isCheckable());
    QCOMPARE(edit->text(), QStringLiteral("&Edit"));
    QCOMPARE(paste->text(), QStringLiteral("&Paste Addresses"));
    // Paste Addresses, then Find with its keys.
    const QList<QAction*> editItems = edit->menu()->actions();
    QCOMPARE(editItems.size(), 5);
    QCOMPARE(editItems[0], paste);
    QVERIFY(editItems[1]->isSeparator());
    const QList<std::pair<const char*, QKeySequence>> finds = {
        {"Find1", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"FindNext1", QKeySequence(Qt::Key_F3)},
        {"FindPrevious1", QKeySequence(Qt::SHIFT | Qt::Key_F3)}};
    for (int at = 0; at < finds.size(); ++at) {
        QCOMPARE(editItems[at + 2]->objectName(), QLatin1String(finds[at].first));
        QCOMPARE(editItems[at + 2]->shortcut(), finds[at].second);
    }
    // View: Columns, then Show with All Rows and one checkable action for each
    // outcome.
    QCOMPARE(view->text(), QStringLiteral("&View"));
    auto* show = control<QMenu>("Show1Menu");
    QVERIFY(show);
    QCOMPARE(view->menu()->actions(), (QList<QAction*>{columns, show->menuAction()}));
    QCOMPARE(show->menuAction()->objectName(), QStringLiteral("Show1"));
    QStringList shown;
    for (const QAction* action : show->actions()) {
        QVERIFY(action->isSeparator() || action->isCheckable());
        shown << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    }
    QCOMPARE(shown, (QStringList{"ShowAll1", "-", "ShowNames1", "ShowNoName1", "ShowNotAnswered1",
                                 "ShowServerFailure1", "ShowNotAddress1", "ShowUnconfirmed1",
                                 "ShowStopped1"}));
    QVERIFY(control<QAction>("ShowAll1")->isChecked());
    QVERIFY(paste->isEnabled());
    QCOMPARE(file->text(), QStringLiteral("&File"));
    QCOMPARE(quit->text(), QStringLiteral("E&xit"));
    QCOMPARE(help->text(), QStringLiteral("&Help"));
    QCOMPARE(contents->text(), QStringLiteral("&Contents"));
    QVERIFY(file->menu() && help->menu());
    // Ask Again and Stop come before Exit, then the lookup settings, each group
    // apart.
    auto* retry = control<QAction>("Retry1");
    auto* stop = control<QAction>("Stop1");
    auto* resolver = control<QMenu>("Resolver1Menu");
    auto* thorough = control<QAction>("Thorough1");
    auto* options = control<QAction>("Options1");
    QVERIFY(retry && stop && resolver && thorough && options);
    QCOMPARE(retry->text(), QStringLiteral("&Ask Again for Unanswered"));
    QCOMPARE(stop->text(), QStringLiteral("&Stop"));
    QCOMPARE(resolver->title(), QStringLiteral("&Resolver"));
    QCOMPARE(thorough->text(), QStringLiteral("&Thorough: Ask Server Failures Again"));
    QCOMPARE(options->text(), QStringLiteral("&Options..."));
    const QList<QAction*> fileItems = file->menu()->actions();
    QCOMPARE(fileItems.size(), 8);
    QCOMPARE(fileItems[0], retry);
    QCOMPARE(fileItems[1], stop);
    QVERIFY(fileItems[2]->isSeparator());
    QCOMPARE(fileItems[3], resolver->menuAction());
    QCOMPARE(fileItems[4], thorough);
    QCOMPARE(fileItems[5], options);
    QVERIFY(fileItems[6]->isSeparator());
    QCOMPARE(fileItems[7], quit);
    QCOMPARE(help->menu()->actions(), QList<QAction*>{contents});

    auto* open = m_window->form->findChild<QFileDialog*>(QStringLiteral("OpenDialog1"),
                                                         Qt::FindDirectChildrenOnly);
    auto* save = m_window->form->findChild<QFileDialog*>(QStringLiteral("SaveDialog1"),
                                                         Qt::FindDirectChildrenOnly);
    QVERIFY(open && save);
    for (QFileDialog* dialog : {open, save}) {
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
        QCOMPARE(dialog->defaultSuffix(), QString());
        QVERIFY(!dialog->isVisible());
    }
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(save->testOption(QFileDialog::DontConfirmOverwrite));
}

void TestMainWindow::nothingHasTipsOrShortcuts()
{
    for (const QWidget* widget : m_window->form->findChildren<QWidget*>()) {
        if (InsideDialog(widget))
            continue;
        QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
        QVERIFY2(widget->statusTip().isEmpty(), qPrintable(widget->objectName()));
        QVERIFY2(widget->whatsThis().isEmpty(), qPrintable(widget->objectName()));
        if (auto* button = qobject_cast<const QAbstractButton*>(widget))
            QVERIFY2(button->shortcut().isEmpty(), qPrintable(button->objectName()));
    }
    auto* pages = control<QTabWidget>("PageControl1");
    for (int page = 0; page < pages->count(); ++page)
        QVERIFY(pages->tabToolTip(page).isEmpty());
    // The keys added beside the design: Esc stops a batch; the lists (and the
    // batch list's table, ListView1) copy and select all; Find.
    const QHash<QString, QKeySequence> addedKeys = {
        {QStringLiteral("Stop1"), QKeySequence(Qt::Key_Escape)},
        {QStringLiteral("PasteAddresses1"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
        {QStringLiteral("Copy1"), QKeySequence::Copy},
        {QStringLiteral("SelectAll1"), QKeySequence::SelectAll},
        {QStringLiteral("Copy2"), QKeySequence::Copy},
        {QStringLiteral("SelectAll2"), QKeySequence::SelectAll},
        {QStringLiteral("Find1"), QKeySequence(Qt::CTRL | Qt::Key_F)},
        {QStringLiteral("FindNext1"), QKeySequence(Qt::Key_F3)},
        {QStringLiteral("FindPrevious1"), QKeySequence(Qt::SHIFT | Qt::Key_F3)},
        {QStringLiteral("Copy3"), QKeySequence::Copy},
        {QStringLiteral("SelectAll3"), QKeySequence::SelectAll},
    };
    // The settings and commands added beside the design tell what they do.
    const QStringList addedTips = {
        QStringLiteral("ResolverAuto1"),      QStringLiteral("ResolverDns1"),
        QStringLiteral("ResolverSystem1"),    QStringLiteral("Thorough1"),
        QStringLiteral("PasteAddresses1"),    QStringLiteral("Options1"),
        QStringLiteral("Columns1"),           QStringLiteral("Find1"),
        QStringLiteral("FindNext1"),          QStringLiteral("FindPrevious1"),
        QStringLiteral("ShowAll1"),           QStringLiteral("ShowNames1"),
        QStringLiteral("ShowNoName1"),        QStringLiteral("ShowNotAnswered1"),
        QStringLiteral("ShowServerFailure1"), QStringLiteral("ShowNotAddress1"),
        QStringLiteral("ShowUnconfirmed1"),   QStringLiteral("ShowStopped1")};
    for (const QAction* action : m_window->form->findChildren<QAction*>()) {
        if (InsideDialog(action))
            continue;
        QCOMPARE(action->shortcut(), addedKeys.value(action->objectName()));
        const bool tip = addedTips.contains(action->objectName());
        QVERIFY2(action->statusTip().isEmpty() != tip, qPrintable(action->objectName()));
        if (tip)
            QCOMPARE(action->toolTip(), action->statusTip());
    }
    for (const QShortcut* shortcut : m_window->form->findChildren<QShortcut*>())
        QVERIFY2(InsideDialog(shortcut), qPrintable(shortcut->key().toString()));
}

void TestMainWindow::resolverSetting_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("thorough");
    QTest::addColumn<QString>("stored");
    QTest::newRow("system resolver") << "ResolverSystem1" << false << "system";
    QTest::newRow("DNS engine, thorough") << "ResolverDns1" << true << "dns";
}

// File > Resolver: one engine checked at a time, Automatic at first; the choice
// and Thorough are kept for a new window; a batch gives the same rows with each.
void TestMainWindow::resolverSetting()
{
    QFETCH(QString, chosen);
    QFETCH(bool, thorough);
    QFETCH(QString, stored);
    const auto forget = qScopeGuard([] { VarneloSettings()->remove(QStringLiteral("Lookups")); });
    const auto engines = [this] { return control<QActionGroup>("Resolver1Group")->actions(); };
    QCOMPARE(engines(),
             (QList<QAction*>{control<QAction>("ResolverAuto1"), control<QAction>("ResolverDns1"),
                              control<QAction>("ResolverSystem1")}));
    QCOMPARE(control<QMenu>("Resolver1Menu")->actions(), engines());
    QCOMPARE(control<QActionGroup>("Resolver1Group")->exclusionPolicy(),
             QActionGroup::ExclusionPolicy::Exclusive);
    // The checked engines, then Thorough's state.
    const auto checked = [this, engines] {
        QStringList names;
        for (const QAction* action : engines())
            if (action->isChecked())
                names << action->objectName();
        return names << (control<QAction>("Thorough1")->isChecked() ? "thorough" : "");
    };
    QCOMPARE(checked(), (QStringList{"ResolverAuto1", ""}));
    control<QAction>(qPrintable(chosen))->trigger();
    if (thorough)
        control<QAction>("Thorough1")->trigger();
    const QStringList choice = {chosen, thorough ? "thorough" : ""};
    QCOMPARE(checked(), choice);

    DnsServer server(Records);
    QVERIFY(server.isRunning());
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("addresses.txt"));
    WriteFile(input, "192.0.2.1\n192.0.2.99\n127.0.0.1\nno address\n");
    m_window->selectInputFile(input);
    QCOMPARE(m_window->batchItems(),
             Shown({"192.0.2.1" + BatchGap + "host.example", "192.0.2.99" + BatchGap,
                    "127.0.0.1" + BatchGap + "localhost", "no address" + BatchGap}));

    m_window.reset();
    m_window = std::make_unique<BatchWindow>();
    QCOMPARE(checked(), choice);
    QCOMPARE(VarneloSettings()->value(QStringLiteral("Lookups/Resolver")).toString(), stored);
}

void TestMainWindow::dnsClickAddsLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hostName");

    QTest::newRow("named address") << "192.0.2.1"
                                   << "host.example";
    QTest::newRow("no record") << "198.51.100.99"
                               << "";
    // The lookup ignores the trailing spaces but the list line keeps them: the text with its two
    // spaces, then the gap, then the name.
    QTest::newRow("trailing spaces kept") << "192.0.2.1  "
                                          << "host.example";
    // Leading white space is no address: nothing is asked, the text stays as typed.
    QTest::newRow("leading space kept") << " 192.0.2.1"
                                        << "";
    // An empty edit still adds a line, which consists of the gap alone.
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindow::dnsClickAddsLine()
{
    QFETCH(QString, text);
    QFETCH(QString, hostName);

    DnsServer server(Records);
    QVERIFY(server.isRunning());
    auto* edit = control<QLineEdit>("Edit1");
    QTest::keyClicks(edit, text);
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);

    // Compared without waiting, so the lookup must have finished and added its line by the time
    // the click returns.
    QCOMPARE(Items(control<QAbstractItemView>("ListBox2")),
             QStringList{text + QString::fromLatin1(SingleGap) + hostName});
    QCOMPARE(edit->text(), text);
}

void TestMainWindow::threeClicksThreeLines()
{
    DnsServer server(Records);
    QVERIFY(server.isRunning());
    QTest::keyClicks(control<QLineEdit>("Edit1"), QStringLiteral("192.0.2.1"));
    for (int click = 0; click < 3; ++click)
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);

    const QString line =
        QStringLiteral("192.0.2.1") + QString::fromLatin1(SingleGap) + "host.example";
    // Repeated lookups add a line each; equal lines are not merged.
    QCOMPARE(Items(control<QAbstractItemView>("ListBox2")), QStringList(3, line));
    // Three clicks must lead to three queries, so the single lookup does not reuse an earlier
    // answer. The count is polled because the server's record may trail behind its replies.
    QTRY_COMPARE(server.queryCount("192.0.2.1"), 3);
}

void TestMainWindow::clearEmptiesSingleIpOnly()
{
    DnsServer server(Records);
    QVERIFY(server.isRunning());
    QTest::keyClicks(control<QLineEdit>("Edit1"), QStringLiteral("192.0.2.1"));
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    // What the other tab shows: a typed name and a batch result.
    control<QLineEdit>("Edit2")->setText(QStringLiteral("addresses.txt"));
    auto* batchList = control<QAbstractItemView>("ListBox1");
    auto* batchItems = qobject_cast<ByteListModel*>(batchList->model());
    QVERIFY(batchItems);
    // Put straight into the model, so no batch has to run to fill the other tab's list.
    batchItems->append(QByteArray("192.0.2.1               host.example"));

    QTest::mouseClick(control<QPushButton>("Button6"), Qt::LeftButton);

    QCOMPARE(control<QLineEdit>("Edit1")->text(), QString());
    QCOMPARE(Items(control<QAbstractItemView>("ListBox2")), QStringList());
    QCOMPARE(control<QLineEdit>("Edit2")->text(), QStringLiteral("addresses.txt"));
    QCOMPARE(Items(batchList), QStringList{"192.0.2.1               host.example"});
}

void TestMainWindow::quitPaths_data()
{
    // The number selects the case in quitPaths(); 2 goes to its default branch.
    QTest::addColumn<int>("path");
    QTest::newRow("Quit button") << 0;
    QTest::newRow("File > Exit") << 1;
    QTest::newRow("close box") << 2;
}

void TestMainWindow::quitPaths()
{
    QFETCH(int, path);

    // Capturing by reference is sound here, since execWith() returns only after the loop has
    // ended.
    const int exitCode = execWith([&] {
        switch (path) {
        case 0:
            QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
            break;
        case 1:
            control<QAction>("Quit1")->trigger();
            break;
        default:
            // What the window system does for the close box and Alt+F4.
            m_window->form->windowHandle()->close();
            break;
        }
    });
    QCOMPARE(exitCode, 0);
    // Together with the exit code this shows that the loop ended through the application's quit
    // request and not by other means.
    QVERIFY(m_window->application.quitRequested());
    // Closing is turned into a quit request; the window itself is not hidden by it, not even by
    // the close box.
    QVERIFY(m_window->form->isVisible());
}

void TestMainWindow::quitWaitsForRunningCommand()
{
    DnsServer server(Records);
    QVERIFY(server.isRunning());
    QString helpText;
    QStringList lines;
    bool commandEnded = false;

    const int exitCode = execWith([&] {
        // Both quit requests below are made while this command runs. If they took effect at once,
        // the main loop would be leaving while the command still needs nested loops, and the help
        // box could close before anyone had read it.
        m_window->application.runCommand([&] {
            QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
            m_window->form->windowHandle()->close();
            // The window stays usable: a dialog still opens and a lookup still adds its line.
            control<QTabWidget>("PageControl1")->setCurrentIndex(1);
            // Registered before the click, because the click does not return until the box is
            // closed.
            WhenModalOpens([&](QWidget* box) { helpText = CloseMessageBox(box); });
            QTest::mouseClick(control<QPushButton>("Button5"), Qt::LeftButton);
            control<QTabWidget>("PageControl1")->setCurrentIndex(0);
            QTest::keyClicks(control<QLineEdit>("Edit1"), QStringLiteral("192.0.2.1"));
            QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
            // Read inside the command, so that the list shows what the lookup did while the quit
            // was still pending.
            lines = Items(control<QAbstractItemView>("ListBox2"));
            // The last step of the command: it stays false if the quit cut the command short.
            commandEnded = true;
        });
    });
    QCOMPARE(exitCode, 0);
    QVERIFY(commandEnded);
    QCOMPARE(helpText, QStringLiteral("The text file selected must have only 1 IP per line"));
    QCOMPARE(lines, QStringList{"192.0.2.1" + QString::fromLatin1(SingleGap) + "host.example"});
}

void TestMainWindow::errorBox_data()
{
    // The rows fit one rule: a full stop is added when the last character sorts after the full
    // stop (code 46). Letters, digits and the slash (47) get one; hyphen (45), comma (44),
    // exclamation mark (33) and space (32) do not. A message that ends in a full stop stays as it
    // is.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << "abc"
                            << "abc.";
    QTest::newRow("digit") << "I/O error 7"
                           << "I/O error 7.";
    QTest::newRow("full stop") << "abc."
                               << "abc.";
    QTest::newRow("exclamation mark") << "abc!"
                                      << "abc!";
    QTest::newRow("space") << "abc "
                           << "abc ";
    QTest::newRow("hyphen") << "abc-"
                            << "abc-";
    QTest::newRow("comma") << "abc,"
                           << "abc,";
    QTest::newRow("slash, just after the full stop") << "abc/"
                                                     << "abc/.";
    // With no last character to look at, nothing is added, but the box still appears.
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindow::errorBox()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);

    // A start value that no row expects. The empty row expects an empty text, so an empty start
    // value would hide a box that never opened.
    QString text = QStringLiteral("<no box>");
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
    Qt::WindowModality modality = Qt::NonModal;
    WhenModalOpens([&](QWidget* widget) {
        // The properties are read before CloseMessageBox() below ends the dialog.
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            caption = box->windowTitle();
            icon = box->icon();
            for (QAbstractButton* button : box->buttons())
                buttons << box->standardButton(button);
            modality = box->windowModality();
        }
        // Outside the condition, so it is called for other kinds of modal widget as well; one left
        // open would keep runCommand() from returning.
        text = CloseMessageBox(widget);
    });
    // The exception must not leave runCommand(), which shows it in a box and returns once the box
    // is closed. That is why the results can be compared right after it.
    m_window->application.runCommand([&] { throw Error(message); });

    QCOMPARE(text, shown);
    QCOMPARE(caption, QStringLiteral("Varnelo"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QCOMPARE(modality, Qt::ApplicationModal);
}

void TestMainWindow::standardExceptionIsShown()
{
    QString text = QStringLiteral("<no box>");
    WhenModalOpens([&](QWidget* box) { text = CloseMessageBox(box); });
    // Exceptions from the standard library take the same path as Error: the text of what() is
    // shown and gets its full stop.
    m_window->application.runCommand([] { throw std::runtime_error("Out of memory"); });
    QCOMPARE(text, QStringLiteral("Out of memory."));
}

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
