// The window as a desktop user meets it: keys, the file dialogs' name box and
// folder, placement on screens of any size and scale, lists that follow their rows
// and grow with the window, what a screen reader reads, and the help window.

#include "BatchWindow.h"
#include "ByteListModel.h"
#include "DnsServer.h"
#include "FileDialog.h"
#include "HelpViewer.h"
#include "ListBox.h"
#include "Placement.h"
#include "Program.h"
#include "TestLines.h"

#include <QAccessible>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWindow>

namespace {

// The name server's one record. keysLookUp types this address and expects this host name back, so
// the two must change together.
const DnsServer::Options Records{{{"192.0.2.1", "host.example"}}};

// The designed name of the control that has the focus; the tab bar stands for
// the page control.
QString FocusName()
{
    // Qt reports a focus widget only while one of the application's windows is active, so callers
    // go through Activate first. With no focus the placeholder makes a comparison fail with
    // readable text instead of crashing on a null pointer.
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("<none>");
    // The tab bar is a direct child of the QTabWidget, while a control on a page has the page or a
    // deeper widget as its parent. Testing the immediate parent therefore catches the tab bar and
    // leaves the page controls to report their own names.
    if (qobject_cast<QTabWidget*>(focus->parentWidget()))
        return focus->parentWidget()->objectName();
    return focus->objectName();
}

// Rows for a list, some of them wider than the list.
std::vector<QByteArray> Rows(int count, const QByteArray& prefix)
{
    std::vector<QByteArray> rows;
    for (int row = 0; row < count; ++row)
        rows.push_back(prefix + QByteArray::number(row) + QByteArray(15, ' ') + "host.example");
    return rows;
}

// The cast is made on the view's own model. A proxy model placed between the list and its rows
// would make this null, and the callers use the result unchecked.
ByteListModel* ItemsOf(QAbstractItemView* list)
{
    return qobject_cast<ByteListModel*>(list->model());
}

// True when the last row of `list` is wholly in view.
bool LastRowInView(ListBox* list)
{
    // The list needs at least one row here, since an empty one would ask for row -1. Callers
    // append before they ask.
    const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
    const QRect row = list->visualRect(last);
    // QRect::bottom() is top + height - 1, the last pixel inside the row, so the comparison is
    // strict: in a viewport 100 high, a row ending at pixel 99 is still wholly visible.
    return row.top() >= 0 && row.bottom() < list->viewport()->height();
}

// Showing a window does not give it the keyboard at once; the window system decides when. Tests
// that send keys to the focus widget wait here, with a long limit for slow machines.
void Activate(QWidget* window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window, 60000));
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void tabLeavesTheLists_data();
    void tabLeavesTheLists();
    void keysLookUp_data();
    void keysLookUp();
    void homeAndEndInTheLists_data();
    void homeAndEndInTheLists();
    void nameBoxAfterPreviousChoice();
    void dialogsStartInLastFolder();
    void openDialogFirstInHomeFolder();

    void placement_data();
    void placement();
    void placedOnThisScreen();

    void listFollowsNewRows_data();
    void listFollowsNewRows();
    void longRowReadable_data();
    void longRowReadable();
    void growsWithWindow_data();
    void growsWithWindow();
    void notSmallerThanDesigned();

    void accessibleNames_data();
    void accessibleNames();
    void listsAsScreenReadersSeeThem();
    void statusLineAsScreenReadersHearIt();

    void helpWindow();
    void focusBackAfterHelp_data();
    void focusBackAfterHelp();
    void missingHelpSentence();

private:
    // Holds the settings file. As a member it lasts for the whole run, and the folder is deleted
    // with the test object.
    QTemporaryDir m_config;
    // Holds the input files of nameBoxAfterPreviousChoice, whose completion step expects at least
    // two entries here.
    QTemporaryDir m_files;
};

void TestDesktop::initTestCase()
{
    // Settings go to a folder of this test's own.
    QVERIFY(m_config.isValid() && m_files.isValid());
    // This has to come before the first settings object is made, because QSettings works out its
    // folder from the environment.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    NameApplication();
    // The check guards more than the name: init() clears these settings before every test, so a
    // path outside the temporary folder would mean wiping the user's own configuration. A failure
    // here stops the run before that can happen.
    QCOMPARE(VarneloSettings()->fileName(),
             m_config.filePath(QStringLiteral("Varnelo/Varnelo.conf")));
}

