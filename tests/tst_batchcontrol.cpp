// A batch in the user's hands, through the window offscreen against our DNS
// server: Stop by Esc and by the menu while lookups hang, also a single lookup,
// a quit during such a batch, the figures at the end, Ask Again, copying rows and dropping files.

#include "BatchWindow.h"
#include "ByteListModel.h"
#include "DnsServer.h"
#include "FileDialog.h"
#include "HostileCases.h"
#include "Program.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QWindow>

namespace {

// 192.0.2.1 answers "ptr.example"; 192.0.2.8 is never answered.
const QByteArray Named = "192.0.2.1";
const QByteArray NamedRow = Named + BatchGap + "ptr.example";
const QByteArray Silent = "192.0.2.8";

// The resolver's timeout: long, so that a silent lookup really hangs for the
// whole test, or the isolation's own short one.
void SetResolverTimeout(int seconds)
{
    WriteFile(qEnvironmentVariable("VARNELO_TEST_ETC") + QStringLiteral("/resolv.conf"),
              "nameserver 127.0.0.1\noptions timeout:" + QByteArray::number(seconds) +
                  " attempts:1\n");
}

// Whether this process holds `path` open.
bool IsOpen(const QString& path)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            return true;
    return false;
}

// Runs `action` once, from the event loop, when `list` first holds `rows` rows.
class WhenRowCount
{
public:
    WhenRowCount(QAbstractItemModel* list, int rows, std::function<void()> action)
    {
        QObject::connect(list, &QAbstractItemModel::rowsInserted, &m_context,
                         [this, list, rows, action] {
                             if (m_armed && list->rowCount() >= rows) {
                                 m_armed = false;
                                 QTimer::singleShot(0, &m_context, action);
                             }
                         });
    }

private:
    QObject m_context;
    bool m_armed = true;
};

} // namespace

class TestBatchControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stop_data();
    void stop();
    void stopSingleLookup_data();
    void stopSingleLookup();
    void quitDuringHangingBatch_data();
    void quitDuringHangingBatch();
    void rowOutcomes();
    void statusLine_data();
    void statusLine();
    void stopKeepsKnownRows();
    void askAgain();
    void copy_data();
    void copy();
    void longLine();
    void drop_data();
    void drop();

private:
    QString write(const QString& name, const QByteArray& bytes) const;
    // `named` answered lines, the silent address, then `named` more lines of it,
    // which wait for its answer too: a stop keeps the answered lines alone.
    QString hangingInput(const QString& name, int named) const;

    QTemporaryDir m_dir;
    std::unique_ptr<TestDnsServer> m_server;
    std::unique_ptr<BatchWindow> m_window;
};

void TestBatchControl::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
}

void TestBatchControl::init()
{
    // A timeout long enough that only the silent addresses go unanswered, even
    // on a loaded machine.
    SetResolverTimeout(5);
    m_server.reset();
    m_server = std::make_unique<TestDnsServer>();
    QVERIFY(m_server->isRunning());
    m_window = std::make_unique<BatchWindow>();
    QApplication::setActiveWindow(m_window->form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window->form.get()));
}

void TestBatchControl::cleanup()
{
    m_window.reset();
    m_server.reset();
    SetResolverTimeout(1);
}

QString TestBatchControl::write(const QString& name, const QByteArray& bytes) const
{
    const QString path = m_dir.filePath(name);
    WriteFile(path, bytes);
    return path;
}

QString TestBatchControl::hangingInput(const QString& name, int named) const
{
    QByteArray bytes;
    for (int i = 0; i < named; ++i)
        bytes += Named + "\r\n";
    for (int i = 0; i <= named; ++i)
        bytes += Silent + "\r\n";
    return write(name, bytes);
}

void TestBatchControl::stop_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("nested");
    QTest::newRow("Esc in the list") << "ListBox1" << false;
    QTest::newRow("Esc in an edit") << "Edit2" << false;
    QTest::newRow("File > Stop") << "Stop1" << false;
    QTest::newRow("Esc, nested batch") << "ListBox1" << true;
}

