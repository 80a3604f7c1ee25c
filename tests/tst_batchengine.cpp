// The batch engine alone, without a window, on both engines where both apply:
// rows in file order under concurrency with each distinct address asked once,
// lookups refused by a capped server reasked, a refusal handed over late
// reasked, and the lookup window within its cap while a server answers
// four at a time. glibc or c-ares against varnelo-test-dns-server, which holds
// chosen answers at a gate until the test releases them, so that lookups are in
// flight whatever the machine's speed.

#include "BatchLookup.h"
#include "BenchmarkLines.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QTest>
#include <algorithm>

using namespace std::chrono_literals;

namespace {

// A guard against hangs only.
constexpr auto Guard = 120s;

// The next row of the batch, waiting for it at most as long as the guard.
std::optional<LookupRow> NextRow(BatchLookup& lookups, const QDeadlineTimer& guard)
{
    std::optional<LookupRow> row;
    while (!row && !guard.hasExpired())
        row = lookups.next(100ms);
    return row;
}

} // namespace

class TestBatchEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileOrderUnderConcurrency_data();
    void fileOrderUnderConcurrency();
    void refusedLookupsAreReasked_data();
    void refusedLookupsAreReasked();
    void lateRefusalIsReasked();
    void windowKeepsToItsCap();
};

void TestBatchEngine::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestBatchEngine::fileOrderUnderConcurrency_data()
{
    QTest::addColumn<Resolver>("resolver");
    QTest::addColumn<int>("mostQueries");
    // The DNS engine asks the held line once more early (an early copy).
    QTest::newRow("system") << Resolver::System << 1;
    QTest::newRow("dns") << Resolver::Dns << 2;
}

