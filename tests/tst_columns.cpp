// View > Columns through the window offscreen: the batch list as a table in the
// list's place, each column's sort order at header clicks and file order at the
// third, View > Show's filter before the sort, Copy and Save with the list's
// bytes, the list as designed once off, the choice remembered. Lookups are answered by dnsmasq
// inside the private namespace.

#include "BatchWindow.h"
#include "DnsServer.h"
#include "RowTable.h"
#include "TestLines.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QMimeData>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

namespace {

const DnsServer::Options Records{{
    {"192.0.2.10", "b.example.com"},
    {"2001:db8::1", "c.example.net"},
    {"192.0.2.9", "a.example.org"},
    {"10.0.0.1", "example.com"},
    {"2001:db8::a", "a.b.example.com"},
}};

// Lines 1 to 8: names found, a line that is no address, addresses without a name.
const QByteArray Input = "192.0.2.10\n2001:db8::1\nnot an address\n192.0.2.9\n10.0.0.1\n"
                         "192.0.2.99\n2001:db8::ff\n2001:db8::a\n";

// The table's cells, row by row, as shown.
QList<QStringList> Cells(const QAbstractItemModel* table)
{
    QList<QStringList> cells;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList line;
        for (int column = 0; column < table->columnCount(); ++column)
            line << table->index(row, column).data().toString();
        cells << line;
    }
    return cells;
}

// The line numbers shown, top to bottom.
QList<int> Lines(const QAbstractItemModel* table)
{
    QList<int> lines;
    for (int row = 0; row < table->rowCount(); ++row)
        lines << table->index(row, RowTableModel::LineColumn).data().toInt();
    return lines;
}

void ClickHeader(QTableView* table, int column, int times)
{
    QHeaderView* header = table->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    for (int click = 0; click < times; ++click)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class TestColumns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void onAndOff();
    void cells();
    void sortOrder_data();
    void sortOrder();
    void backToFileOrder_data();
    void backToFileOrder();
    void filtered_data();
    void filtered();
    void copy_data();
    void copy();
    void save();
    void remembered();

private:
    QTableView* table() const { return m_window->find<QTableView>("ListView1"); }
    QAction* columns() const { return m_window->find<QAction>("Columns1"); }
    void trigger(const QStringList& actions) const
    {
        for (const QString& name : actions)
            m_window->find<QAction>(qPrintable(name))->trigger();
    }
    void lookUpInput();

    std::unique_ptr<DnsServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<BatchWindow> m_window;
};

void TestColumns::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_server = std::make_unique<DnsServer>(Records);
    QVERIFY(m_server->isRunning());
    QVERIFY(m_dir.isValid());
}

void TestColumns::init()
{
    m_window = std::make_unique<BatchWindow>();
    // The tab of the batch list, where a user clicks its headers.
    auto* pages = m_window->find<QTabWidget>("PageControl1");
    pages->setCurrentWidget(m_window->find<QWidget>("TabSheet2"));
}

void TestColumns::cleanup()
{
    // Off again for the next window: the choice is remembered.
    columns()->setChecked(false);
    m_window.reset();
}

void TestColumns::lookUpInput()
{
    const QString file = m_dir.filePath(QStringLiteral("addresses.txt"));
    WriteFile(file, Input);
    const int before = m_window->batchList()->rowCount();
    m_window->selectInputFile(file);
    QCOMPARE(m_window->batchList()->rowCount(), before + 8);
}