void TestBatchControl::stop()
{
    QFETCH(QString, how);
    QFETCH(bool, nested);
    SetResolverTimeout(30);
    constexpr int NamedLines = 20;
    const QString outer = hangingInput(QStringLiteral("outer.txt"), NamedLines);
    const QString inner = hangingInput(QStringLiteral("inner.txt"), 3);
    QAction* const stop = m_window->find<QAction>("Stop1");
    QVERIFY(!stop->isEnabled());

    MessageBoxes boxes;
    bool enabledThen = false;
    bool outerFileOpen = false;
    const auto stopNow = [&] {
        enabledThen = stop->isEnabled();
        outerFileOpen = IsOpen(outer);
        if (how == QLatin1String("Stop1")) {
            stop->trigger();
            return;
        }
        // The window is active again once the file dialog has closed.
        QApplication::setActiveWindow(m_window->form.get());
        QWidget* focus = m_window->find<QWidget>(qPrintable(how));
        focus->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(focus, Qt::Key_Escape);
    };
    // Every answered line before the silent one is listed, then the batch waits.
    WhenRowCount whenHanging(m_window->batchList(), NamedLines, [&] {
        if (!nested) {
            stopNow();
            return;
        }
        WhenRowCount whenInnerHangs(m_window->batchList(), NamedLines + 3, stopNow);
        m_window->selectInputFile(inner);
    });
    m_window->selectInputFile(outer);

    // The click returned without waiting for the silent lookups (30 s each).
    QByteArrayList rows(NamedLines, NamedRow);
    if (nested)
        rows += QByteArrayList(3, NamedRow);
    QCOMPARE(m_window->batchItems(), Shown(rows));
    QVERIFY(enabledThen);
    QVERIFY(outerFileOpen);
    QVERIFY(!stop->isEnabled());
    QVERIFY(!IsOpen(outer) && !IsOpen(inner));
    QCOMPARE(boxes.shown(), QStringList());
    // The bar stays where the outer batch stopped.
    QCOMPARE(m_window->bar()->maximum(), 2 * NamedLines + 1);
    QCOMPARE(m_window->bar()->value(), NamedLines);
    QVERIFY2(
        m_window->bar()->toolTip().startsWith(QStringLiteral("Stopped after 20 of 41 lines in ")),
        qPrintable(m_window->bar()->toolTip()));
    QCOMPARE(m_window->bar()->accessibleDescription(), m_window->bar()->toolTip());

    // The next batch works, beside the abandoned lookups.
    m_window->selectInputFile(write(QStringLiteral("next.txt"), Named + "\r\n" + Named));
    QCOMPARE(m_window->batchItems(), Shown(rows + QByteArrayList(2, NamedRow)));
    QCOMPARE(m_window->bar()->maximum(), 2);
    QCOMPARE(m_window->bar()->value(), 2);
}

void TestBatchControl::stopSingleLookup_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc in the address box") << "Edit1";
    QTest::newRow("File > Stop") << "Stop1";
}

void TestBatchControl::stopSingleLookup()
{
    QFETCH(QString, how);
    SetResolverTimeout(30);
    m_window->find<QTabWidget>("PageControl1")->setCurrentIndex(0);
    QLineEdit* const edit = m_window->edit("Edit1");
    QAbstractItemModel* const rows = m_window->list("ListBox2")->model();
    QAction* const stop = m_window->find<QAction>("Stop1");
    const QString address = QString::fromLatin1(Named);
    edit->setText(address);
    m_server->hold(Named);

    bool enabledThen = false;
    QTimer::singleShot(0, m_window->form.get(), [&] {
        QVERIFY(m_server->waitForQuery(Named));
        enabledThen = stop->isEnabled();
        // Meanwhile other input goes nowhere: typing, Clear, another lookup.
        QTest::keyClicks(edit, QStringLiteral("9"));
        QTest::mouseClick(m_window->button("Button6"), Qt::LeftButton);
        QTest::mouseClick(m_window->button("Button1"), Qt::LeftButton);
        if (how == QLatin1String("Stop1")) {
            stop->trigger();
        } else {
            edit->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(edit, Qt::Key_Escape);
        }
    });
    // Returns once stopped, the answer still held.
    m_window->button("Button1")->click();
    QVERIFY(enabledThen);
    QCOMPARE(rows->rowCount(), 0);
    QCOMPARE(edit->text(), address);
    QVERIFY(!stop->isEnabled());

    // Input works at once; the late answer adds no row, the next lookup its own.
    m_server->release(Named);
    edit->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(m_server->waitForQuery(Named, 2));
    QCoreApplication::processEvents();
    QCOMPARE(Items(m_window->list("ListBox2")), Shown({Named + SingleGap + "ptr.example"}));
}