void TestDesktop::init()
{
    // Runs before each test and again before each data row, so a last folder remembered by one
    // dialog test cannot decide where the next one starts.
    VarneloSettings()->clear();
}

void TestDesktop::tabLeavesTheLists_data()
{
    // Each order is a closed round that begins and ends with the same control. The test relies on
    // this: after the forward pass the focus is back at the start, and the reversed list is a
    // valid expectation for the backward pass.
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("Single IP") << 0 << QStringList{"Edit1",   "ListBox2",     "Button1", "Button6",
                                                   "Button2", "PageControl1", "Edit1"};
    QTest::newRow("Multiple IP's")
        << 1 << QStringList{"ListBox1", "Edit2",   "Button3",      "Button5",
                            "Button7",  "Button2", "PageControl1", "ListBox1"};
}

void TestDesktop::tabLeavesTheLists()
{
    QFETCH(int, page);
    QFETCH(QStringList, order);

    BatchWindow window;
    Activate(window.form.get());
    // The address box has the focus as soon as the window opens, before the test moves it.
    QCOMPARE(FocusName(), QStringLiteral("Edit1"));
    // Lists with rows and a current row: Tab must not walk between their rows.
    for (const char* name : {"ListBox1", "ListBox2"}) {
        QAbstractItemView* list = window.list(name);
        ItemsOf(list)->append(Rows(20, "192.0.2."));
        list->setCurrentIndex(list->model()->index(0, 0));
    }
    // The page must be in front before the focus is set, because a control on a hidden page cannot
    // take it.
    window.find<QTabWidget>("PageControl1")->setCurrentIndex(page);
    window.find<QWidget>(qPrintable(order.first()))->setFocus(Qt::TabFocusReason);

    QStringList forward{FocusName()};
    // The starting control is already in the list, so seven names need six key presses. Each key
    // goes to whichever control has the focus by then, which is why the widget is asked for anew
    // every time.
    for (int step = 1; step < order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << FocusName();
    }
    QCOMPARE(forward, order);

    QStringList backward{FocusName()};
    for (int step = 1; step < order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward << FocusName();
    }
    // For "Multiple IP's" the expected way back is ListBox1, PageControl1, Button2, Button7 and so
    // on to ListBox1.
    std::reverse(order.begin(), order.end());
    QCOMPARE(backward, order);
}

void TestDesktop::keysLookUp_data()
{
    // Keys and modifiers are stored as plain integers and cast back to the Qt types just before
    // the key is sent.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("Return in Edit1") << "Edit1" << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter in Edit1")
        << "Edit1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Return on DNS") << "Button1" << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter on DNS")
        << "Button1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void TestDesktop::keysLookUp()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    DnsServer server(Records);
    // Without a running server the lookup could not give the expected row, so the test stops here
    // and names the real cause.
    QVERIFY(server.isRunning());
    BatchWindow window;
    Activate(window.form.get());
    // An address typed at once goes to the address box.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("192.0.2.1"));
    QCOMPARE(window.edit("Edit1")->text(), QStringLiteral("192.0.2.1"));

    // The address is typed before the focus moves, so the button rows also show that the lookup
    // takes its address from Edit1 and not from the focused control.
    window.find<QWidget>(qPrintable(focus))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // The whole list is compared, so one key press must add exactly one row. A key handled by both
    // the edit box and a default button would show up as a second row.
    QCOMPARE(Items(window.list("ListBox2")),
             QStringList{QString::fromLatin1("192.0.2.1" + SingleGap + "host.example")});
}

void TestDesktop::homeAndEndInTheLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("selected");

    // 20 rows, row 5 current and selected.
    struct Key
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int current;
        QList<int> selected;
    };
    const Key keys[] = {
        {"Home", Qt::Key_Home, Qt::NoModifier, 0, {0}},
        {"End", Qt::Key_End, Qt::NoModifier, 19, {19}},
        {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, 0, {0, 1, 2, 3, 4, 5}},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 19, {5}},
    };
    for (const auto& [list, page] : {std::pair{"ListBox2", 0}, std::pair{"ListBox1", 1}})
        for (const Key& key : keys)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(list, key.name)))
                << list << page << int(key.key) << int(key.modifiers) << key.current
                << key.selected;
}

