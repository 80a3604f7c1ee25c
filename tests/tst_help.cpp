// The help commands end to end: the "Help" button's message box, the commands that
// Help > Contents, F1 in an open menu and the end of the program send, and the help
// viewer that receives them and shows the menus' topics.

#include "Application.h"
#include "DNS.h"
#include "FormDriver.h"
#include "HelpViewer.h"
#include "Program.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

namespace {

// Puts the three parts of a help command into one string, so a whole sequence of commands can be
// checked with a single comparison of string lists. For example, call("VARNELO.HLP", 2, 0) gives
// "VARNELO.HLP | 2 | 0".
QString call(const QString& file, unsigned command, std::uintptr_t data)
{
    return QStringLiteral("%1 | %2 | %3").arg(file).arg(command).arg(data);
}

// Writes down every help command it receives, as call() formats it.
class RecordingLayer : public HelpLayer
{
public:
    explicit RecordingLayer(QStringList& calls) : m_calls(calls) {}
    void command(const QString& helpFile, unsigned command, std::uintptr_t data) override
    {
        m_calls << call(helpFile, command, data);
    }

private:
    // A reference to the test's own list: the records can be read without reaching into the layer,
    // but the list must outlive it.
    QStringList& m_calls;
};

const QString DocumentName = QStringLiteral("VARNELO.HLP");

// Help > Contents, chosen in the real menu by its access key.
void ChooseContents(TForm1& form)
{
    auto* menu = form.findChild<QMenu*>(QStringLiteral("Help1Menu"));
    // popup() returns at once, where exec() would wait for a choice, so the helper can go on to
    // press keys in the open menu.
    menu->popup(form.mapToGlobal(QPoint(0, 0)));
    // A failed check leaves only this helper; the failure is recorded, but the calling test runs
    // on.
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, Qt::Key_C);
    // Choosing an item closes the menu; if it is still open, the key matched no single item.
    QVERIFY(!menu->isVisible());
}

// Opens a menu of the menu bar, or File > Resolver from the open File menu, and
// presses F1 in it; the menus are closed then.
void PressF1InMenu(TForm1& form, const QString& menuName)
{
    auto* menu = form.findChild<QMenu*>(menuName);
    QVERIFY(menu);
    // A submenu (File > Resolver, View > Show) opens from the menu that holds it.
    QMenu* parent = nullptr;
    for (QMenu* other : form.findChildren<QMenu*>())
        if (other->actions().contains(menu->menuAction()))
            parent = other;
    QMenu* first = parent ? parent : menu;
    first->popup(form.mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(first));
    if (parent) {
        parent->setActiveAction(menu->menuAction());
        QTest::keyClick(parent, Qt::Key_Right);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
    }
    QCOMPARE(QApplication::activePopupWidget(), menu);
    QTest::keyClick(menu, Qt::Key_F1);
    QVERIFY(!QApplication::activePopupWidget());
}

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT

private slots:
    // This title is what the message box test expects as its caption.
    void initTestCase() { m_application.setTitle(QStringLiteral("Varnelo")); }
    void init();
    void cleanup();

    void helpButtonShowsTheRule();
    void contentsTwiceSendsTheSameCommand();
    void f1InAnOpenMenu_data();
    void f1InAnOpenMenu();
    void f1ShowsTheMenusTopic_data();
    void f1ShowsTheMenusTopic();
    void f1InTheOptionsDialog_data();
    void f1InTheOptionsDialog();
    void endSendsQuit_data();
    void endSendsQuit();

    void viewerFindsTheDocument_data();
    void viewerFindsTheDocument();
    void viewerReportsAMissingDocument_data();
    void viewerReportsAMissingDocument();
    void viewerPopupAndQuit();
    void windowIcon();

private:
    // Puts a real viewer in place of the recorder from init(). The caller does not own the
    // returned pointer; it is good only while the application keeps that layer.
    HelpViewer* useViewer();

    // One application object serves every test, so init() and cleanup() must reset whatever a test
    // changes in it.
    Application m_application;
    QStringList m_calls;
    QString m_startFolder;
};

void TestHelp::init()
{
    m_startFolder = QDir::currentPath();
    m_calls.clear();
    // Help > Contents changes the application's help file, so without this reset the "before
    // Contents" rows would depend on which test ran earlier.
    m_application.setHelpFile(StartUpHelpFile());
    m_application.setHelpLayer(std::make_unique<RecordingLayer>(m_calls));
}