void TestBatchControl::quitDuringHangingBatch_data()
{
    QTest::addColumn<int>("path");
    QTest::newRow("Quit button") << 0;
    QTest::newRow("File > Exit") << 1;
    QTest::newRow("close box") << 2;
}

void TestBatchControl::quitDuringHangingBatch()
{
    QFETCH(int, path);
    SetResolverTimeout(30);
    const QString input = hangingInput(QStringLiteral("quit.txt"), 10);
    TForm1* const form = m_window->form.get();

    bool batchReturned = false;
    WhenRowCount whenHanging(m_window->batchList(), 10, [&] {
        switch (path) {
        case 0:
            m_window->button("Button2")->click();
            break;
        case 1:
            m_window->find<QAction>("Quit1")->trigger();
            break;
        default:
            // What the window system does for the close box and Alt+F4.
            form->windowHandle()->close();
            break;
        }
    });
    QTimer::singleShot(0, form, [&] {
        m_window->selectInputFile(input);
        batchReturned = true;
    });
    // Hang guard: the silent lookups would take a minute.
    QTimer hangGuard;
    hangGuard.setSingleShot(true);
    QObject::connect(&hangGuard, &QTimer::timeout, &hangGuard, [] { QCoreApplication::exit(2); });
    hangGuard.start(25'000);

    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(batchReturned);
    QVERIFY(m_window->application.quitRequested());
    QCOMPARE(m_window->batchItems(), Shown(QByteArrayList(10, NamedRow)));
    QVERIFY(!IsOpen(input));
    // The program's last step does not wait for the hanging lookups either.
    std::unique_ptr<TForm1> ended = std::move(m_window->form);
    EndProgram(ended);
    QVERIFY(!ended);
}

// The tooltip that the list shows over `row`, through a real help event.
QString RowTip(QAbstractItemView* list, int row)
{
    QToolTip::hideText();
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QHelpEvent event(QEvent::ToolTip, rect.center(), list->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(list->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Whether text in `colour` (a full red and blue, no green) is painted in `row`
// of the list: glyphs blend into the background at their edges.
bool PaintedIn(QAbstractItemView* list, int row, const QColor& colour)
{
    const QImage image = list->viewport()->grab().toImage();
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    const qreal scale = static_cast<qreal>(image.width()) / list->viewport()->width();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel =
                image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
            if (std::abs(pixel.red() - colour.red()) < 16 &&
                std::abs(pixel.blue() - colour.blue()) < 16 && pixel.green() < 160 &&
                std::abs(pixel.green() - colour.green()) < 160)
                return true;
        }
    }
    return false;
}

void TestBatchControl::rowOutcomes()
{
    // Long enough that only the silent address goes unanswered on a loaded machine.
    SetResolverTimeout(5);
    // A name, no name, never answered, a server failure (SERVFAIL, asked twice),
    // no address, and a name asked for text in another spelling.
    const QString input =
        write(QStringLiteral("kinds.txt"), Named + "\r\n192.0.2.4\r\n" + Silent +
                                               "\r\n192.0.2.6\r\nno address\r\n0300.0.2.1\r\n");
    m_window->selectInputFile(input);
    QAbstractItemView* list = m_window->list("ListBox1");
    m_window->find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QCOMPARE(m_window->batchItems(),
             Shown({NamedRow, "192.0.2.4" + BatchGap, Silent + BatchGap, "192.0.2.6" + BatchGap,
                    "no address" + BatchGap, "0300.0.2.1" + BatchGap + "ptr.example"}));

    // The figures at the end.
    const QString figures = m_window->bar()->toolTip();
    QVERIFY2(QRegularExpression(QStringLiteral("^6 lines in [0-9.]+ s: 2 names, 1 without a name, "
                                               "1 not answered, 1 server failure, "
                                               "1 not an address$"))
                 .match(figures)
                 .hasMatch(),
             qPrintable(figures));
    QCOMPARE(m_window->bar()->accessibleDescription(), figures);

    // Each row's tooltip.
    QCOMPARE(RowTip(list, 0), QStringLiteral("Name found for 192.0.2.1"));
    QCOMPARE(RowTip(list, 1), QStringLiteral("No name is registered for 192.0.2.4"));
    QCOMPARE(RowTip(list, 2), QStringLiteral("The resolver did not answer for 192.0.2.8"));
    QCOMPARE(RowTip(list, 3),
             QStringLiteral("The resolver could not reach the name servers of 192.0.2.6's zone"));
    QCOMPARE(RowTip(list, 4), QStringLiteral("Not an IPv4 or IPv6 address: nothing was asked"));
    QCOMPARE(RowTip(list, 5), QStringLiteral("Asked as 192.0.2.1"));

    // Rows not answered, failed at the server and no address in the view's own
    // disabled text colour.
    QPalette palette = list->palette();
    const QColor disabled(255, 0, 255);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    list->setPalette(palette);
    list->clearSelection();
    const QList<bool> dimmed = {false, false, true, true, true, false};
    for (int row = 0; row < dimmed.size(); ++row)
        QVERIFY2(PaintedIn(list, row, disabled) == dimmed[row], qPrintable(QString::number(row)));
}

void TestBatchControl::statusLine_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("expected"); // a pattern
    const QByteArrayList two = {Named, "192.0.2.4"};
    QTest::newRow("after a batch")
        << two << QString()
        << "^2 lines in [0-9.]+ s: 1 name, 1 without a name, 0 not answered, 0 not addresses$";
    QTest::newRow("after a save") << two << "save"
                                  << "^2 lines saved to names\\.txt$";
    QTest::newRow("after a save of one line") << QByteArrayList{Named} << "save"
                                              << "^1 line saved to names\\.txt$";
    // Stopped while the second line's answer is held, the third waiting for it.
    QTest::newRow("after a stop") << QByteArrayList{Named, "192.0.2.4", "192.0.2.4"} << "stop"
                                  << "^Stopped after 1 of 3 lines in [0-9.]+ s: 1 name, ";
}

// The status line after a batch, a save and a stop; a menu item's tip stands in
// its place only while the item is active.
void TestBatchControl::statusLine()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, then);
    QFETCH(QString, expected);
    auto* status = m_window->find<QStatusBar>("StatusBar1");
    QCOMPARE(status->currentMessage(), QString());

    const QByteArray held = "192.0.2.4";
    if (then == QLatin1String("stop"))
        m_server->hold(held);
    WhenRowCount whenHeld(m_window->batchList(), 1, [&] {
        if (then != QLatin1String("stop"))
            return;
        QVERIFY(m_server->waitForQuery(held));
        m_window->find<QAction>("Stop1")->trigger();
    });
    m_window->selectInputFile(write(QStringLiteral("status.txt"), lines.join("\r\n")));
    if (then == QLatin1String("stop"))
        m_server->release(held);
    // The batch's own text, as the progress bar's tooltip has it.
    QCOMPARE(status->currentMessage(), m_window->bar()->toolTip());
    if (then == QLatin1String("save"))
        m_window->saveListAs(m_dir.filePath(QStringLiteral("names.txt")));
    const QString line = status->currentMessage();
    QVERIFY2(QRegularExpression(expected).match(line).hasMatch(), qPrintable(line));

    auto* file = m_window->find<QMenu>("File1Menu");
    file->popup(m_window->form->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(file));
    QAction* thorough = m_window->find<QAction>("Thorough1");
    file->setActiveAction(thorough);
    QCOMPARE(status->currentMessage(), thorough->statusTip());
    file->setActiveAction(m_window->find<QAction>("Quit1"));
    QCOMPARE(status->currentMessage(), line);
    file->setActiveAction(thorough);
    file->close();
    QCOMPARE(status->currentMessage(), line);
}