// Home and End move to the first and last row, selecting it as the arrow keys do.
void TestDesktop::homeAndEndInTheLists()
{
    QFETCH(QString, list);
    QFETCH(int, page);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, current);
    QFETCH(QList<int>, selected);

    BatchWindow window;
    Activate(window.form.get());
    window.find<QTabWidget>("PageControl1")->setCurrentIndex(page);
    auto* view = window.find<ListBox>(qPrintable(list));
    ItemsOf(view)->append(Rows(20, "192.0.2."));
    view->setFocus(Qt::TabFocusReason);
    view->setCurrentIndex(view->model()->index(5, 0));
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);

    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(view->currentIndex().row(), current);
    QList<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, selected);
}

void TestDesktop::nameBoxAfterPreviousChoice()
{
    const QString first = m_files.filePath(QStringLiteral("first.txt"));
    const QString second = m_files.filePath(QStringLiteral("second.txt"));
    WriteFile(first, {});
    WriteFile(second, {});
    BatchWindow window;
    window.selectInputFile(first);
    QCOMPARE(window.edit("Edit2")->text(), first);

    // Next time the previous name stands selected in the box: typing replaces it.
    QString shown;
    QString selected;
    bool completing = false;
    // This has to be set up before the click on Button3, since the click does not return until the
    // modal dialog has closed. The lambda only records what it sees in the variables above, and
    // the comparisons follow once the dialog is gone.
    WhenModalOpens(
        [&](QWidget* dialog) {
            auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            shown = nameBox->text();
            selected = nameBox->selectedText();
            // The dialog lists the folder in the background; the completion needs it.
            auto* files = dialog->findChild<QFileSystemModel*>();
            // QFileSystemModel fills a folder asynchronously. Typing before both files are listed
            // would leave the completer with nothing to offer.
            QTRY_VERIFY_WITH_TIMEOUT(files && files->rowCount(files->index(m_files.path())) >= 2,
                                     60000);
            // The previous name is still selected, so these letters replace it, and "ond.txt"
            // below completes them to second.txt. Were the selection missing, the letters would be
            // added to the old name.
            QTest::keyClicks(nameBox, QStringLiteral("sec"));
            // The completion list offers the file; Enter takes it, a second accepts.
            completing = QApplication::activePopupWidget() != nullptr;
            QTest::keyClicks(nameBox, QStringLiteral("ond.txt"));
            // An open completion list is a popup and takes the keyboard, so Return is sent there
            // if one is showing and otherwise to the name box.
            QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                              : static_cast<QWidget*>(nameBox),
                            Qt::Key_Return);
            // Return in the completion list may only close that list. The second key is sent only
            // if the dialog is still open, so one that has already accepted is not given another.
            if (dialog->isVisible())
                QTest::keyClick(nameBox, Qt::Key_Return);
        },
        60000);
    window.button("Button3")->click();
    QCOMPARE(shown, QStringLiteral("first.txt"));
    QCOMPARE(selected, QStringLiteral("first.txt"));
    QVERIFY(completing);
    QCOMPARE(window.edit("Edit2")->text(), second);

    // Nothing of the dialog, its completion list included, stays on the screen.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(widget == window.form.get() || !widget->isVisible(),
                 qPrintable(widget->metaObject()->className()));
}

void TestDesktop::dialogsStartInLastFolder()
{
    QTemporaryDir folder;
    const QString chosen = QDir(folder.path()).filePath(QStringLiteral("addresses.txt"));
    WriteFile(chosen, {});
    {
        // The inner scope destroys the first window before the second is made, so the folder can
        // reach the second run only through the stored settings.
        BatchWindow earlierRun;
        earlierRun.selectInputFile(chosen);
    }
    QCOMPARE(VarneloSettings()->value(FileDialog::lastFolderKey()).toString(), folder.path());

    // A new run: both dialogs start in that folder.
    BatchWindow window;
    for (const char* name : {"OpenDialog1", "SaveDialog1"}) {
        QString folderShown;
        WhenModalOpens(
            [&](QWidget* dialog) {
                // The folder is read before the dialog is dismissed, and kept outside the lambda
                // for the comparison after execute() returns.
                folderShown = static_cast<QFileDialog*>(dialog)->directory().absolutePath();
                static_cast<QFileDialog*>(dialog)->reject();
            },
            60000);
        // Rejecting the dialog must make execute() report false. The pass for SaveDialog1 also
        // shows that cancelling OpenDialog1 left the remembered folder alone.
        QVERIFY(!window.find<FileDialog>(name)->execute());
        QCOMPARE(folderShown, folder.path());
    }
}