void TestHelp::cleanup()
{
    // Takes the layer out between tests, so that nothing is written to m_calls until init() has
    // emptied it and installed a new recorder.
    m_application.setHelpLayer(nullptr);
    // Some tests move into a temporary folder that is already deleted when this runs, so the
    // process must not stay there.
    QDir::setCurrent(m_startFolder);
    // Popups can be stacked, so the topmost is closed until none is active; one left open would
    // catch the next test's keys.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

HelpViewer* TestHelp::useViewer()
{
    auto viewer = std::make_unique<HelpViewer>();
    // Taken before the move, which leaves the unique_ptr empty.
    HelpViewer* const raw = viewer.get();
    m_application.setHelpLayer(std::move(viewer));
    return raw;
}

void TestHelp::helpButtonShowsTheRule()
{
    TForm1 form;
    form.show();
    form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);

    QString text, caption, buttonText;
    // The starting values here and below all differ from the expected ones, so if no box opens, or
    // it is of another type, the comparisons after the click fail.
    QMessageBox::Icon icon = QMessageBox::Critical;
    qsizetype buttonCount = 0;
    bool okIsDefault = false, okIsEscape = false, closedByEscape = false;
    Qt::WindowModality modality = Qt::NonModal;
    // Registered before the click, and everything is copied out here, because the box is closed by
    // the time the click returns.
    WhenModalOpens([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        QVERIFY(box);
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        modality = box->windowModality();
        buttonCount = box->buttons().size();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        // The access key mark is dropped, so "&OK" compares as "OK". Without an Ok button the text
        // stays empty and the comparison fails instead of a null pointer being used.
        buttonText = ok ? ok->text().remove(QLatin1Char('&')) : QString();
        okIsDefault = ok && box->defaultButton() == ok;
        okIsEscape = ok && box->escapeButton() == ok;
        QTest::keyClick(box, Qt::Key_Escape);
        closedByEscape = !box->isVisible();
        // If Escape did not close the box it is closed here, so the test ends with a failed check
        // instead of waiting in the box for ever.
        if (!closedByEscape)
            box->done(0);
    });
    form.findChild<QPushButton*>(QStringLiteral("Button5"))->click();

    QCOMPARE(text, QStringLiteral("The text file selected must have only 1 IP per line"));
    QCOMPARE(caption, QStringLiteral("Varnelo"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(modality, Qt::ApplicationModal);
    QCOMPARE(buttonCount, 1);
    QCOMPARE(buttonText, QStringLiteral("OK"));
    QVERIFY(okIsDefault);
    QVERIFY(okIsEscape);
    QVERIFY(closedByEscape);
    // The button shows a message only; it must send no help command.
    QVERIFY(m_calls.isEmpty());
}

void TestHelp::contentsTwiceSendsTheSameCommand()
{
    TForm1 form;
    form.show();
    ChooseContents(form);
    ChooseContents(form);

    // The first command must already name VARNELO.HLP although init() set the start-up file, so
    // Contents has to set the help file before it sends.
    const QString finder = call(DocumentName, HELP_FINDER, 1);
    QCOMPARE(m_calls, QStringList({finder, finder}));
    QCOMPARE(m_application.helpFile(), DocumentName);
}

void TestHelp::f1InAnOpenMenu_data()
{
    QTest::addColumn<bool>("contentsFirst");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<unsigned>("context");

    QTest::newRow("File menu, before Contents") << false << "File1Menu" << 100u;
    QTest::newRow("File > Resolver, before Contents") << false << "Resolver1Menu" << 110u;
    QTest::newRow("Help menu, before Contents") << false << "Help1Menu" << 120u;
    QTest::newRow("Edit menu, before Contents") << false << "Edit1Menu" << 130u;
    QTest::newRow("View menu, before Contents") << false << "View1Menu" << 150u;
    QTest::newRow("View > Show, before Contents") << false << "Show1Menu" << 160u;
    QTest::newRow("File menu, after Contents") << true << "File1Menu" << 100u;
    QTest::newRow("no menu open") << false << QString() << 0u;
}

// F1 in an open menu asks for the help document, as Help > Contents does, at the
// menu's topic.
void TestHelp::f1InAnOpenMenu()
{
    QFETCH(bool, contentsFirst);
    QFETCH(QString, menu);
    QFETCH(unsigned, context);

    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (contentsFirst)
        ChooseContents(form);
    m_calls.clear();

    if (menu.isEmpty()) {
        // F1 on a control, and on the window itself, asks for nothing.
        QTest::keyClick(form.findChild<QLineEdit*>(QStringLiteral("Edit1")), Qt::Key_F1);
        QTest::keyClick(&form, Qt::Key_F1);
        QVERIFY(m_calls.isEmpty());
        return;
    }

    PressF1InMenu(form, menu);
    QCOMPARE(m_calls, QStringList({call(DocumentName, HELP_CONTEXT, context)}));
    QCOMPARE(m_application.helpFile(), DocumentName);
}

void TestHelp::f1ShowsTheMenusTopic_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("heading");

    QTest::newRow("File") << "File1Menu"
                          << "file-menu"
                          << "The File menu";
    QTest::newRow("File > Resolver") << "Resolver1Menu"
                                     << "resolver-menu"
                                     << "File > Resolver";
    QTest::newRow("Edit") << "Edit1Menu"
                          << "edit-menu"
                          << "The Edit menu";
    QTest::newRow("View") << "View1Menu"
                          << "view-menu"
                          << "The View menu";
    QTest::newRow("View > Show") << "Show1Menu"
                                 << "show-menu"
                                 << "View > Show";
    QTest::newRow("Help") << "Help1Menu"
                          << "help-menu"
                          << "The Help menu";
}

// The real document beside the program, at the top of the window at the topic.
void TestHelp::f1ShowsTheMenusTopic()
{
    QFETCH(QString, menu);
    QFETCH(QString, anchor);
    QFETCH(QString, heading);

    HelpViewer* viewer = useViewer();
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    PressF1InMenu(form, menu);

    QVERIFY(viewer->window() && viewer->window()->isVisible());
    QCOMPARE(viewer->shownFile(),
             QDir(QCoreApplication::applicationDirPath()).filePath(DocumentName));
    QCOMPARE(viewer->shownTopic(), anchor);
    QTextBrowser* browser = viewer->browser();
    QVERIFY(browser->verticalScrollBar()->value() > 0);
    QCOMPARE(browser->cursorForPosition(QPoint(4, 4)).block().text(), heading);

    // Contents shows the document from its top again.
    ChooseContents(form);
    QCOMPARE(viewer->shownTopic(), QString());
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
}

void TestHelp::f1InTheOptionsDialog_data()
{
    QTest::addColumn<bool>("helpButton");
    QTest::newRow("F1") << false;
    QTest::newRow("its Help button") << true;
}

// F1 in File > Options (or its Help button) shows the dialog's topic.
void TestHelp::f1InTheOptionsDialog()
{
    QFETCH(bool, helpButton);
    HelpViewer* viewer = useViewer();
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.findChild<QAction*>(QStringLiteral("Options1"))->trigger();
    auto* dialog = form.findChild<QDialog*>(QStringLiteral("OptionsDialog1"));
    QVERIFY(dialog && dialog->isVisible());
    if (helpButton)
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help)->click();
    else
        QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("ServerEdit1")), Qt::Key_F1);

    QVERIFY(viewer->window() && viewer->window()->isVisible());
    QCOMPARE(viewer->shownTopic(), QStringLiteral("options-dialog"));
    QCOMPARE(viewer->browser()->cursorForPosition(QPoint(4, 4)).block().text(),
             QStringLiteral("File > Options"));
    // Modal to the main window alone: the help window, its sibling, is not blocked.
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    dialog->reject();
}

