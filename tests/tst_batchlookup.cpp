// The parallel batch engine through the real window offscreen, its real file
// dialog and glibc, against varnelo-test-dns-server: the list in file order
// while answers come out of order, commands run while lookups are in flight,
// and the window painting while a single lookup waits (the engine alone, on
// both engines: tst_batchengine). The server holds chosen answers at a gate
// until the test releases them, so that the lookups are in flight whatever the
// machine's speed.

#include "BatchWindow.h"
#include "BenchmarkLines.h"

#include <QTemporaryDir>
#include <algorithm>

namespace {

struct Input
{
    QByteArrayList lines;
    QByteArray bytes() const { return CrLfLines(lines); }
    QStringList results(qsizetype first = 0, qsizetype count = -1) const
    {
        QStringList items;
        for (const QByteArray& line : lines.mid(first, count))
            items << QString::fromLatin1(line + BatchGap + ExpectedName(line));
        return items;
    }
};

} // namespace

class TestBatchLookup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileOrderUnderConcurrency();
    void nestedCommandsWhileInFlight_data();
    void nestedCommandsWhileInFlight();
    void windowPaintsDuringSingleLookup();

private:
    QString write(const QString& name, const Input& input) const
    {
        WriteFile(m_dir.filePath(name), input.bytes());
        return m_dir.filePath(name);
    }

    QTemporaryDir m_dir;
};

void TestBatchLookup::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
}

void TestBatchLookup::fileOrderUnderConcurrency()
{
    // Answers to increasing N come back in reverse order (up to 220 ms late), and
    // the first line's answer is held until every other line has been asked:
    // the list stays empty until then, and then shows every line in file order,
    // with duplicates, blank lines and text that is no address between them.
    Input input;
    for (int n = 200; n <= 255; ++n) {
        input.lines << "203.0.113." + QByteArray::number(n);
        if (n % 5 == 0)
            input.lines << QByteArray();
        if (n % 7 == 0)
            input.lines << "203.0.113." + QByteArray::number(455 - n) << "no address";
    }
    input.lines << "203.0.113.255"
                << "203.0.113.200";
    const QByteArray first = input.lines.first();
    QSet<QByteArray> addresses;
    for (const QByteArray& line : input.lines)
        if (line.startsWith("203."))
            addresses.insert(line);
    TestDnsServer server;
    QVERIFY(server.isRunning());
    server.hold(first);
    BatchWindow window;

    // Released once every line has been asked; until then no row may show.
    int rowsWhenAllAsked = -1;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &poll, [&] {
        if (PtrQueries(server) < addresses.size())
            return;
        poll.stop();
        rowsWhenAllAsked = window.batchList()->rowCount();
        server.release(first);
    });
    poll.start(5);
    window.selectInputFile(write(QStringLiteral("reverse.txt"), input));

    QCOMPARE(rowsWhenAllAsked, 0);
    QCOMPARE(window.batchItems(), input.results());
}

void TestBatchLookup::nestedCommandsWhileInFlight_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("clear") << QStringLiteral("clear");
    QTest::newRow("save") << QStringLiteral("save");
    QTest::newRow("single lookup") << QStringLiteral("lookup");
    QTest::newRow("second batch") << QStringLiteral("batch");
    QTest::newRow("quit") << QStringLiteral("quit");
}