// The table stands in the list's place, the list hidden; off, the designed list
// is back with its rows as they were; the action is View > Columns, before Help.
void TestColumns::onAndOff()
{
    QWidget* list = m_window->list("ListBox1");
    QMenuBar* bar = m_window->form->menuBar();
    const QList<QAction*> menus = bar->actions();
    QCOMPARE(menus.indexOf(m_window->find<QAction>("View1")) + 1,
             menus.indexOf(m_window->find<QAction>("Help1")));
    QVERIFY(m_window->find<QMenu>("View1Menu")->actions().contains(columns()));
    QVERIFY(!columns()->isChecked());
    QVERIFY(table()->isHidden());

    lookUpInput();
    const QStringList designed = m_window->batchItems();
    m_window->form->resize(m_window->form->size() + QSize(120, 80));
    columns()->trigger();
    QVERIFY(columns()->isChecked());
    QVERIFY(list->isHidden());
    QVERIFY(table()->isVisible());
    QCOMPARE(table()->geometry(), list->geometry());
    QCOMPARE(table()->parentWidget(), list->parentWidget());

    columns()->trigger();
    QVERIFY(table()->isHidden());
    QVERIFY(list->isVisible());
    QCOMPARE(m_window->batchItems(), designed);
    QCOMPARE(m_window->batchItems(),
             Shown({"192.0.2.10" + BatchGap + "b.example.com",
                    "2001:db8::1" + BatchGap + "c.example.net", "not an address" + BatchGap,
                    "192.0.2.9" + BatchGap + "a.example.org", "10.0.0.1" + BatchGap + "example.com",
                    "192.0.2.99" + BatchGap, "2001:db8::ff" + BatchGap,
                    "2001:db8::a" + BatchGap + "a.b.example.com"}));
}

void TestColumns::cells()
{
    columns()->trigger();
    lookUpInput();
    const QAbstractItemModel* model = table()->model();
    QStringList headers;
    for (int column = 0; column < model->columnCount(); ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Line", "Name", "Outcome", "Address"}));
    const QList<QStringList> expected = {
        {"1", "b.example.com", "Name found", "192.0.2.10"},
        {"2", "c.example.net", "Name found", "2001:db8::1"},
        {"3", "", "Not an address", ""},
        {"4", "a.example.org", "Name found", "192.0.2.9"},
        {"5", "example.com", "Name found", "10.0.0.1"},
        {"6", "", "No name", "192.0.2.99"},
        {"7", "", "No name", "2001:db8::ff"},
        {"8", "a.b.example.com", "Name found", "2001:db8::a"},
    };
    QCOMPARE(Cells(model), expected);
    // A second batch appends; its lines count from 1 again.
    lookUpInput();
    QCOMPARE(Cells(model), expected + expected);
}

void TestColumns::sortOrder_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QList<int>>("lines");

    QTest::newRow("line") << int(RowTableModel::LineColumn) << 1
                          << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("line, reversed")
        << int(RowTableModel::LineColumn) << 2 << QList<int>{8, 7, 6, 5, 4, 3, 2, 1};
    // com (example.com, b.example.com, a.b.example.com), net, org; no name last.
    QTest::newRow("name by labels from the right")
        << int(RowTableModel::NameColumn) << 1 << QList<int>{5, 1, 8, 2, 4, 3, 6, 7};
    QTest::newRow("name, reversed")
        << int(RowTableModel::NameColumn) << 2 << QList<int>{4, 2, 8, 1, 5, 3, 6, 7};
    QTest::newRow("outcome by kind")
        << int(RowTableModel::OutcomeColumn) << 1 << QList<int>{1, 2, 4, 5, 8, 6, 7, 3};
    QTest::newRow("outcome, reversed")
        << int(RowTableModel::OutcomeColumn) << 2 << QList<int>{3, 6, 7, 1, 2, 4, 5, 8};
    // 10.0.0.1, 192.0.2.9, .10, .99, then 2001:db8::1, ::a, ::ff; no address last.
    QTest::newRow("address by value, IPv4 first")
        << int(RowTableModel::AddressColumn) << 1 << QList<int>{5, 4, 1, 6, 2, 8, 7, 3};
    QTest::newRow("address, reversed")
        << int(RowTableModel::AddressColumn) << 2 << QList<int>{7, 8, 2, 6, 1, 4, 5, 3};
}

void TestColumns::sortOrder()
{
    QFETCH(int, column);
    QFETCH(int, clicks);
    QFETCH(QList<int>, lines);
    columns()->trigger();
    lookUpInput();
    ClickHeader(table(), column, clicks);
    QCOMPARE(Lines(table()->model()), lines);
    QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), column);
    QCOMPARE(table()->horizontalHeader()->sortIndicatorOrder(),
             clicks == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Rows of a batch while sorted take their places: as sorted afresh.
    lookUpInput();
    const QList<QStringList> placed = Cells(table()->model());
    QCOMPARE(placed.size(), 16);
    ClickHeader(table(), column, 3 - clicks);
    QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), -1);
    ClickHeader(table(), column, clicks);
    QCOMPARE(Cells(table()->model()), placed);
}