// Before any folder is remembered, the open dialog starts in the home folder,
// wherever the program was started from.
void TestDesktop::openDialogFirstInHomeFolder()
{
    const QString startFolder = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(startFolder); });
    QVERIFY(QDir::setCurrent(m_files.path()));
    const QString home = QDir(QDir::homePath()).absolutePath();
    QVERIFY(home != QDir::currentPath());
    QVERIFY(!VarneloSettings()->contains(FileDialog::lastFolderKey()));

    BatchWindow window;
    QString folderShown;
    WhenModalOpens(
        [&](QWidget* dialog) {
            folderShown = static_cast<QFileDialog*>(dialog)->directory().absolutePath();
            static_cast<QFileDialog*>(dialog)->reject();
        },
        60000);
    QVERIFY(!window.find<FileDialog>("OpenDialog1")->execute());
    QCOMPARE(folderShown, home);
}

void TestDesktop::placement_data()
{
    // The available area is in physical pixels and the expected frame in logical ones, so each row
    // is read by dividing the area by the scale first.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QRect>("placed");

    // A frame of 561 x 536 at the designed place, 346, 114.
    QTest::newRow("1920x1080 at 1: as designed")
        << QRect(0, 0, 1920, 1080) << 1.0 << QRect(346, 114, 561, 536);
    // The logical screen is 960 x 540. The frame's right edge, 346 + 561 = 907, fits, but 114 +
    // 536 = 650 does not, so the top moves up to 540 - 536 = 4.
    QTest::newRow("1920x1080 at 2: moved up")
        << QRect(0, 0, 1920, 1080) << 2.0 << QRect(346, 4, 561, 536);
    // The panel takes 56 / 2 = 28 from the top and leaves a height of 1024 / 2 = 512, less than
    // 536. The frame starts right under the panel and loses height.
    QTest::newRow("1920x1080 at 2, top panel: shrunk")
        << QRect(0, 56, 1920, 1024) << 2.0 << QRect(346, 28, 561, 512);
    QTest::newRow("1280x800 at 1.25: moved up")
        << QRect(0, 0, 1280, 800) << 1.25 << QRect(346, 104, 561, 536);
    // 1366 / 1.5 is 910 after truncation, so a right edge at 907 just fits. The height is 768 /
    // 1.5 = 512, so the frame starts at 0 and shrinks.
    QTest::newRow("1366x768 at 1.5: shrunk")
        << QRect(0, 0, 1366, 768) << 1.5 << QRect(346, 0, 561, 512);
    // Both directions are too short for the designed position: 800 - 561 = 239 and 600 - 536 = 64.
    QTest::newRow("800x600 at 1: moved left and up")
        << QRect(0, 0, 800, 600) << 1.0 << QRect(239, 64, 561, 536);
    QTest::newRow("640x480 at 1: shrunk") << QRect(0, 0, 640, 480) << 1.0 << QRect(79, 0, 561, 480);
    // The designed x of 346 lies left of this screen, so the frame is brought to the screen's left
    // edge at 1920, while y stays at 114.
    QTest::newRow("screen right of another")
        << QRect(1920, 0, 1920, 1080) << 1.0 << QRect(1920, 114, 561, 536);
    QTest::newRow("3840x2160 at 2, bottom panel")
        << QRect(0, 0, 3840, 2112) << 2.0 << QRect(346, 114, 561, 536);
}

void TestDesktop::placement()
{
    QFETCH(QRect, available);
    QFETCH(double, scale);
    QFETCH(QRect, placed);

    const QRect result = PlaceWindow(available, scale, QRect(346, 114, 561, 536));
    QCOMPARE(result, placed);
    // The logical area is worked out apart from PlaceWindow and rounded inwards, the origin up and
    // the size down, so that a fraction of a pixel never counts as room. The containment check
    // then holds for each row, whatever its expected rectangle says.
    const QRect logical(
        QPoint(int(std::ceil(available.x() / scale)), int(std::ceil(available.y() / scale))),
        QSize(int(available.width() / scale), int(available.height() / scale)));
    QVERIFY(logical.contains(result));
}

