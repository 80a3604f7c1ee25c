// Find and View > Show on the batch list, through the window offscreen against
// our DNS server: find forwards, backwards and round the ends by keys, no match,
// Esc closing the find bar and still stopping a batch; each outcome's filter,
// also on rows that arrive during the batch; Copy and Select All on the rows
// shown; Save still writing every row; Find and rows asked again in View >
// Columns' table, filtered and sorted.

#include "BatchWindow.h"
#include "DnsServer.h"
#include "RowTable.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QClipboard>
#include <QHeaderView>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

const QByteArray Named = "192.0.2.1";      // "ptr.example"
const QByteArray NoName = "192.0.2.4";     // no name registered
const QByteArray Silent = "192.0.2.8";     // never answered
const QByteArray Failing = "192.0.2.6";    // SERVFAIL
const QByteArray NoAddress = "no address"; // nothing asked

// The batch's lines, and its rows 0 to 6 as listed.
const QByteArrayList Lines = {Named, NoName, Silent, Failing, NoAddress, Named, NoName};
const QByteArrayList Rows = {Named + BatchGap + "ptr.example",
                             NoName + BatchGap,
                             Silent + BatchGap,
                             Failing + BatchGap,
                             NoAddress + BatchGap,
                             Named + BatchGap + "ptr.example",
                             NoName + BatchGap};

QByteArrayList RowsAt(const QList<int>& rows)
{
    QByteArrayList picked;
    for (const int row : rows)
        picked << Rows[row];
    return picked;
}

// The lines shown in the table, top to bottom: each a row of one batch, its row plus one.
QList<int> TableLines(const QTableView* table)
{
    QList<int> lines;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        lines << table->model()->index(row, RowTableModel::LineColumn).data().toInt();
    return lines;
}

// The resolver's timeout: short, as the silent address waits for all of it.
void SetResolverTimeout(int seconds)
{
    WriteFile(qEnvironmentVariable("VARNELO_TEST_ETC") + QStringLiteral("/resolv.conf"),
              "nameserver 127.0.0.1\noptions timeout:" + QByteArray::number(seconds) +
                  " attempts:1\n");
}

} // namespace

class TestFindFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void find_data();
    void find();
    void escapeClosesFind();
    void escapeStillStops();
    void show_data();
    void show();
    void copyAndSaveShown();
    void findInTable_data();
    void findInTable();
    void askAgainInTable_data();
    void askAgainInTable();

private:
    void lookUpRows();
    QWidget* list() const { return m_window->list("ListBox1"); }
    QTableView* table() const { return m_window->find<QTableView>("ListView1"); }
    // View > Columns on, the filter's actions checked and the table sorted by `column`.
    void showTable(const QStringList& filters, int column);
    int currentRow() const { return m_window->list("ListBox1")->currentIndex().row(); }

    QString statusText() const
    {
        return m_window->find<QStatusBar>("StatusBar1")->currentMessage();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TestDnsServer> m_server;
    std::unique_ptr<BatchWindow> m_window;
};

void TestFindFilter::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
}

void TestFindFilter::init()
{
    SetResolverTimeout(1);
    m_server = std::make_unique<TestDnsServer>();
    QVERIFY(m_server->isRunning());
    m_window = std::make_unique<BatchWindow>();
    QApplication::setActiveWindow(m_window->form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window->form.get()));
}

void TestFindFilter::cleanup()
{
    // View > Columns is remembered: off again for the next window.
    m_window->find<QAction>("Columns1")->setChecked(false);
    m_window.reset();
    m_server.reset();
}

void TestFindFilter::lookUpRows()
{
    const QString input = m_dir.filePath(QStringLiteral("kinds.txt"));
    WriteFile(input, CrLfLines(Lines));
    m_window->selectInputFile(input);
    m_window->find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    QApplication::setActiveWindow(m_window->form.get());
    QCOMPARE(m_window->batchItems(), Shown(Rows));
}