void TestColumns::backToFileOrder_data()
{
    QTest::addColumn<int>("column");
    for (int column = 0; column < RowTableModel::ColumnCount; ++column)
        QTest::addRow("%d", column) << column;
}

// The third click on a header gives file order back, with no sort indicator.
void TestColumns::backToFileOrder()
{
    QFETCH(int, column);
    columns()->trigger();
    lookUpInput();
    ClickHeader(table(), column, 3);
    QCOMPARE(Lines(table()->model()), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), -1);
}

void TestColumns::filtered_data()
{
    QTest::addColumn<QStringList>("filters"); // View > Show's actions, in this order
    QTest::addColumn<bool>("filterFirst");    // the filter before the header's clicks
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks"); // 0: file order
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<QList<int>>("twice"); // after a second batch of the same lines

    QTest::newRow("names, by name")
        << QStringList{"ShowNames1"} << false << int(RowTableModel::NameColumn) << 1
        << QList<int>{5, 1, 8, 2, 4} << QList<int>{5, 5, 1, 1, 8, 8, 2, 2, 4, 4};
    QTest::newRow("names, filtered before the sort")
        << QStringList{"ShowNames1"} << true << int(RowTableModel::NameColumn) << 1
        << QList<int>{5, 1, 8, 2, 4} << QList<int>{5, 5, 1, 1, 8, 8, 2, 2, 4, 4};
    QTest::newRow("no name and no address, by address")
        << QStringList{"ShowNoName1", "ShowNotAddress1"} << false
        << int(RowTableModel::AddressColumn) << 1 << QList<int>{6, 7, 3}
        << QList<int>{6, 6, 7, 7, 3, 3};
    QTest::newRow("no name, by address reversed")
        << QStringList{"ShowNoName1"} << false << int(RowTableModel::AddressColumn) << 2
        << QList<int>{7, 6} << QList<int>{7, 7, 6, 6};
    // Another filter sorts the rows it shows; rows without a name tie, in file order.
    QTest::newRow("names, then all again, by name")
        << QStringList{"ShowNames1", "ShowAll1"} << false << int(RowTableModel::NameColumn) << 1
        << QList<int>{5, 1, 8, 2, 4, 3, 6, 7}
        << QList<int>{5, 5, 1, 1, 8, 8, 2, 2, 4, 4, 3, 6, 7, 3, 6, 7};
    QTest::newRow("names, file order")
        << QStringList{"ShowNames1"} << false << int(RowTableModel::LineColumn) << 0
        << QList<int>{1, 2, 4, 5, 8} << QList<int>{1, 2, 4, 5, 8, 1, 2, 4, 5, 8};
}

// With View > Show's filter on, the table shows the list's rows shown, sorted by
// its header; rows of a batch that pass the filter take their sorted places, and
// those it hides theirs once all rows show.
void TestColumns::filtered()
{
    QFETCH(QStringList, filters);
    QFETCH(bool, filterFirst);
    QFETCH(int, column);
    QFETCH(int, clicks);
    QFETCH(QList<int>, lines);
    QFETCH(QList<int>, twice);
    columns()->trigger();
    lookUpInput();
    if (filterFirst)
        trigger(filters);
    ClickHeader(table(), column, clicks);
    if (!filterFirst)
        trigger(filters);
    QCOMPARE(Lines(table()->model()), lines);
    QCOMPARE(table()->model()->rowCount(), m_window->batchList()->rowCount());

    // The second batch's rows come while the table is filtered and sorted.
    const QString file = m_dir.filePath(QStringLiteral("addresses.txt"));
    m_window->selectInputFile(file);
    QCOMPARE(Lines(table()->model()), twice);
    QCOMPARE(table()->model()->rowCount(), m_window->batchList()->rowCount());

    // Every row shown again, hidden ones too: as sorted afresh.
    trigger({"ShowAll1"});
    const QList<QStringList> all = Cells(table()->model());
    QCOMPARE(all.size(), 16);
    const Qt::SortOrder order = clicks == 2 ? Qt::DescendingOrder : Qt::AscendingOrder;
    table()->sortByColumn(-1, order);
    table()->sortByColumn(clicks == 0 ? -1 : column, order);
    QCOMPARE(Cells(table()->model()), all);
}