void TestDesktop::placedOnThisScreen()
{
    BatchWindow window;
    TForm1& form = *window.form;
    form.placeOnScreen();
    QScreen* screen = form.screen();
    const QRect available = screen->availableGeometry();
    // frameGeometry() includes the title bar and borders, which must be on the screen too. The
    // message gives position and size, since the outcome depends on the screen the test runs on.
    QVERIFY2(available.contains(form.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                            .arg(form.x())
                            .arg(form.y())
                            .arg(form.width())
                            .arg(form.height())
                            .arg(available.width())
                            .arg(available.height())));
    // Bounding the designed size by the actual one makes this a check of "not larger than
    // designed". A client area of 553 x 460 on a low screen passes; one of 600 x 490 is bounded to
    // 553 x 490 and fails.
    QCOMPARE(form.centralWidget()->size(), QSize(553, 490).boundedTo(form.centralWidget()->size()));
    QVERIFY(window.button("Button2")->isVisible());
    // However far the window was shrunk, Button2 must still lie wholly inside the client area,
    // where the user can reach it.
    QVERIFY(form.centralWidget()->rect().contains(window.button("Button2")->geometry()));
}

void TestDesktop::listFollowsNewRows_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("page");
    QTest::newRow("single lookups") << "ListBox2" << 0;
    QTest::newRow("batch") << "ListBox1" << 1;
}

void TestDesktop::listFollowsNewRows()
{
    QFETCH(QString, list);
    QFETCH(int, page);

    BatchWindow window;
    // The list's page is brought to the front so that the view is really laid out and its row
    // positions mean something.
    window.find<QTabWidget>("PageControl1")->setCurrentIndex(page);
    auto* view = window.find<ListBox>(qPrintable(list));
    ByteListModel* items = ItemsOf(view);
    // Rows come in chunks, as a batch shows them, or one by one.
    items->append(Rows(30, "192.0.2."));
    QVERIFY(LastRowInView(view));
    for (int row = 0; row < 5; ++row) {
        items->append(QByteArray("198.51.100.") + QByteArray::number(row));
        QVERIFY(LastRowInView(view));
    }

    // Scrolled away, the list stays where the user put it.
    view->verticalScrollBar()->setValue(3);
    items->append(Rows(30, "203.0.113."));
    QCOMPARE(view->verticalScrollBar()->value(), 3);
    QVERIFY(!LastRowInView(view));

    // Back at the bottom, it follows again.
    view->scrollToBottom();
    items->append(Rows(3, "192.0.2."));
    QVERIFY(LastRowInView(view));
}

void TestDesktop::longRowReadable_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::newRow("ASCII") << QByteArray("192.0.2.1" + QByteArray(15, ' ') +
                                         QByteArray("a-rather-long-host-name.").repeated(12) +
                                         "example");
    QTest::newRow("UTF-8") << QByteArray(
        "192.0.2.1" + QByteArray(15, ' ') +
        QByteArray("\xc3\xbc\xc3\x9f\xe2\x82\xac-\xe4\xb8\xad.").repeated(30) + "example");
}

void TestDesktop::longRowReadable()
{
    QFETCH(QByteArray, row);

    BatchWindow window;
    window.find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    auto* view = window.find<ListBox>("ListBox1");
    ByteListModel* items = ItemsOf(view);
    items->append(Rows(3, "192.0.2."));
    // While the rows fit, the column fills the viewport exactly, with no sideways scrolling.
    QCOMPARE(view->columnWidth(0), view->viewport()->width());
    // A short row follows the long one in the same append, so the column must keep the widest
    // row's width and not the last one's.
    items->append(std::vector<QByteArray>{row, "192.0.2.9"});

    // The column is as wide as the row needs, and the list scrolls across it.
    const QModelIndex longRow = items->index(3, 0);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    // The delegate is asked with the view's own font, so the expected width comes from the same
    // measurement as the painting and holds on any machine.
    const int needed = view->itemDelegate()->sizeHint(option, longRow).width();
    QVERIFY2(view->columnWidth(0) >= needed,
             qPrintable(QStringLiteral("%1 < %2").arg(view->columnWidth(0)).arg(needed)));
    QVERIFY(view->textElideMode() == Qt::ElideNone);
    // The scroll bar's range is updated when the view is laid out, which may be later than the
    // append, hence the wait.
    QTRY_VERIFY(view->horizontalScrollBar()->maximum() > 0);
    // The bar must reach the row's end and no further: with a column of 1000 and a viewport of
    // 400, its maximum has to be 600.
    QCOMPARE(view->horizontalScrollBar()->maximum() + view->viewport()->width(),
             view->columnWidth(0));

    // Emptied, the list is as wide as its view again.
    window.button("Button7")->click();
    QCOMPARE(view->columnWidth(0), view->viewport()->width());
}

