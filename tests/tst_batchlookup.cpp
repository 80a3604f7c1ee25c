// The parallel batch engine through the real window offscreen, its real file
// dialog and glibc, against varnelo-test-dns-server: file order under
// concurrency, one query per distinct address, the retry after refusals caused by our own
// load, commands run while lookups are in flight, and the window painting while
// a single lookup waits. And the engine alone: its window against a server that
// answers only so many at a time. The server holds chosen answers at a gate until the test
// releases them, so that the lookups are in flight whatever the machine's speed.

#include "BatchLookup.h"
#include "BatchWindow.h"
#include "HostileCases.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QTemporaryDir>
#include <algorithm>

namespace {

// The name that the server's rules give for an address line (no silent share).
QByteArray ExpectedName(const QByteArray& line)
{
    const QList<QByteArray> parts = line.split('.');
    if (parts.size() != 4)
        return {};
    const std::uint32_t address = TestDns::Address(parts[0].toUInt(), parts[1].toUInt(),
                                                   parts[2].toUInt(), parts[3].toUInt());
    std::string name;
    if (TestDns::InReverseOrderRange(address))
        name = TestDns::ReverseOrderName(address);
    else if (TestDns::InBenchmarkRange(address) &&
             TestDns::BenchmarkAnswer(address, 0) == TestDns::BenchmarkReply::Name)
        name = TestDns::BenchmarkName(address);
    return QByteArray::fromStdString(name);
}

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

// `count` consecutive addresses of the benchmark range from `first`.
QByteArrayList BenchmarkLines(std::uint32_t first, int count)
{
    QByteArrayList lines;
    for (int i = 0; i < count; ++i)
        lines << AddressText(TestDns::BenchmarkFirst + first + static_cast<std::uint32_t>(i));
    return lines;
}

qsizetype PtrQueries(const TestDnsServer& server)
{
    qsizetype count = 0;
    for (const QByteArray& query : server.queries())
        count += query.endsWith(".in-addr.arpa PTR udp");
    return count;
}

} // namespace

class TestBatchLookup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileOrderUnderConcurrency();
    void refusedLookupsAreAskedAgain();
    void lateRefusalIsAskedAgain();
    void nestedCommandsWhileInFlight_data();
    void nestedCommandsWhileInFlight();
    void windowPaintsDuringSingleLookup();
    void windowKeepsToWhatTheServerAnswers();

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
    // duplicates, blank lines and text that is no address sit between them.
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
    // One query per distinct address, none for the other lines.
    for (const QByteArray& address : addresses)
        QCOMPARE(server.queryCount(address), 1);
    QCOMPARE(PtrQueries(server), addresses.size());
}

void TestBatchLookup::refusedLookupsAreAskedAgain()
{
    // The window starts above the cap, so our own load is refused at first.
    TestDnsServer server({.delayMs = 20, .silentPerMille = 0, .maxInFlight = 20});
    QVERIFY(server.isRunning());
    const Input input{BenchmarkLines(0, 3000)};
    BatchWindow window;

    window.selectInputFile(write(QStringLiteral("capped.txt"), input));

    QCOMPARE(window.batchItems(), input.results());
    QVERIFY2(PtrQueries(server) > input.lines.size(), "no lookup was refused and asked again");
}

void TestBatchLookup::lateRefusalIsAskedAgain()
{
    // A refusal that a busy machine hands over late is still a refusal, not a
    // silent address, as long as it comes before the resolver could have timed
    // out (30 s while an answer is held): the address is asked again.
    const QByteArrayList lines = BenchmarkLines(0, 40);
    const QByteArray late =
        *std::find_if(lines.begin() + 5, lines.end(),
                      [](const QByteArray& line) { return !ExpectedName(line).isEmpty(); });
    TestDnsServer server;
    QVERIFY(server.isRunning());
    server.hold(late);
    server.refuseNext(late);
    BatchLookup lookups;
    for (const QByteArray& line : lines)
        lookups.submit(line);
    // The first call hands the lines to the workers.
    std::optional<BatchLookup::Result> first = lookups.next(std::chrono::milliseconds(0));
    QVERIFY(server.waitForQuery(late));
    QTest::qSleep(1500); // longer than the shortest timeout that resolv.conf can set
    server.release(late);

    QElapsedTimer guard;
    guard.start();
    for (const QByteArray& line : lines) {
        std::optional<BatchLookup::Result> result = std::exchange(first, std::nullopt);
        while (!result && guard.elapsed() < 60'000)
            result = lookups.next(std::chrono::milliseconds(100));
        QVERIFY2(result, "hang");
        QCOMPARE(result->addressText, line);
        QCOMPARE(result->hostName, ExpectedName(line));
    }
    QCOMPARE(server.queryCount(late), 2);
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
        // The quit stopped the batch: the slow answer and the rows after it are dropped.
        expected = outer.results(0, rowsThen);
    }
    QCOMPARE(window.batchItems(), expected);
    // The outer batch took its own range back and ends with a full bar; a quit
    // leaves the bar where the batch stopped.
    QCOMPARE(window.bar()->maximum(), int(outer.lines.size()));
    QCOMPARE(window.bar()->value(),
             command == QLatin1String("quit") ? rowsThen : int(outer.lines.size()));
    // One query per line, the held one too.
    QCOMPARE(server.queryCount(held), 1);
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

void TestBatchLookup::windowKeepsToWhatTheServerAnswers()
{
    // The first lines are answered at once: the window learns what an answer
    // takes when nothing waits. Then the server holds every answer, and the test
    // lets out the four oldest lookups' answers at a time once the engine has the
    // ones before: a server that answers four at a time however many are asked.
    // More lookups in flight then only wait longer, so the window must not grow
    // towards its 512. A doubling is judged when its round ends, so the window
    // may reach two doublings of the 32 it starts with and a step of its slow
    // growth (129 was seen): a third doubling (256) is a window running away.
    constexpr int Lines = 1500;
    constexpr int AnsweredAtOnce = 64;
    constexpr int AtATime = 4; // the smallest window, so that four are always in flight
    const QByteArrayList lines = BenchmarkLines(0, Lines);
    TestDnsServer server;
    QVERIFY(server.isRunning());
    for (const QByteArray& line : lines.mid(AnsweredAtOnce))
        server.hold(line);
    BatchLookup lookups;
    for (const QByteArray& line : lines)
        lookups.submit(line);

    // Lookups go out in file order (give or take a few), so those in flight are
    // about the lines from `released` up to the last that reached the server.
    qsizetype mostInFlight = 0;
    int released = AnsweredAtOnce;
    int returned = 0;
    QElapsedTimer guard;
    guard.start();
    for (;;) {
        // The engine has the answers let out before the next ones go out.
        while (returned < released) {
            QVERIFY2(guard.elapsed() < 600'000, "hang");
            if (const auto result = lookups.next(std::chrono::milliseconds(100))) {
                QCOMPARE(result->addressText, lines[returned]);
                QCOMPARE(result->hostName, ExpectedName(lines[returned]));
                ++returned;
            }
        }
        if (released == Lines)
            break;
        const int batch = std::min(AtATime, Lines - released);
        QVERIFY(server.waitForQuery(lines[released + batch - 1]));
        mostInFlight = std::max(mostInFlight, PtrQueries(server) - released);
        for (int i = 0; i < batch; ++i)
            server.release(lines[released++]);
    }
    QCOMPARE(PtrQueries(server), Lines);
    QVERIFY2(mostInFlight <= 160, qPrintable(QString::number(mostInFlight)));
}

QTEST_MAIN(TestBatchLookup)
#include "tst_batchlookup.moc"