// Line 1's answer held, the next lines answered and the last held too: the bar,
// its tooltip and the status line count the lines answered and name the line
// that rows wait for; a stop then lists every row up to the last answer, line 1
// stopped (dimmed, with its tooltip), and Ask Again asks it.
void TestBatchControl::stopKeepsKnownRows()
{
    const QByteArray last = "192.0.2.3";
    const QByteArrayList lines = {Named, "192.0.2.4", "no address", "192.0.2.5", last};
    m_server->hold(Named);
    m_server->hold(last);
    auto* status = m_window->find<QStatusBar>("StatusBar1");
    const QRegularExpression waits(QStringLiteral(
        "^3 of 5 lines · .*line 1 \\(192\\.0\\.2\\.1\\) waits for its answer: [0-9]+ s$"));
    // The bar, its tooltip and the status line when the waiting line is named.
    struct Then
    {
        QString tip;
        QString status;
        int bar = -1;
    };
    const auto then = std::make_shared<Then>();
    QObject context;
    connect(status, &QStatusBar::messageChanged, &context,
            [this, then, waits, context = &context](const QString& message) {
                if (then->bar >= 0 || !waits.match(message).hasMatch())
                    return;
                *then = {m_window->bar()->toolTip(), message, m_window->bar()->value()};
                QTimer::singleShot(0, context,
                                   [this] { m_window->find<QAction>("Stop1")->trigger(); });
            });
    m_window->selectInputFile(write(QStringLiteral("known.txt"), lines.join("\r\n")));

    QVERIFY2(waits.match(then->tip).hasMatch(), qPrintable(then->tip));
    QCOMPARE(then->status, then->tip);
    QCOMPARE(then->bar, 3);
    QCOMPARE(m_window->batchItems(), Shown({Named + BatchGap, "192.0.2.4" + BatchGap,
                                            "no address" + BatchGap, "192.0.2.5" + BatchGap}));
    QCOMPARE(m_window->batchList()->index(0, 0).data(ByteListModel::OutcomeRole).toInt(),
             static_cast<int>(LookupOutcome::Stopped));
    const QString figures = m_window->bar()->toolTip();
    QVERIFY2(QRegularExpression(QStringLiteral("^Stopped after 4 of 5 lines in [0-9.]+ s: 0 names, "
                                               "2 without a name, 0 not answered, 1 not an "
                                               "address, 1 stopped$"))
                 .match(figures)
                 .hasMatch(),
             qPrintable(figures));
    QCOMPARE(status->currentMessage(), figures);

    QAbstractItemView* list = m_window->list("ListBox1");
    m_window->find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QCOMPARE(RowTip(list, 0), QStringLiteral("Stopped before the answer for 192.0.2.1 came"));
    QPalette palette = list->palette();
    const QColor disabled(255, 0, 255);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    list->setPalette(palette);
    list->clearSelection();
    QVERIFY(PaintedIn(list, 0, disabled));
    QVERIFY(!PaintedIn(list, 1, disabled));

    m_server->releaseAll();
    QAction* retry = m_window->find<QAction>("Retry1");
    QVERIFY(retry->isEnabled());
    retry->trigger();
    QCOMPARE(m_window->batchItems().first(), QString::fromLatin1(NamedRow));
    QCOMPARE(m_window->batchList()->index(0, 0).data(ByteListModel::OutcomeRole).toInt(),
             static_cast<int>(LookupOutcome::NameFound));
    QCOMPARE(m_window->batchItems().size(), 4);
    QVERIFY(!retry->isEnabled());
}