void TestFindFilter::find_data()
{
    QTest::addColumn<QString>("text");
    // Keys after typing: "F3", "Shift+F3", "Enter" or "Shift+Enter".
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("expected");    // the row selected
    QTest::addColumn<QString>("message"); // the status line's, empty: none
    QTest::newRow("typed") << "PTR" << QStringList{} << 0 << QString();
    QTest::newRow("F3: next") << "ptr" << QStringList{"F3"} << 5 << QString();
    QTest::newRow("F3 round the end") << "ptr" << QStringList{"F3", "F3"} << 0 << QString();
    QTest::newRow("Enter: next") << "192.0.2.4" << QStringList{"Enter"} << 6 << QString();
    QTest::newRow("Shift+F3 round the start") << "ptr" << QStringList{"Shift+F3"} << 5 << QString();
    QTest::newRow("Shift+F3 back") << "ptr" << QStringList{"F3", "Shift+F3"} << 0 << QString();
    QTest::newRow("Shift+Enter") << "no address" << QStringList{"Shift+Enter"} << 4 << QString();
    // The row found while typing "no" stays selected.
    QTest::newRow("no match") << "nowhere" << QStringList{"F3"} << 4
                              << QStringLiteral("No row holds \u201cnowhere\u201d");
}

void TestFindFilter::find()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    QFETCH(int, expected);
    QFETCH(QString, message);
    lookUpRows();
    list()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier);
    auto* edit = m_window->edit("FindEdit1");
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(edit->isVisible());
    // In the status line, below the designed controls, which keep their places.
    QCOMPARE(edit->parentWidget()->parentWidget(), m_window->find<QStatusBar>("StatusBar1"));
    QCOMPARE(list()->geometry(), QRect(42, 75, 407, 98));
    QTest::keyClicks(edit, text);
    for (const QString& key : keys) {
        const Qt::KeyboardModifiers shift =
            key.startsWith(QLatin1String("Shift")) ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::keyClick(edit, key.endsWith(QLatin1String("F3")) ? Qt::Key_F3 : Qt::Key_Return,
                        shift);
    }
    QCOMPARE(currentRow(), expected);
    auto* view = m_window->list("ListBox1");
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    QVERIFY(view->selectionModel()->isRowSelected(expected));
    const QRect place = view->visualRect(m_window->batchList()->index(expected, 0));
    QVERIFY(view->viewport()->rect().contains(place.topLeft()));
    QCOMPARE(m_window->find<QLabel>("FindText1")->text(),
             message.isEmpty() ? QString() : QStringLiteral("Not found"));
    if (!message.isEmpty())
        QCOMPARE(statusText(), message);
    else
        QCOMPARE(statusText(), m_window->bar()->toolTip());
}

// Esc in the find bar closes it, and in the list with nothing to stop; F3 with
// the bar closed finds again.
void TestFindFilter::escapeClosesFind()
{
    lookUpRows();
    m_window->find<QAction>("Find1")->trigger();
    auto* edit = m_window->edit("FindEdit1");
    QTest::keyClicks(edit, QStringLiteral("ptr"));
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!edit->isVisible());
    QTRY_VERIFY(list()->hasFocus());
    QTest::keyClick(list(), Qt::Key_F3);
    QCOMPARE(currentRow(), 5);

    m_window->find<QAction>("Find1")->trigger();
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->selectedText(), QStringLiteral("ptr"));
    list()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(list(), Qt::Key_Escape);
    QVERIFY(!edit->isVisible());
}

// While a batch runs, Esc in the find bar closes the bar alone; Esc anywhere else
// stops the batch, as it always has.
void TestFindFilter::escapeStillStops()
{
    // Both lines after the first held: a stop keeps the rows known, the first alone.
    m_server->hold(NoName);
    m_server->hold(Failing);
    const QString input = m_dir.filePath(QStringLiteral("held.txt"));
    WriteFile(input, CrLfLines({Named, NoName, Failing}));
    QAction* stop = m_window->find<QAction>("Stop1");
    bool barClosedWhileRunning = false;
    bool stillRunning = false;
    auto* edit = m_window->edit("FindEdit1");
    WhenRowsAppear whenRunning(m_window->batchList(), [&] {
        QVERIFY(m_server->waitForQuery(NoName));
        QApplication::setActiveWindow(m_window->form.get());
        m_window->find<QAction>("Find1")->trigger();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_Escape);
        barClosedWhileRunning = !edit->isVisible();
        stillRunning = stop->isEnabled();
        QTest::keyClick(list(), Qt::Key_Escape);
    });
    m_window->selectInputFile(input);
    m_server->releaseAll();
    QVERIFY(barClosedWhileRunning);
    QVERIFY(stillRunning);
    QVERIFY(!stop->isEnabled());
    QCOMPARE(m_window->batchItems(), Shown({Rows[0]}));
    QVERIFY2(m_window->bar()->toolTip().startsWith(QStringLiteral("Stopped after 1 of 3 lines")),
             qPrintable(m_window->bar()->toolTip()));
}