void TestBatchLookup::nestedCommandsWhileInFlight()
{
    QFETCH(QString, command);

    // The answer for line 50 is held: the first 50 rows are listed, then the
    // command runs while that lookup (and those after it) are in flight.
    constexpr int RowsThen = 50;
    const Input outer{BenchmarkLines(0, 650)};
    const QByteArray held = outer.lines[RowsThen];
    const Input inner{{"203.0.113.250", "", "203.0.113.251"}};
    const QString outerPath = write(QStringLiteral("outer.txt"), outer);
    const QString innerPath = write(QStringLiteral("inner.txt"), inner);
    const QString savedPath = m_dir.filePath(QStringLiteral("saved.txt"));
    QFile::remove(savedPath);
    TestDnsServer server({.delayMs = 20, .silentPerMille = 0, .maxInFlight = 0});
    QVERIFY(server.isRunning());
    server.hold(held);
    BatchWindow window;

    int rowsThen = -1;
    bool heldArrived = false;
    QList<int> innerBar;
    QObject context;
    connect(window.batchList(), &QAbstractItemModel::rowsInserted, &context, [&] {
        if (rowsThen >= 0 || window.batchList()->rowCount() < RowsThen)
            return;
        rowsThen = window.batchList()->rowCount();
        QTimer::singleShot(0, &context, [&] {
            heldArrived = server.waitForQuery(held);
            if (command == QLatin1String("clear")) {
                window.button("Button7")->click();
            } else if (command == QLatin1String("save")) {
                window.saveListAs(savedPath);
            } else if (command == QLatin1String("lookup")) {
                window.edit("Edit1")->setText(QStringLiteral("203.0.113.250"));
                window.button("Button1")->click();
            } else if (command == QLatin1String("batch")) {
                window.selectInputFile(innerPath);
                innerBar = {window.bar()->maximum(), window.bar()->value()};
            } else {
                window.button("Button2")->click();
            }
            server.release(held);
        });
    });
    QTimer::singleShot(0, &context, [&] {
        window.selectInputFile(outerPath);
        if (command != QLatin1String("quit"))
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(120'000, &context, [] { QCoreApplication::exit(2); }); // hang guard

    // A quit during the batch stops it and ends the loop when it returns.
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(rowsThen, RowsThen);
    QVERIFY(heldArrived);
    QStringList expected = outer.results();
    if (command == QLatin1String("clear")) {
        // The batch goes on into the emptied list.
        expected = outer.results(rowsThen);
    } else if (command == QLatin1String("save")) {
        QCOMPARE(ReadFile(savedPath),
                 (outer.results(0, rowsThen).join(QStringLiteral("\r\n")) + "\r\n").toLatin1());
        QCOMPARE(window.edit("Edit3")->text(), savedPath);
    } else if (command == QLatin1String("lookup")) {
        QCOMPARE(Items(window.list("ListBox2")),
                 QStringList{QString::fromLatin1("203.0.113.250" + SingleGap + "r250.example")});
    } else if (command == QLatin1String("batch")) {
        // The nested batch counted and read its own file; then the outer one went
        // on with its own file from where it stopped.
        QCOMPARE(innerBar, (QList<int>(2, int(inner.lines.size()))));
        expected = outer.results(0, rowsThen) + inner.results() + outer.results(rowsThen);
        QCOMPARE(window.edit("Edit2")->text(), innerPath);
    } else {
        // The quit stopped the batch: the rows answered by then stay, the held
        // one stopped (with no name) when later answers had come.
        const QStringList items = window.batchItems();
        const qsizetype after = std::max<qsizetype>(0, items.size() - rowsThen - 1);
        expected = outer.results(0, rowsThen);
        if (items.size() > rowsThen)
            expected << QString::fromLatin1(held + BatchGap);
        expected += outer.results(rowsThen + 1, after);
    }
    QCOMPARE(window.batchItems(), expected);
    // The outer batch took its own range back and ends with a full bar; a quit
    // leaves the bar at the lines answered when the batch stopped.
    QCOMPARE(window.bar()->maximum(), int(outer.lines.size()));
    if (command == QLatin1String("quit"))
        QVERIFY(window.bar()->value() >= window.batchList()->rowCount() - 1);
    else
        QCOMPARE(window.bar()->value(), int(outer.lines.size()));
    // One query per line, the held one too (which the DNS engine, seeing it
    // late among answers, may ask once more early).
    QVERIFY(server.queryCount(held) >= 1 && server.queryCount(held) <= 2);
}

void TestBatchLookup::windowPaintsDuringSingleLookup()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArray address = "203.0.113.250";
    server.hold(address);
    BatchWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    auto* list = window.list("ListBox2");

    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    list->viewport()->installEventFilter(&counter);
    // The answer is released once the window has repainted a few times while the
    // lookup waits; a window that froze never gets there and the lookup fails.
    int ticks = 0;
    bool released = false;
    QTimer timer;
    connect(&timer, &QTimer::timeout, list, [&] {
        ++ticks;
        list->viewport()->update();
        if (!released && ticks >= 10 && counter.paints >= 5 && server.queryCount(address) == 1) {
            server.release(address);
            released = true;
        }
    });
    timer.start(5);

    window.edit("Edit1")->setText(QString::fromLatin1(address));
    window.button("Button1")->click();

    QVERIFY(released);
    QCOMPARE(Items(list), QStringList{QString::fromLatin1(address + SingleGap + "r250.example")});
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY2(counter.paints >= 5, qPrintable(QString::number(counter.paints)));
}

QTEST_MAIN(TestBatchLookup)
#include "tst_batchlookup.moc"