void TestBatchControl::askAgain()
{
    // Benchmark addresses: named ones, ones the server never answers at first, and
    // ones without a name.
    using namespace TestDns;
    constexpr std::uint32_t SilentShare = 100;
    QByteArrayList named, silent, noName;
    QByteArray namedName;
    for (std::uint32_t address = BenchmarkFirst;
         silent.size() < 2 || named.size() < 1 || noName.size() < 1; ++address) {
        const QByteArray text = AddressText(address);
        switch (BenchmarkAnswer(address, SilentShare)) {
        case BenchmarkReply::Name:
            if (named.isEmpty())
                namedName = QByteArray::fromStdString(BenchmarkName(address));
            named << text;
            break;
        case BenchmarkReply::Silent:
            silent << text;
            break;
        case BenchmarkReply::NxDomain:
            noName << text;
            break;
        }
    }
    // 192.0.2.6 fails at the server (SERVFAIL), asked twice among answers.
    const QByteArray failing = "192.0.2.6";
    const QByteArrayList lines = {silent[0], named[0],  "no address", silent[1],
                                  noName[0], silent[0], failing};
    // The server of init() goes first: both cannot listen on port 53.
    m_server.reset();
    m_server =
        std::make_unique<TestDnsServer>(TestDnsServer::Options{.silentPerMille = SilentShare});
    QVERIFY(m_server->isRunning());
    m_window->selectInputFile(write(QStringLiteral("again.txt"), lines.join("\r\n")));
    const QStringList before = m_window->batchItems();
    QCOMPARE(before.size(), lines.size());
    // The addresses left unanswered: the silent ones, the one failed at the
    // server, and any other that a machine loaded beyond the resolver's timeout
    // left unanswered too.
    const auto outcome = [this](int row) {
        return m_window->batchList()->index(row, 0).data(ByteListModel::OutcomeRole).toInt();
    };
    QCOMPARE(outcome(6), static_cast<int>(LookupOutcome::ServerFailure));
    QSet<QByteArray> toAskAgain;
    for (int row = 0; row < lines.size(); ++row)
        if (outcome(row) == static_cast<int>(LookupOutcome::NotAnswered) ||
            outcome(row) == static_cast<int>(LookupOutcome::ServerFailure))
            toAskAgain << lines[row];
    QVERIFY(toAskAgain.contains(silent[0]) && toAskAgain.contains(silent[1]));
    if (toAskAgain.size() > 3)
        qWarning("more than the silent addresses went unanswered in the first batch");
    QAction* retry = m_window->find<QAction>("Retry1");
    QVERIFY(retry->isEnabled());

    // Now a server that answers: each distinct address to ask again is asked once.
    m_server.reset();
    const QHash<QByteArray, QByteArray> names = {{silent[0], "first.again.example"},
                                                 {silent[1], "second.again.example"},
                                                 {failing, "reached.again.example"},
                                                 {named[0], "other.example"}};
    DnsServer answering({{{silent[0], names[silent[0]]},
                          {silent[1], names[silent[1]]},
                          {failing, names[failing]},
                          {named[0], names[named[0]]}}});
    QVERIFY(answering.isRunning());
    MessageBoxes boxes;
    retry->trigger();

    // Names filled in place; nothing else changed.
    QStringList expected = before;
    for (int row = 0; row < lines.size(); ++row)
        if (toAskAgain.contains(lines[row]))
            expected[row] = QString::fromLatin1(lines[row] + BatchGap + names.value(lines[row]));
    QCOMPARE(m_window->batchItems(), expected);
    int namesFound = 0;
    for (const QByteArray& address : {silent[0], silent[1], failing, named[0], noName[0]}) {
        QCOMPARE(answering.queryCount(address), toAskAgain.contains(address) ? 1 : 0);
        namesFound += toAskAgain.contains(address) && names.contains(address);
    }
    QCOMPARE(boxes.shown(), QStringList());
    QVERIFY(!retry->isEnabled());
    QCOMPARE(m_window->batchList()->index(0, 0).data(ByteListModel::OutcomeRole).toInt(),
             static_cast<int>(LookupOutcome::NameFound));
    const int asked = static_cast<int>(toAskAgain.size());
    QVERIFY2(
        QRegularExpression(QStringLiteral("^%1 addresses in [0-9.]+ s: %2 names?, %3 without a "
                                          "name, 0 not answered, 0 not addresses$")
                               .arg(asked)
                               .arg(namesFound)
                               .arg(asked - namesFound))
            .match(m_window->bar()->toolTip())
            .hasMatch(),
        qPrintable(m_window->bar()->toolTip()));
    QCOMPARE(m_window->bar()->maximum(), asked);
    QCOMPARE(m_window->bar()->value(), asked);

    // Saved as shown.
    const QString saved = m_dir.filePath(QStringLiteral("again-saved.txt"));
    m_window->saveListAs(saved);
    QCOMPARE(ReadFile(saved), (expected.join(QStringLiteral("\r\n")) + "\r\n").toLatin1());
}

