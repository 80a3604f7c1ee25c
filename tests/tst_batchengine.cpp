// The batch engine alone, without a window: a refusal handed over late is still
// asked again, and the lookup window keeps to what a server answers at a time.
// glibc against varnelo-test-dns-server, which holds chosen answers at a gate
// until the test releases them, so that lookups are in flight whatever the
// machine's speed.

#include "BatchLookup.h"
#include "BenchmarkLines.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>

class TestBatchEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lateRefusalIsAskedAgain();
    void windowKeepsToWhatTheServerAnswers();
};

void TestBatchEngine::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestBatchEngine::lateRefusalIsAskedAgain()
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
    // getnameinfo's rule, told by timing; the DNS engine hears REFUSED as it is.
    BatchLookup::Options options;
    options.resolver = Resolver::System;
    BatchLookup lookups(options);
    for (const QByteArray& line : lines)
        lookups.submit(line);
    // The first call hands the lines to the workers.
    std::optional<LookupRow> first = lookups.next(std::chrono::milliseconds(0));
    QVERIFY(server.waitForQuery(late));
    QTest::qSleep(1500); // longer than the shortest timeout that resolv.conf can set
    server.release(late);

    QElapsedTimer guard;
    guard.start();
    for (const QByteArray& line : lines) {
        std::optional<LookupRow> result = std::exchange(first, std::nullopt);
        while (!result && guard.elapsed() < 60'000)
            result = lookups.next(std::chrono::milliseconds(100));
        QVERIFY2(result, "hang");
        QCOMPARE(result->line, line);
        QCOMPARE(result->hostName, ExpectedName(line));
    }
    QCOMPARE(server.queryCount(late), 2);
}

void TestBatchEngine::windowKeepsToWhatTheServerAnswers()
{
    // The first lines are answered at once: the window learns what an answer
    // takes when nothing waits. Then the server holds every answer, and the test
    // lets out the four oldest lookups' answers at a time once the engine has the
    // ones before: a server that answers four at a time however many are asked.
    // More lookups in flight then only wait longer, so the window must not grow
    // towards its 512. A doubling is judged when its round ends, so the window
    // may reach two doublings of the 32 it starts with and a step of its slow
    // growth (129 was seen); on a loaded machine, where even the first answers
    // come late, a third doubling (241 was seen beside two busy loops). Reaching
    // 512 is a window running away.
    constexpr int Lines = 1500;
    constexpr int AnsweredAtOnce = 64;
    constexpr int AtATime = 4; // the smallest window, so that four are always in flight
    const QByteArrayList lines = BenchmarkLines(0, Lines);
    TestDnsServer server;
    QVERIFY(server.isRunning());
    for (const QByteArray& line : lines.mid(AnsweredAtOnce))
        server.hold(line);
    // getnameinfo's window; the DNS engine's has a table of its own (tst_dnswindow).
    BatchLookup::Options options;
    options.resolver = Resolver::System;
    BatchLookup lookups(options);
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
                QCOMPARE(result->line, lines[returned]);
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
    QVERIFY2(mostInFlight <= 384, qPrintable(QString::number(mostInFlight)));
}

QTEST_GUILESS_MAIN(TestBatchEngine)
#include "tst_batchengine.moc"