void TestDesktop::growsWithWindow_data()
{
    // Each row's tag is also the object name by which the test finds the control. The rectangles
    // are relative to the control's parent, so those on a page do not count from the window's
    // corner.
    QTest::addColumn<QRect>("grown");

    // The window made 200 wider and 150 higher than designed.
    QTest::newRow("PageControl1") << QRect(0, 0, 753, 607);
    // The client area grows to 640 high and the button's lower edge is at 613 + 27 = 640, so it
    // keeps its size and moves with the bottom.
    QTest::newRow("Button2") << QRect(5, 613, 59, 27);
    QTest::newRow("Edit1") << QRect(48, 41, 129, 21);
    QTest::newRow("ListBox2") << QRect(48, 72, 681, 247);
    QTest::newRow("Button1") << QRect(48, 326, 57, 25);
    QTest::newRow("Button6") << QRect(136, 326, 81, 25);
    QTest::newRow("ListBox1") << QRect(42, 75, 607, 248);
    // ListBox1 ends at 42 + 607 = 649 and this button starts at 656. The list can widen only
    // because the button moves right by as much.
    QTest::newRow("Button7") << QRect(656, 104, 81, 25);
    QTest::newRow("ProgressBar1") << QRect(56, 366, 409, 16);
    QTest::newRow("Edit2") << QRect(225, 406, 296, 21);
    QTest::newRow("Button3") << QRect(40, 406, 176, 25);
    QTest::newRow("Button5") << QRect(192, 510, 113, 25);
}

void TestDesktop::growsWithWindow()
{
    QFETCH(QRect, grown);

    BatchWindow window;
    TForm1& form = *window.form;
    QWidget* control = window.find<QWidget>(QTest::currentDataTag());
    const QRect designed = control->geometry();
    form.resize(form.size() + QSize(200, 150));
    // 553 + 200 by 490 + 150. The window system may carry out the resize later, so the controls
    // are compared only after the client area has its new size.
    QTRY_COMPARE(form.centralWidget()->size(), QSize(753, 640));
    QCOMPARE(control->geometry(), grown);

    // Back at the designed size, every control is where it was designed.
    form.resize(form.size() - QSize(200, 150));
    QTRY_COMPARE(form.centralWidget()->size(), QSize(553, 490));
    QCOMPARE(control->geometry(), designed);
}

void TestDesktop::notSmallerThanDesigned()
{
    BatchWindow window;
    TForm1& form = *window.form;
    const QSize designed = form.size();
    // The designed client area below the menu bar, then the status line.
    auto* status = window.find<QStatusBar>("StatusBar1");
    QCOMPARE(designed, QSize(553, form.menuBar()->height() + 490 + status->height()));
    QVERIFY(status->height() > 0);
    QCOMPARE(form.minimumSizeHint().expandedTo(form.minimumSize()), designed);
    form.resize(300, 200);
    QCOMPARE(form.size(), designed);
    QCOMPARE(form.centralWidget()->size(), QSize(553, 490));
}

void TestDesktop::accessibleNames_data()
{
    // As in growsWithWindow, the tag is the control's object name; the column holds what a screen
    // reader should say for it.
    QTest::addColumn<QString>("name");
    QTest::newRow("Edit1") << "Enter IP address here";
    QTest::newRow("Edit2") << "Input file";
    QTest::newRow("Edit3") << "Enter output file here:";
    QTest::newRow("ListBox2") << "Results of single lookups";
    QTest::newRow("ListBox1") << "Results of the input file";
    QTest::newRow("ProgressBar1") << "Progress of the input file";
}