void TestBatchControl::copy_data()
{
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QList<int>>("selected"); // rows clicked with Ctrl, in this order; empty: all
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("batch list, two rows by keys") << "ListBox1" << QList<int>{3, 1} << false;
    QTest::newRow("batch list, all by menu") << "ListBox1" << QList<int>{} << true;
    QTest::newRow("batch list, all by keys") << "ListBox1" << QList<int>{} << false;
    QTest::newRow("single list, all by keys") << "ListBox2" << QList<int>{} << false;
    QTest::newRow("single list, one row by menu") << "ListBox2" << QList<int>{1} << true;
}

void TestBatchControl::copy()
{
    QFETCH(QString, listName);
    QFETCH(QList<int>, selected);
    QFETCH(bool, byMenu);
    const bool batchList = listName == QLatin1String("ListBox1");
    // Rows with trailing spaces, an empty name, a line that is no address and
    // bytes beyond ASCII: copied as the list shows them.
    const QByteArrayList lines = {Named, "192.0.2.4", "not an address \xc3\xa9", "", "192.0.2.3"};
    QAbstractItemView* list = m_window->list(qPrintable(listName));
    if (batchList) {
        m_window->selectInputFile(write(QStringLiteral("copy.txt"), lines.join("\r\n")));
        m_window->find<QTabWidget>("PageControl1")->setCurrentIndex(1);
        QApplication::setActiveWindow(m_window->form.get());
    } else {
        m_window->find<QTabWidget>("PageControl1")->setCurrentIndex(0);
        for (const QByteArray& line : lines) {
            m_window->edit("Edit1")->setText(QString::fromUtf8(line));
            m_window->button("Button1")->click();
        }
    }
    const QStringList items = Items(list);
    QCOMPARE(items.size(), lines.size());
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    const QString number = listName.right(1);
    QAction* copy = m_window->find<QAction>(qPrintable(QStringLiteral("Copy") + number));
    QAction* selectAll = m_window->find<QAction>(qPrintable(QStringLiteral("SelectAll") + number));
    QCOMPARE(list->actions(), (QList<QAction*>{copy, selectAll}));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    list->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(list->hasFocus());

    QStringList expected;
    if (selected.isEmpty()) {
        if (byMenu)
            selectAll->trigger();
        else
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        expected = items;
    } else {
        for (int row : selected) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rect.center());
        }
        std::sort(selected.begin(), selected.end());
        for (int row : selected)
            expected << items[row];
    }
    if (byMenu)
        copy->trigger();
    else
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);

    QCOMPARE(QGuiApplication::clipboard()->text(), expected.join(QLatin1Char('\n')));
}