void TestBatchEngine::fileOrderUnderConcurrency()
{
    QFETCH(Resolver, resolver);
    QFETCH(int, mostQueries);
    // Answers to increasing N come back in reverse order (up to 220 ms late), and
    // the first line's answer is held until every other line has been asked:
    // duplicates, blank lines and text that is no address sit between them.
    QByteArrayList lines;
    for (int n = 200; n <= 255; ++n) {
        lines << "203.0.113." + QByteArray::number(n);
        if (n % 5 == 0)
            lines << QByteArray();
        if (n % 7 == 0)
            lines << "203.0.113." + QByteArray::number(455 - n) << "no address";
    }
    lines << "203.0.113.255"
          << "203.0.113.200";
    const QByteArray first = lines.first();
    QSet<QByteArray> addresses;
    for (const QByteArray& line : lines)
        if (line.startsWith("203."))
            addresses.insert(line);
    TestDnsServer server;
    QVERIFY(server.isRunning());
    server.hold(first);
    BatchLookup::Options options;
    options.resolver = resolver;
    BatchLookup lookups(options);
    for (const QByteArray& line : lines)
        lookups.submit(line);

    // Until the first line's answer is let out, no row comes back.
    QVERIFY(!lookups.next(0ms));
    QVERIFY(QTest::qWaitFor([&] { return PtrQueries(server) >= addresses.size(); }, 60'000));
    QVERIFY(!lookups.next(0ms));
    server.release(first);

    const QDeadlineTimer guard(Guard);
    for (const QByteArray& line : lines) {
        const std::optional<LookupRow> row = NextRow(lookups, guard);
        QVERIFY2(row, "hang");
        QCOMPARE(row->line, line);
        QCOMPARE(row->hostName, ExpectedName(line));
        const bool address = line.startsWith("203.");
        QCOMPARE(row->outcome, address ? LookupOutcome::NameFound : LookupOutcome::NotAnAddress);
        QCOMPARE(row->askedAddress, address ? line : QByteArray());
    }
    QCOMPARE(lookups.pending(), std::size_t(0));
    // One query per distinct address (or an early copy), none for the other lines.
    for (const QByteArray& address : addresses) {
        QVERIFY(server.queryCount(address) >= 1);
        QVERIFY(server.queryCount(address) <= mostQueries);
    }
}

void TestBatchEngine::refusedLookupsAreReasked_data()
{
    QTest::addColumn<Resolver>("resolver");
    QTest::newRow("system") << Resolver::System;
    QTest::newRow("dns") << Resolver::Dns;
}

void TestBatchEngine::refusedLookupsAreReasked()
{
    QFETCH(Resolver, resolver);
    // The window starts above the server's cap, so our own load is refused at
    // first; every name is still found.
    TestDnsServer::Options capped;
    capped.delayMs = 20;
    capped.maxInFlight = 20;
    TestDnsServer server(capped);
    QVERIFY(server.isRunning());
    const QByteArrayList lines = BenchmarkLines(0, 3000);
    BatchLookup::Options options;
    options.resolver = resolver;
    BatchLookup lookups(options);

    for (const QByteArray& line : lines)
        lookups.submit(line);

    const QDeadlineTimer guard(Guard);
    for (const QByteArray& line : lines) {
        const std::optional<LookupRow> row = NextRow(lookups, guard);
        QVERIFY2(row, "hang");
        QCOMPARE(row->line, line);
        QCOMPARE(row->hostName, ExpectedName(line));
    }
    QVERIFY2(PtrQueries(server) > lines.size(), "no lookup was refused and reasked");
}

void TestBatchEngine::lateRefusalIsReasked()
{
    // A refusal is told from a timeout by coming before the resolver could
    // have timed out (the window's shortest timeout), however late a busy
    // machine hands it over: here after every other lookup has ended, alone
    // among answers. Its address is reasked. getnameinfo's rule, told by
    // timing; the DNS engine hears REFUSED as it is.
    const QByteArrayList lines = BenchmarkLines(0, 40);
    const qsizetype late =
        std::find_if(lines.begin() + 5, lines.end(),
                     [](const QByteArray& line) { return !ExpectedName(line).isEmpty(); }) -
        lines.begin();
    TestDnsServer server;
    QVERIFY(server.isRunning());
    server.hold(lines[late]);
    server.refuseNext(lines[late]);
    BatchLookup::Options options;
    options.resolver = Resolver::System;
    // Longer than the guard: no refusal here can come later than that.
    options.shortestTimeout = 10min;
    BatchLookup lookups(options);
    for (const QByteArray& line : lines)
        lookups.submit(line);

    const QDeadlineTimer guard(Guard);
    // The rows before the held one, while every line is asked.
    for (qsizetype i = 0; i < late; ++i) {
        const std::optional<LookupRow> row = NextRow(lookups, guard);
        QVERIFY2(row, "hang");
        QCOMPARE(row->line, lines[i]);
    }
    QVERIFY(QTest::qWaitFor([&] { return PtrQueries(server) >= lines.size(); }, 60'000));
    server.release(lines[late]);

    for (const QByteArray& line : lines.mid(late)) {
        const std::optional<LookupRow> row = NextRow(lookups, guard);
        QVERIFY2(row, "hang");
        QCOMPARE(row->line, line);
        QCOMPARE(row->hostName, ExpectedName(line));
    }
    QCOMPARE(server.queryCount(lines[late]), 2);
}

void TestBatchEngine::windowKeepsToItsCap()
{
    // The first lines are answered at once; then the server holds every answer,
    // and the test lets out the four oldest lookups' answers at a time once the
    // engine has the ones before: a server that answers four at a time however
    // many are asked. Every row still comes back in order, each address is asked
    // once, and the lookups waiting at the server never outnumber the window's
    // cap, however fast the machine. (How far the window grows below the cap
    // depends on the machine's speed: tst_lookupwindow checks its rules on a
    // clock of its own.)
    constexpr int Lines = 1500;
    constexpr int AnsweredAtOnce = 64;
    constexpr int AtATime = 4; // the smallest window, so that four are always in flight
    constexpr int Cap = 512;   // the window's own cap when none is set
    const QByteArrayList lines = BenchmarkLines(0, Lines);
    TestDnsServer server;
    QVERIFY(server.isRunning());
    for (const QByteArray& line : lines.mid(AnsweredAtOnce))
        server.hold(line);
    // getnameinfo's window; the DNS engine's has a table of its own (tst_dnswindow).
    BatchLookup::Options options;
    options.resolver = Resolver::System;
    options.maxInFlight = Cap;
    BatchLookup lookups(options);
    for (const QByteArray& line : lines)
        lookups.submit(line);

    int released = AnsweredAtOnce;
    int returned = 0;
    const QDeadlineTimer guard(10min);
    for (;;) {
        // The engine has the answers let out before the next ones go out.
        while (returned < released) {
            const std::optional<LookupRow> row = NextRow(lookups, guard);
            QVERIFY2(row, "hang");
            QCOMPARE(row->line, lines[returned]);
            QCOMPARE(row->hostName, ExpectedName(lines[returned]));
            ++returned;
        }
        if (released == Lines)
            break;
        const int batch = std::min(AtATime, Lines - released);
        QVERIFY(server.waitForQuery(lines[released + batch - 1]));
        const qsizetype waiting = PtrQueries(server) - released;
        QVERIFY2(waiting <= Cap, qPrintable(QString::number(waiting)));
        for (int i = 0; i < batch; ++i)
            server.release(lines[released++]);
    }
    QCOMPARE(PtrQueries(server), Lines);
}

QTEST_GUILESS_MAIN(TestBatchEngine)
#include "tst_batchengine.moc"