void TestHelp::endSendsQuit_data()
{
    QTest::addColumn<bool>("contentsFirst");
    QTest::addColumn<QString>("expectedFile");

    QTest::newRow("before Contents") << false << StartUpHelpFile();
    QTest::newRow("after Contents") << true << DocumentName;
}

void TestHelp::endSendsQuit()
{
    QFETCH(bool, contentsFirst);
    QFETCH(QString, expectedFile);

    // Held by pointer because EndProgram() ends the form itself and must leave this pointer empty.
    auto form = std::make_unique<TForm1>();
    form->show();
    if (contentsFirst)
        ChooseContents(*form);
    m_calls.clear();

    EndProgram(form);
    QVERIFY(!form);
    // Quit is sent exactly once, and with the file set last.
    QCOMPARE(m_calls, QStringList({call(expectedFile, HELP_QUIT, 0)}));
}

void TestHelp::viewerFindsTheDocument_data()
{
    QTest::addColumn<bool>("copyInCurrentFolder");

    // Both rows run with a temporary folder as the current one, so in this row only the program's
    // folder can supply the document.
    QTest::newRow("beside the program, from another current folder") << false;
    QTest::newRow("the current folder first") << true;
}

void TestHelp::viewerFindsTheDocument()
{
    QFETCH(bool, copyInCurrentFolder);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir::setCurrent(folder.path()));
    const QString localCopy = folder.filePath(DocumentName);
    // The copy has a title of its own, so the window title also tells which of the two files was
    // loaded.
    if (copyInCurrentFolder)
        WriteFile(localCopy, "<html><head><title>Local copy</title></head>"
                             "<body><h2 id=\"contents\">Contents</h2></body></html>");

    HelpViewer* viewer = useViewer();
    TForm1 form;
    form.show();
    ChooseContents(form);

    QVERIFY(viewer->window() && viewer->window()->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    if (copyInCurrentFolder) {
        QCOMPARE(viewer->shownFile(), localCopy);
        QCOMPARE(viewer->window()->windowTitle(), QStringLiteral("Local copy"));
    } else {
        // This needs VARNELO.HLP in the same folder as the test executable.
        QCOMPARE(viewer->shownFile(),
                 QDir(QCoreApplication::applicationDirPath()).filePath(DocumentName));
        QCOMPARE(viewer->window()->windowTitle(), QStringLiteral("Varnelo Help"));
        QVERIFY(viewer->browser()->toPlainText().contains(QStringLiteral("one address per line")));
    }
}