void TestDesktop::accessibleNames()
{
    QFETCH(QString, name);

    BatchWindow window;
    QAccessibleInterface* control =
        QAccessible::queryAccessibleInterface(window.find<QWidget>(QTest::currentDataTag()));
    QVERIFY(control);
    QCOMPARE(control->text(QAccessible::Name), name);
    // The application has an accessible object of its own, and its name is what a screen reader
    // announces for the program as a whole.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    QCOMPARE(application->text(QAccessible::Name), QStringLiteral("Varnelo"));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.varnelo.Varnelo"));
}

void TestDesktop::listsAsScreenReadersSeeThem()
{
    BatchWindow window;
    auto* view = window.find<ListBox>("ListBox2");
    ByteListModel* items = ItemsOf(view);
    items->append(Rows(3, "192.0.2."));

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    // A view built on a table could present itself as a grid of cells. The role and the absent
    // table interface together make it a plain list to a screen reader.
    QCOMPARE(list->role(), QAccessible::List);
    QVERIFY(!list->tableInterface());
    // The rows and nothing else: no header, no scroll bars.
    QCOMPARE(list->childCount(), 3);
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface* item = list->child(row);
        QVERIFY(item && item->isValid());
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), Items(view).at(row));
        // Parent and index must lead back to where the child was found, or a screen reader loses
        // its place when it moves between rows. Interfaces are compared by pointer, so the same
        // object has to be returned on each request.
        QCOMPARE(item->parent(), list);
        QCOMPARE(list->indexOfChild(item), row);
    }

    // The row the keyboard moves to is the focused child.
    Activate(window.form.get());
    view->setFocus(Qt::TabFocusReason);
    view->setCurrentIndex(items->index(1, 0));
    // From row 1 the key moves to row 2, so the focused child must follow the keyboard and not
    // merely the index set by the code.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), 2);
    QCOMPARE(list->focusChild(), list->child(2));

    // Rows added later leave the rows already read valid; cleared, they go.
    QAccessibleInterface* first = list->child(0);
    // The id is kept because the interface may be deleted when the list is cleared. From then on
    // the pointer must not be used, while looking up an id that is gone simply gives null.
    const QAccessible::Id firstId = QAccessible::uniqueId(first);
    items->append(Rows(2, "203.0.113."));
    QCOMPARE(list->childCount(), 5);
    QCOMPARE(list->child(0), first);
    QCOMPARE(list->child(4)->text(QAccessible::Name), Items(view).at(4));
    window.button("Button6")->click();
    QCOMPARE(list->childCount(), 0);
    QVERIFY(!list->child(0));
    items->append(Rows(1, "198.51.100."));
    QVERIFY(list->child(0));
    // The old id may be unknown by now or may have been given to the new first row. What it must
    // not do is still lead to the removed row.
    QVERIFY(!QAccessible::accessibleInterface(firstId) ||
            QAccessible::accessibleInterface(firstId) == list->child(0));
}

// The status line is read as a status bar whose name is its text. Each new text
// is a new message of the status bar, which the status bar announces as a change
// of its name where a screen reader listens (not offscreen, so the message
// changes are counted here).
void TestDesktop::statusLineAsScreenReadersHearIt()
{
    DnsServer server(Records);
    QVERIFY(server.isRunning());
    const QString input = m_files.filePath(QStringLiteral("heard.txt"));
    WriteFile(input, "192.0.2.1\n");
    BatchWindow window;
    auto* status = window.find<QStatusBar>("StatusBar1");
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(status);
    QVERIFY(line);
    QCOMPARE(line->role(), QAccessible::StatusBar);
    QCOMPARE(line->text(QAccessible::Name), QString());

    QSignalSpy messages(status, &QStatusBar::messageChanged);
    window.selectInputFile(input);
    QVERIFY2(status->currentMessage().startsWith(QStringLiteral("1 line in ")),
             qPrintable(status->currentMessage()));
    QCOMPARE(line->text(QAccessible::Name), status->currentMessage());
    QVERIFY(!messages.isEmpty());
    QCOMPARE(messages.last().at(0).toString(), status->currentMessage());
}

