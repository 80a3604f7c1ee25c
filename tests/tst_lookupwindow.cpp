// The batch's congestion window on its own: a simulated resolver answers the
// lookups that the window lets out, on a simulated clock, and the table checks
// where the window goes. No threads, no server, no waiting.

#include "LookupWindow.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <queue>
#include <random>

namespace {

using Clock = LookupWindow::Clock;
// Addresses queued ahead of the lookups in flight, as the engine reads ahead.
constexpr std::size_t ReadAhead = 4096;
using std::chrono::microseconds;

enum class Resolver {
    // Each address its own answer time: most 1 ms, a few up to 800 ms (a
    // resolver's cache, near and far zones); as many at once as asked.
    SpreadTimes,
    // Every answer after 20 ms.
    Fixed20Ms,
    // One lookup at a time, 100 µs each: every lookup in flight beyond the first
    // only waits (our own CPU or worker queue).
    OwnQueue,
    // 20 ms answers, at most 100 waiting at once; above that REFUSED (or
    // SERVFAIL) at once: failures that rise with the window.
    Refusing100,
    // 20 ms answers; 1 address in 20 gets SERVFAIL at once, every time (a
    // recursive resolver's answer for a zone whose name servers are dead).
    DeadZones,
    // The same, with the dead addresses in one block of 300 in a row (a
    // block list sorted by address).
    DeadBlock,
    // 20 ms answers, at most 200 at once; queries beyond are dropped without
    // an answer (a full request list), and 1 address in 50 never answers.
    Dropping200,
    // 20 ms answers; 1 address in 50 never answers (a 1 s timeout).
    SomeSilent,
    // Nothing ever answers.
    Dead,
};

struct Run
{
    double firstWindow = 0;
    double largestWindow = 0;
    double lastWindow = 0;
    // The smallest window in the second half of the run.
    double smallestLate = 0;
    double largestLate = 0;
    int reasked = 0;
    int answered = 0;
    int silent = 0;
    int serverFailures = 0;
    // Addresses the resolver never answers, and the most asks of one address.
    int unanswerable = 0;
    int mostAsks = 0;
};

// Lets `lookups` distinct addresses out through the window to `resolver`.
Run Simulate(Resolver resolver, std::size_t cap, int lookups)
{
    struct Pending
    {
        Clock::time_point due;
        LookupWindow::Send send;
        int address;
        bool answered;
        // Held a place at the server until due.
        bool admitted;
        bool operator>(const Pending& other) const { return due > other.due; }
    };
    LookupWindow window(cap);
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
    std::mt19937 random(16);
    std::uniform_real_distribution<double> uniform(0, 1);
    Clock::time_point now{};
    Clock::time_point serverFree{};
    int serverWaiting = 0;
    // The addresses to ask, as the engine queues them: fresh ones read ahead
    // up to a bound, those reasked now at the front, later at the back.
    struct Queued
    {
        int address;
        std::optional<LookupWindow::Send> failed;
        bool reaskLater = false;
    };
    std::deque<Queued> queue;
    std::vector<int> asks(static_cast<std::size_t>(lookups));
    int fresh = 0;
    Run run;
    run.firstWindow = window.window();
    run.smallestLate = 1e9;

    const auto never = [&](int address) {
        switch (resolver) {
        case Resolver::SomeSilent:
        case Resolver::Dropping200:
            return address % 50 == 7;
        case Resolver::DeadZones:
            return address % 20 == 3;
        case Resolver::DeadBlock:
            return address >= lookups / 4 && address < lookups / 4 + 300;
        case Resolver::Dead:
            return true;
        default:
            return false;
        }
    };
    for (int address = 0; address < lookups; ++address)
        run.unanswerable += never(address);

    const auto send = [&](const LookupWindow::Send* failed, int address) {
        const LookupWindow::Send sent = failed ? window.reaskSent(now, *failed) : window.sent(now);
        run.mostAsks = std::max(run.mostAsks, ++asks[std::size_t(address)]);
        microseconds took{};
        bool answered = true;
        bool admitted = false;
        switch (resolver) {
        case Resolver::SpreadTimes: {
            const double u = uniform(random);
            // 70 % at 1 ms, the rest spread evenly in log time up to 800 ms.
            took =
                microseconds(u < 0.7 ? 1000 : std::lround(2000 * std::pow(400, (u - 0.7) / 0.3)));
            break;
        }
        case Resolver::Fixed20Ms:
            took = microseconds(20'000);
            break;
        case Resolver::OwnQueue:
            serverFree = std::max(serverFree, now) + microseconds(100);
            took = std::chrono::duration_cast<microseconds>(serverFree - now);
            break;
        case Resolver::Refusing100:
            answered = admitted = serverWaiting < 100;
            took = microseconds(answered ? 20'000 : 100);
            break;
        case Resolver::DeadZones:
        case Resolver::DeadBlock:
            answered = !never(address);
            took = microseconds(answered ? 20'000 : 500);
            break;
        case Resolver::Dropping200:
            admitted = serverWaiting < 200;
            answered = admitted && !never(address);
            took = microseconds(answered ? 20'000 : 1'000'000);
            break;
        case Resolver::SomeSilent:
            answered = !never(address);
            took = microseconds(answered ? 20'000 : 1'000'000);
            break;
        case Resolver::Dead:
            answered = false;
            took = microseconds(1'000'000);
            break;
        }
        serverWaiting += admitted;
        pending.push({now + took, sent, address, answered, admitted});
    };

    int done = 0;
    while (done < lookups) {
        while (fresh < lookups && queue.size() < ReadAhead)
            queue.push_back({fresh++, std::nullopt});
        while (window.hasRoom() && !queue.empty()) {
            const Queued next = queue.front();
            queue.pop_front();
            if (next.reaskLater && !window.worthReasking(*next.failed)) {
                ++run.silent;
                ++done;
                continue;
            }
            send(next.failed ? &*next.failed : nullptr, next.address);
            if (fresh < lookups)
                queue.push_back({fresh++, std::nullopt});
        }
        if (pending.empty())
            break;
        Pending next = pending.top();
        pending.pop();
        now = next.due;
        serverWaiting -= next.admitted;
        if (next.answered) {
            window.answered(next.send, now);
            ++run.answered;
            ++done;
        } else {
            switch (window.failed(next.send, now)) {
            case LookupWindow::Reask::Now:
                queue.push_front({next.address, next.send});
                ++run.reasked;
                break;
            case LookupWindow::Reask::Later:
                queue.push_back({next.address, next.send, true});
                ++run.reasked;
                break;
            case LookupWindow::Reask::No:
                ++run.silent;
                run.serverFailures += next.send.serverFailure();
                ++done;
                break;
            }
        }
        run.largestWindow = std::max(run.largestWindow, window.window());
        // While the batch runs: not its last asks again, when no more come.
        if (done >= lookups / 2 && fresh < lookups) {
            run.smallestLate = std::min(run.smallestLate, window.window());
            run.largestLate = std::max(run.largestLate, window.window());
        }
    }
    run.lastWindow = window.window();
    return run;
}

} // namespace

class TestLookupWindow : public QObject
{
    Q_OBJECT

private slots:
    void window_data();
    void window();
};

void TestLookupWindow::window_data()
{
    QTest::addColumn<Resolver>("resolver");
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("lookups");
    // Bounds on the window in the second half of the run, and ever.
    QTest::addColumn<double>("lateAtLeast");
    QTest::addColumn<double>("lateAtMost");
    QTest::addColumn<double>("neverAbove");
    QTest::addColumn<bool>("someReasked");
    // The most asks of one address, and the rows that end as server failures.
    QTest::addColumn<int>("mostAsks");
    QTest::addColumn<int>("serverFailures");
    // Names lost: a query dropped at each of its asks.
    QTest::addColumn<int>("lostAtMost");

    QTest::newRow("answer times spread by address do not shrink it")
        << Resolver::SpreadTimes << 0 << 40000 << 512.0 << 512.0 << 512.0 << false << 1 << 0 << 0;
    QTest::newRow("the same answer time, steadily")
        << Resolver::Fixed20Ms << 0 << 40000 << 512.0 << 512.0 << 512.0 << false << 1 << 0 << 0;
    QTest::newRow("a queue of our own brings it down")
        << Resolver::OwnQueue << 0 << 40000 << 4.0 << 64.0 << 160.0 << false << 1 << 0 << 0;
    QTest::newRow("failures that rise with it halve it, the refused are reasked")
        << Resolver::Refusing100 << 0 << 40000 << 16.0 << 200.0 << 200.0 << true << 6 << 0 << 0;
    QTest::newRow("SERVFAIL for dead zones among answers leaves it, asked twice")
        << Resolver::DeadZones << 0 << 40000 << 512.0 << 512.0 << 512.0 << true << 2 << 2000 << 0;
    QTest::newRow("a block of dead zones in a row dips it, no name lost")
        << Resolver::DeadBlock << 0 << 40000 << 4.0 << 512.0 << 512.0 << true << 6 << 300 << 0;
    QTest::newRow("drops at overflow are reasked, and it stays below them")
        << Resolver::Dropping200 << 0 << 40000 << 16.0 << 300.0 << 512.0 << true << 3 << 0 << 4;
    QTest::newRow("silence among answers leaves it")
        << Resolver::SomeSilent << 0 << 40000 << 512.0 << 512.0 << 512.0 << true << 2 << 0 << 0;
    QTest::newRow("nothing answered holds 32")
        << Resolver::Dead << 0 << 2000 << 32.0 << 32.0 << 32.0 << false << 1 << 0 << 0;
    QTest::newRow("a cap above the start")
        << Resolver::SpreadTimes << 100 << 20000 << 100.0 << 100.0 << 100.0 << false << 1 << 0 << 0;
    QTest::newRow("a cap below the start")
        << Resolver::Fixed20Ms << 8 << 2000 << 8.0 << 8.0 << 8.0 << false << 1 << 0 << 0;
    QTest::newRow("a cap above 512") << Resolver::Fixed20Ms << 1000 << 40000 << 1000.0 << 1000.0
                                     << 1000.0 << false << 1 << 0 << 0;
    QTest::newRow("a cap holds when nothing answers")
        << Resolver::Dead << 8 << 200 << 8.0 << 8.0 << 8.0 << false << 1 << 0 << 0;
}

void TestLookupWindow::window()
{
    QFETCH(Resolver, resolver);
    QFETCH(int, cap);
    QFETCH(int, lookups);
    QFETCH(double, lateAtLeast);
    QFETCH(double, lateAtMost);
    QFETCH(double, neverAbove);
    QFETCH(bool, someReasked);
    QFETCH(int, mostAsks);
    QFETCH(int, serverFailures);
    QFETCH(int, lostAtMost);

    const Run run = Simulate(resolver, std::size_t(cap), lookups);
    const QByteArray figures =
        "first " + QByteArray::number(run.firstWindow) + ", largest " +
        QByteArray::number(run.largestWindow) + ", smallest late " +
        QByteArray::number(run.smallestLate) + ", largest late " +
        QByteArray::number(run.largestLate) + ", last " + QByteArray::number(run.lastWindow) +
        ", reasked " + QByteArray::number(run.reasked) + ", most asks " +
        QByteArray::number(run.mostAsks) + ", server failures " +
        QByteArray::number(run.serverFailures) + ", answered " + QByteArray::number(run.answered) +
        " of " + QByteArray::number(lookups - run.unanswerable);
    QVERIFY2(run.smallestLate >= lateAtLeast, figures);
    QVERIFY2(run.largestLate <= lateAtMost, figures);
    QVERIFY2(run.largestWindow <= neverAbove, figures);
    QVERIFY2(run.firstWindow == std::min(32.0, double(cap ? cap : 32)), figures);
    QVERIFY2((run.reasked > 0) == someReasked, figures);
    QVERIFY2(run.mostAsks <= mostAsks, figures);
    QVERIFY2(run.serverFailures == serverFailures, figures);
    // No name lost to our own load: only what the resolver never answers.
    QVERIFY2(run.answered <= lookups - run.unanswerable, figures);
    QVERIFY2(run.answered >= lookups - run.unanswerable - lostAtMost, figures);
    QCOMPARE(run.answered + run.silent, lookups);
}

QTEST_APPLESS_MAIN(TestLookupWindow)
#include "tst_lookupwindow.moc"