void TestColumns::copy_data()
{
    QTest::addColumn<QStringList>("filters");     // View > Show's actions
    QTest::addColumn<QList<int>>("selectedRows"); // rows of the table sorted by name; empty: all
    QTest::addColumn<QByteArray>("expected");

    const QByteArray all = "192.0.2.10" + BatchGap + "b.example.com\n2001:db8::1" + BatchGap +
                           "c.example.net\nnot an address" + BatchGap + "\n192.0.2.9" + BatchGap +
                           "a.example.org\n10.0.0.1" + BatchGap + "example.com\n192.0.2.99" +
                           BatchGap + "\n2001:db8::ff" + BatchGap + "\n2001:db8::a" + BatchGap +
                           "a.b.example.com";
    QTest::newRow("all") << QStringList{} << QList<int>{} << all;
    // Lines 5 and 2, shown first and fourth: copied in file order.
    QTest::newRow("two rows") << QStringList{} << QList<int>{0, 3}
                              << "2001:db8::1" + BatchGap + "c.example.net\n10.0.0.1" + BatchGap +
                                     "example.com";
    // The names found alone: lines 1, 2, 4, 5 and 8.
    QTest::newRow("all of the names shown")
        << QStringList{"ShowNames1"} << QList<int>{}
        << "192.0.2.10" + BatchGap + "b.example.com\n2001:db8::1" + BatchGap +
               "c.example.net\n192.0.2.9" + BatchGap + "a.example.org\n10.0.0.1" + BatchGap +
               "example.com\n2001:db8::a" + BatchGap + "a.b.example.com";
    // Shown as lines 5, 1, 8, 2, 4: the second and the fifth are lines 1 and 4.
    QTest::newRow("two of the names shown")
        << QStringList{"ShowNames1"} << QList<int>{1, 4}
        << "192.0.2.10" + BatchGap + "b.example.com\n192.0.2.9" + BatchGap + "a.example.org";
}

// Copy in the table gives the list's bytes, in file order however it is sorted;
// Select All takes the rows shown.
void TestColumns::copy()
{
    QFETCH(QStringList, filters);
    QFETCH(QList<int>, selectedRows);
    QFETCH(QByteArray, expected);
    columns()->trigger();
    lookUpInput();
    ClickHeader(table(), RowTableModel::NameColumn, 1);
    trigger(filters);
    if (selectedRows.isEmpty()) {
        m_window->find<QAction>("SelectAll3")->trigger();
    } else {
        for (const int row : selectedRows)
            table()->selectionModel()->select(table()->model()->index(row, 0),
                                              QItemSelectionModel::Select |
                                                  QItemSelectionModel::Rows);
    }
    m_window->find<QAction>("Copy3")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")),
             expected);
    if (selectedRows.isEmpty()) {
        // The same bytes as the designed list's own Copy.
        m_window->find<QAction>("SelectAll1")->trigger();
        m_window->find<QAction>("Copy1")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")),
                 expected);
    }
}

// Save writes the designed rows in file order with the table shown and sorted.
void TestColumns::save()
{
    columns()->trigger();
    lookUpInput();
    ClickHeader(table(), RowTableModel::AddressColumn, 2);
    const QString target = m_dir.filePath(QStringLiteral("saved.txt"));
    m_window->saveListAs(target);
    QByteArray expected;
    for (const QByteArray& row : ItemBytes(m_window->list("ListBox1")))
        expected += row + "\r\n";
    QCOMPARE(ReadFile(target), expected);
    QVERIFY(expected.startsWith("192.0.2.10" + BatchGap + "b.example.com\r\n2001:db8::1"));
}

void TestColumns::remembered()
{
    columns()->trigger();
    // One application at a time: the old window goes first.
    m_window.reset();
    m_window = std::make_unique<BatchWindow>();
    QVERIFY(columns()->isChecked());
    QVERIFY(!table()->isHidden());
    QVERIFY(m_window->list("ListBox1")->isHidden());
}

QTEST_MAIN(TestColumns)
#include "tst_columns.moc"