void TestDesktop::helpWindow()
{
    BatchWindow window;
    auto owned = std::make_unique<HelpViewer>();
    HelpViewer* viewer = owned.get();
    // Ownership passes to the application object here. The raw pointer kept above serves to look
    // at the viewer while it is installed.
    window.application.setHelpLayer(std::move(owned));
    Activate(window.form.get());
    window.find<QAction>("Contents1")->trigger();

    QWidget* help = viewer->window();
    QVERIFY(help && help->isVisible());
    QVERIFY(!viewer->shownFile().isEmpty());
    QCOMPARE(help->windowTitle(), QStringLiteral("Varnelo Help"));
    // QIcon has no comparison of its own, so both icons are rendered at the same size and compared
    // as images.
    QCOMPARE(help->windowIcon().pixmap(32).toImage(),
             window.form->windowIcon().pixmap(32).toImage());
    // A window of the main window: on top of it, no task-bar entry, not modal.
    QCOMPARE(help->parentWidget(), window.form.get());
    QVERIFY(help->isWindow());
    QCOMPARE(help->windowType(), Qt::Dialog);
    QVERIFY(!help->isModal());

    // Esc wherever the focus is in the help window.
    QApplication::setActiveWindow(help);
    QCOMPARE(QApplication::activeWindow(), help);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!help->isVisible());
    // Escape hides the window without using it up: the same menu command must show it again.
    window.find<QAction>("Contents1")->trigger();
    QVERIFY(help->isVisible());
    // The viewer is taken out while the main window, the parent of its help window, still exists.
    window.application.setHelpLayer(nullptr);
}

void TestDesktop::focusBackAfterHelp_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("byF1");
    QTest::addColumn<bool>("byEsc");

    QTest::newRow("Edit1, Help > Contents, Esc") << "Edit1" << 0 << false << true;
    QTest::newRow("ListBox1, F1 in a menu, Esc") << "ListBox1" << 1 << true << true;
    QTest::newRow("Button3, Help > Contents, close box") << "Button3" << 1 << false << false;
}

// Once the help window closes, the control that had the focus before it opened
// has it again.
void TestDesktop::focusBackAfterHelp()
{
    QFETCH(QString, control);
    QFETCH(int, page);
    QFETCH(bool, byF1);
    QFETCH(bool, byEsc);

    BatchWindow window;
    auto owned = std::make_unique<HelpViewer>();
    HelpViewer* viewer = owned.get();
    window.application.setHelpLayer(std::move(owned));
    const auto noViewer = qScopeGuard([&] { window.application.setHelpLayer(nullptr); });
    Activate(window.form.get());
    window.find<QTabWidget>("PageControl1")->setCurrentIndex(page);
    window.find<QWidget>(qPrintable(control))->setFocus(Qt::TabFocusReason);
    QCOMPARE(FocusName(), control);

    if (byF1) {
        auto* menu = window.find<QMenu>("File1Menu");
        menu->popup(window.form->mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, Qt::Key_F1);
    } else {
        window.find<QAction>("Contents1")->trigger();
    }
    QWidget* help = viewer->window();
    QVERIFY(help && help->isVisible());
    // What the window manager does for a new window.
    QApplication::setActiveWindow(help);
    QVERIFY(help->isAncestorOf(QApplication::focusWidget()));

    if (byEsc)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        help->windowHandle()->close();
    QVERIFY(!help->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window.form.get(), 60000);
    QCOMPARE(FocusName(), control);
}

// The help window tells so when the document is missing, in a plain sentence.
void TestDesktop::missingHelpSentence()
{
    BatchWindow window;
    auto owned = std::make_unique<HelpViewer>();
    HelpViewer* viewer = owned.get();
    window.application.setHelpLayer(std::move(owned));
    window.application.setHelpFile(QStringLiteral("/nonexistent/share/varnelo/VARNELO.HLP"));
    Activate(window.form.get());

    window.application.helpCommand(HELP_CONTEXT, 100);
    QVERIFY(viewer->window() && viewer->window()->isVisible());
    const QString report = viewer->browser()->toPlainText();
    QVERIFY2(report.contains(HelpViewer::notInstalledText()), qPrintable(report));
    QVERIFY(!report.contains(QLatin1Char('/')));
    QVERIFY(report.contains(QStringLiteral("not installed")));
    QCOMPARE(viewer->shownTopic(), QString());
    window.application.setHelpLayer(nullptr);
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