void TestHelp::viewerReportsAMissingDocument_data()
{
    QTest::addColumn<QString>("helpFile");

    QTest::newRow("bare name") << "NOSUCH.HLP";
    // The slashes in this name give the check for "/" in the report something to catch, should the
    // viewer repeat the file name.
    QTest::newRow("absolute path") << "/nonexistent/VARNELO.HLP";
}

void TestHelp::viewerReportsAMissingDocument()
{
    QFETCH(QString, helpFile);

    QTemporaryDir folder;
    // The current folder is new and empty, so the bare name cannot be found there.
    QVERIFY(QDir::setCurrent(folder.path()));
    HelpViewer* viewer = useViewer();
    m_application.setHelpFile(helpFile);
    // Sent without any form, so the viewer must be able to open its window when there is no main
    // window.
    m_application.helpCommand(HELP_FINDER, 1);

    // The viewer says so in its own window; the program shows no box.
    QVERIFY(viewer->window() && viewer->window()->isVisible());
    QVERIFY(viewer->shownFile().isEmpty());
    const QString report = viewer->browser()->toPlainText();
    // A plain sentence for the user, with no path from the build.
    QVERIFY2(report.contains(HelpViewer::notInstalledText()), qPrintable(report));
    QVERIFY2(!report.contains(QLatin1Char('/')), qPrintable(report));
    QVERIFY(!QApplication::activeModalWidget());
    // The list of top-level widgets includes hidden ones, so only a visible message box counts as
    // a failure.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMessageBox*>(widget) || !widget->isVisible());
}

void TestHelp::viewerPopupAndQuit()
{
    HelpViewer* viewer = useViewer();
    auto form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QPoint origin = form->centralWidget()->mapToGlobal(QPoint(0, 0));

    ChooseContents(*form);
    // The help window belongs to the main window and may end with it.
    const QPointer<QWidget> window = viewer->window();
    QVERIFY(window && window->isVisible());

    // A context pop-up at the client area's origin.
    const std::uintptr_t position =
        static_cast<std::uintptr_t>(origin.x()) | static_cast<std::uintptr_t>(origin.y()) << 16;
    m_application.helpCommand(HELP_SETPOPUP_POS, position);
    m_application.helpCommand(HELP_CONTEXTPOPUP, 0);
    QLabel* popup = viewer->popup();
    QVERIFY(popup && popup->isVisible());
    QCOMPARE(popup->pos(), origin);
    QVERIFY2(popup->text().startsWith(
                 QStringLiteral("There is no help topic for context 0 in \u201cVARNELO.HLP\u201d")),
             qPrintable(popup->text()));

    // The viewer's windows never hold the program; the end closes them.
    QVERIFY(!window->testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(!popup->testAttribute(Qt::WA_QuitOnClose));
    EndProgram(form);
    QVERIFY(!window || !window->isVisible());
    QVERIFY(!popup->isVisible());
}

void TestHelp::windowIcon()
{
    TForm1 form;
    const QIcon icon = form.windowIcon();
    QVERIFY(!icon.isNull());
    // QIcon does not enlarge an image to the size asked for, so a smaller icon would fail here.
    QCOMPARE(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
    // Loads the resource directly; if it is absent the image is null and its size is 0 x 0.
    QCOMPARE(QImage(QStringLiteral(":/icons/varnelo-32.png")).size(), QSize(32, 32));
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