void TestFindFilter::show_data()
{
    QTest::addColumn<QStringList>("actions"); // checked in this order
    QTest::addColumn<bool>("beforeBatch");    // checked before the batch runs
    QTest::addColumn<QList<int>>("expected"); // rows shown
    QTest::newRow("names") << QStringList{"ShowNames1"} << false << QList<int>{0, 5};
    QTest::newRow("without a name") << QStringList{"ShowNoName1"} << false << QList<int>{1, 6};
    QTest::newRow("not answered") << QStringList{"ShowNotAnswered1"} << false << QList<int>{2};
    QTest::newRow("server failure") << QStringList{"ShowServerFailure1"} << false << QList<int>{3};
    QTest::newRow("not an address") << QStringList{"ShowNotAddress1"} << false << QList<int>{4};
    // Names are confirmed only when File > Options asks: tst_shownrows filters them.
    QTest::newRow("unconfirmed") << QStringList{"ShowUnconfirmed1"} << false << QList<int>{};
    QTest::newRow("stopped") << QStringList{"ShowStopped1"} << false << QList<int>{};
    QTest::newRow("two kinds") << QStringList{"ShowNotAddress1", "ShowNames1"} << false
                               << QList<int>{0, 4, 5};
    QTest::newRow("checked and unchecked")
        << QStringList{"ShowNames1", "ShowNoName1", "ShowNames1"} << false << QList<int>{1, 6};
    QTest::newRow("all again") << QStringList{"ShowNames1", "ShowAll1"} << false
                               << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("rows as they come")
        << QStringList{"ShowNoName1", "ShowNotAnswered1"} << true << QList<int>{1, 2, 6};
}

void TestFindFilter::show()
{
    QFETCH(QStringList, actions);
    QFETCH(bool, beforeBatch);
    QFETCH(QList<int>, expected);
    const auto check = [&] {
        for (const QString& name : actions)
            m_window->find<QAction>(qPrintable(name))->trigger();
    };
    if (beforeBatch) {
        check();
        const QString input = m_dir.filePath(QStringLiteral("kinds.txt"));
        WriteFile(input, CrLfLines(Lines));
        m_window->selectInputFile(input);
    } else {
        lookUpRows();
        check();
        QCOMPARE(statusText(), QStringLiteral("%1 of 7 rows shown").arg(expected.size()));
    }
    QCOMPARE(m_window->batchItems(), Shown(RowsAt(expected)));
    const bool all = expected.size() == Rows.size();
    QCOMPARE(m_window->find<QAction>("ShowAll1")->isChecked(), all);
    QCOMPARE(ItemBytes(m_window->list("ListBox1")), Rows);
}

// Select All and Copy take the rows shown; Save writes every row, as designed.
void TestFindFilter::copyAndSaveShown()
{
    lookUpRows();
    m_window->find<QAction>("ShowNoName1")->trigger();
    m_window->find<QAction>("ShowServerFailure1")->trigger();
    list()->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(list()->hasFocus());
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString::fromLatin1(RowsAt({1, 3, 6}).join('\n')));

    const QString saved = m_dir.filePath(QStringLiteral("saved.txt"));
    m_window->saveListAs(saved);
    QCOMPARE(ReadFile(saved), Rows.join("\r\n") + "\r\n");
    QCOMPARE(statusText(), QStringLiteral("7 lines saved to saved.txt"));
}

void TestFindFilter::showTable(const QStringList& filters, int column)
{
    m_window->find<QAction>("Columns1")->trigger();
    QVERIFY(table()->isVisible());
    for (const QString& name : filters)
        m_window->find<QAction>(qPrintable(name))->trigger();
    table()->sortByColumn(column, Qt::AscendingOrder);
}

void TestFindFilter::findInTable_data()
{
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("presses"); // of F3 after typing
    QTest::addColumn<bool>("back");   // Shift+F3 in place of F3
    QTest::addColumn<int>("line");    // the line of the row selected

    // By address: lines 1 and 6 (192.0.2.1), 2 and 7 (.4), 4 (.6), 3 (.8), then 5.
    QTest::newRow("typed") << QStringList{} << "192.0.2" << 0 << false << 1;
    // The table's next row, line 6, where the file's would be line 2.
    QTest::newRow("F3: the table's next") << QStringList{} << "192.0.2" << 1 << false << 6;
    QTest::newRow("Shift+F3 round the start") << QStringList{} << "192.0.2" << 1 << true << 3;
    QTest::newRow("F3 round the end") << QStringList{} << ".4" << 2 << false << 2;
    // Names and no names shown: lines 1, 6, 2, 7.
    QTest::newRow("filtered") << QStringList{"ShowNames1", "ShowNoName1"} << "192.0.2.4" << 1
                              << false << 7;
    QTest::newRow("filtered, round the end")
        << QStringList{"ShowNames1", "ShowNoName1"} << "ptr" << 2 << false << 1;
}