// A line longer than the list draws: whole in the list's text, the saved file and
// a copy; drawn and measured as its beginning, its tooltip telling its length.
void TestBatchControl::longLine()
{
    constexpr qsizetype Length = ByteListModel::ShownCharacters + 10;
    QByteArray line(Length, 'a');
    line.replace(Length - 4, 4, "\xc3\xa9nd"); // ends in a character of two bytes
    const QString input = write(QStringLiteral("long.txt"), CrLfLines({line, Named}));
    m_window->selectInputFile(input);
    m_window->find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    const QByteArrayList expected = {line + BatchGap, NamedRow};
    QCOMPARE(m_window->batchItems(), Shown(expected));

    const QString saved = m_dir.filePath(QStringLiteral("saved.txt"));
    m_window->saveListAs(saved);
    QCOMPARE(ReadFile(saved), CrLfLines(expected));

    auto* list = m_window->list("ListBox1");
    list->selectAll();
    m_window->find<QAction>("Copy1")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), Shown(expected).join(QLatin1Char('\n')));

    const QModelIndex longRow = list->model()->index(0, 0);
    const QString shown = longRow.data(ByteListModel::ShownTextRole).toString();
    QCOMPARE(shown, QString(ByteListModel::ShownCharacters, u'a') + QChar(0x2026));
    QCOMPARE(longRow.sibling(1, 0).data(ByteListModel::ShownTextRole).toString(),
             Shown({NamedRow}).first());
    QCOMPARE(RowTip(list, 0), QStringLiteral("Not an IPv4 or IPv6 address: nothing was asked\n"
                                             "A line of 65,560 characters: only its beginning is "
                                             "shown"));
}