// Find in View > Columns' table goes through its rows in the table's order,
// filtered or not, and selects and scrolls to the row found.
void TestFindFilter::findInTable()
{
    QFETCH(QStringList, filters);
    QFETCH(QString, text);
    QFETCH(int, presses);
    QFETCH(bool, back);
    QFETCH(int, line);
    lookUpRows();
    showTable(filters, RowTableModel::AddressColumn);
    m_window->find<QAction>("Find1")->trigger();
    auto* edit = m_window->edit("FindEdit1");
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, text);
    for (int press = 0; press < presses; ++press)
        QTest::keyClick(edit, Qt::Key_F3, back ? Qt::ShiftModifier : Qt::NoModifier);
    const QModelIndex current = table()->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(table()->model()->index(current.row(), RowTableModel::LineColumn).data().toInt(),
             line);
    QCOMPARE(table()->selectionModel()->selectedRows().size(), 1);
    QVERIFY(table()->selectionModel()->isRowSelected(current.row()));
    QVERIFY(table()->viewport()->rect().contains(table()->visualRect(current).topLeft()));
    // Esc gives the table the focus back.
    QTest::keyClick(edit, Qt::Key_Escape);
    QTRY_VERIFY(table()->hasFocus());
}

void TestFindFilter::askAgainInTable_data()
{
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<int>>("before"); // lines shown
    QTest::addColumn<QList<int>>("after");  // once asked again
    QTest::addColumn<QList<int>>("all");    // then View > Show > All Rows

    // By name: a.again.example (line 4), b.again.example (3), ptr.example (1, 6),
    // then no name in file order.
    const QList<int> allByName{4, 3, 1, 6, 2, 5, 7};
    // Line 3 (192.0.2.8) gets b.again.example and moves before ptr.example; line
    // 4 (192.0.2.6, a server failure) gets a.again.example and comes in first.
    QTest::newRow("names and not answered, by name")
        << QStringList{"ShowNames1", "ShowNotAnswered1"} << int(RowTableModel::NameColumn)
        << QList<int>{1, 6, 3} << QList<int>{4, 3, 1, 6} << allByName;
    // Both get names: gone from the table.
    QTest::newRow("not answered and failures, by address")
        << QStringList{"ShowNotAnswered1", "ShowServerFailure1"}
        << int(RowTableModel::AddressColumn) << QList<int>{4, 3} << QList<int>{}
        << QList<int>{1, 6, 2, 7, 4, 3, 5};
    // Both get names while hidden and stay hidden: all rows show them by them.
    QTest::newRow("not an address, by name")
        << QStringList{"ShowNotAddress1"} << int(RowTableModel::NameColumn) << QList<int>{5}
        << QList<int>{5} << allByName;
}

// Rows asked again in a filtered, sorted table come, go or move to their places
// as their new outcomes and names say; rows hidden meanwhile too, once shown.
void TestFindFilter::askAgainInTable()
{
    QFETCH(QStringList, filters);
    QFETCH(int, column);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    QFETCH(QList<int>, all);
    lookUpRows();
    showTable(filters, column);
    QCOMPARE(TableLines(table()), before);

    // Now a server that answers both.
    m_server.reset();
    DnsServer answering({{{Silent, "b.again.example"}, {Failing, "a.again.example"}}});
    QVERIFY(answering.isRunning());
    MessageBoxes boxes;
    // Offered while the rows to ask again are shown or hidden by the filter.
    QAction* retry = m_window->find<QAction>("Retry1");
    QVERIFY(retry->isEnabled());
    retry->trigger();
    QTRY_COMPARE(TableLines(table()), after);
    QCOMPARE(table()->model()->rowCount(), m_window->batchList()->rowCount());
    QCOMPARE(boxes.shown(), QStringList());

    m_window->find<QAction>("ShowAll1")->trigger();
    QCOMPARE(TableLines(table()), all);
    QCOMPARE(table()->model()->rowCount(), m_window->batchList()->rowCount());
}

QTEST_MAIN(TestFindFilter)
#include "tst_findfilter.moc"