void TestBatchControl::drop_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("files");
    QTest::newRow("one file on the single list") << "ListBox2" << 1;
    QTest::newRow("two files and a web address on an edit") << "Edit1" << 2;
}

void TestBatchControl::drop()
{
    QFETCH(QString, target);
    QFETCH(int, files);
    const QString first = write(QStringLiteral("first.txt"), Named + "\r\n192.0.2.4\r\n");
    const QString second = write(QStringLiteral("second.txt"), "192.0.2.3\r\n");
    QList<QUrl> urls{QUrl::fromLocalFile(first)};
    QStringList expected = {QString::fromLatin1(NamedRow),
                            QString::fromLatin1("192.0.2.4" + BatchGap)};
    if (files == 2) {
        urls << QUrl(QStringLiteral("https://example.invalid/list.txt"))
             << QUrl::fromLocalFile(second);
        expected << QString::fromLatin1("192.0.2.3" + BatchGap + "official.example");
    }
    QCOMPARE(m_window->find<QTabWidget>("PageControl1")->currentIndex(), 0);
    QCOMPARE(m_window->saveControlsShown(), QList<bool>(4, false));

    // Dropped where the window system would drop it: on the window, at a control.
    QWindow* window = m_window->form->windowHandle();
    QWidget* at = m_window->find<QWidget>(qPrintable(target));
    const QPointF point = at->mapTo(m_window->form.get(), at->rect().center());
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &dropped);
    QVERIFY(dropped.isAccepted());

    QTRY_COMPARE_WITH_TIMEOUT(m_window->batchItems(), expected, 60'000);
    QCOMPARE(m_window->find<QTabWidget>("PageControl1")->currentIndex(), 1);
    QCOMPARE(m_window->edit("Edit2")->text(), files == 2 ? second : first);
    QCOMPARE(m_window->saveControlsShown(), QList<bool>(4, true));
    QCOMPARE(m_window->edit("Edit1")->text(), QString());
    // As if chosen in OpenDialog1: the dialog starts with the last file.
    QCOMPARE(m_window->find<FileDialog>("OpenDialog1")->fileName(), files == 2 ? second : first);

    // Text that is no local file is not taken.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.invalid/list.txt"))});
    QDragEnterEvent refused(point.toPoint(), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &refused);
    QVERIFY(!refused.isAccepted());
}

QTEST_MAIN(TestBatchControl)
#include "tst_batchcontrol.moc"
