// The batch's congestion window on its own: a simulated resolver answers the
// lookups that the window lets out, on a simulated clock, and the table checks
// where the window goes. No threads, no server, no waiting.

#include "LookupWindow.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <queue>
#include <random>

namespace {

using Clock = LookupWindow::Clock;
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
    // 20 ms answers, at most 100 waiting at once; above that REFUSED at once.
    Refusing100,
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
    int askedAgain = 0;
    int answered = 0;
    int silent = 0;
};

// Lets `lookups` distinct addresses out through the window to `resolver`.
Run Simulate(Resolver resolver, std::size_t cap, int lookups)
{
    struct Pending
    {
        Clock::time_point due;
        LookupWindow::Send send;
        bool answered;
        bool operator>(const Pending& other) const { return due > other.due; }
    };
    LookupWindow window(cap);
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
    std::mt19937 random(16);
    std::uniform_real_distribution<double> uniform(0, 1);
    Clock::time_point now{};
    Clock::time_point serverFree{};
    int serverWaiting = 0;
    std::vector<int> retries; // attempts of addresses to ask again
    int fresh = lookups;
    Run run;
    run.firstWindow = window.window();
    run.smallestLate = 1e9;

    const auto send = [&](int attempt) {
        const LookupWindow::Send sent = window.sent(now, attempt);
        microseconds took{};
        bool answered = true;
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
            answered = serverWaiting < 100;
            serverWaiting += answered;
            took = microseconds(answered ? 20'000 : 100);
            break;
        case Resolver::SomeSilent:
            answered = uniform(random) >= 0.02;
            took = microseconds(answered ? 20'000 : 1'000'000);
            break;
        case Resolver::Dead:
            answered = false;
            took = microseconds(1'000'000);
            break;
        }
        pending.push({now + took, sent, answered});
    };

    int done = 0;
    while (done < lookups) {
        while (window.hasRoom() && (fresh > 0 || !retries.empty())) {
            if (!retries.empty()) {
                send(retries.back() + 1);
                retries.pop_back();
            } else {
                --fresh;
                send(1);
            }
        }
        if (pending.empty())
            break;
        const Pending next = pending.top();
        pending.pop();
        now = next.due;
        if (next.answered) {
            window.answered(next.send, now);
            serverWaiting -= resolver == Resolver::Refusing100;
            ++run.answered;
            ++done;
        } else if (window.failed(next.send, now)) {
            retries.push_back(next.send.attempt);
            ++run.askedAgain;
        } else {
            ++run.silent;
            ++done;
        }
        run.largestWindow = std::max(run.largestWindow, window.window());
        if (done >= lookups / 2) {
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
    // Lookups that end unanswered: with no name lost to our own load, only the
    // silent ones.
    QTest::addColumn<bool>("someAskedAgain");
    QTest::addColumn<bool>("allAnswered");

    QTest::newRow("answer times spread by address do not shrink it")
        << Resolver::SpreadTimes << 0 << 40000 << 512.0 << 512.0 << 512.0 << false << true;
    QTest::newRow("the same answer time, steadily")
        << Resolver::Fixed20Ms << 0 << 40000 << 512.0 << 512.0 << 512.0 << false << true;
    QTest::newRow("a queue of our own brings it down")
        << Resolver::OwnQueue << 0 << 40000 << 4.0 << 64.0 << 160.0 << false << true;
    QTest::newRow("refusals halve it, the refused are asked again")
        << Resolver::Refusing100 << 0 << 40000 << 16.0 << 200.0 << 200.0 << true << true;
    QTest::newRow("silence among answers leaves it")
        << Resolver::SomeSilent << 0 << 40000 << 512.0 << 512.0 << 512.0 << false << false;
    QTest::newRow("nothing answered holds 32")
        << Resolver::Dead << 0 << 2000 << 32.0 << 32.0 << 32.0 << false << false;
    QTest::newRow("a cap above the start")
        << Resolver::SpreadTimes << 100 << 20000 << 100.0 << 100.0 << 100.0 << false << true;
    QTest::newRow("a cap below the start")
        << Resolver::Fixed20Ms << 8 << 2000 << 8.0 << 8.0 << 8.0 << false << true;
    QTest::newRow("a cap above 512")
        << Resolver::Fixed20Ms << 1000 << 40000 << 1000.0 << 1000.0 << 1000.0 << false << true;
    QTest::newRow("a cap holds when nothing answers")
        << Resolver::Dead << 8 << 200 << 8.0 << 8.0 << 8.0 << false << false;
}

void TestLookupWindow::window()
{
    QFETCH(Resolver, resolver);
    QFETCH(int, cap);
    QFETCH(int, lookups);
    QFETCH(double, lateAtLeast);
    QFETCH(double, lateAtMost);
    QFETCH(double, neverAbove);
    QFETCH(bool, someAskedAgain);
    QFETCH(bool, allAnswered);

    const Run run = Simulate(resolver, std::size_t(cap), lookups);
    const QByteArray figures = "first " + QByteArray::number(run.firstWindow) + ", largest " +
                               QByteArray::number(run.largestWindow) + ", smallest late " +
                               QByteArray::number(run.smallestLate) + ", largest late " +
                               QByteArray::number(run.largestLate) + ", last " +
                               QByteArray::number(run.lastWindow) + ", asked again " +
                               QByteArray::number(run.askedAgain);
    QVERIFY2(run.smallestLate >= lateAtLeast, figures);
    QVERIFY2(run.largestLate <= lateAtMost, figures);
    QVERIFY2(run.largestWindow <= neverAbove, figures);
    QVERIFY2(run.firstWindow == std::min(32.0, double(cap ? cap : 32)), figures);
    QCOMPARE(run.askedAgain > 0, someAskedAgain);
    QCOMPARE(run.answered == lookups, allAnswered);
    QCOMPARE(run.answered + run.silent, lookups);
}

QTEST_APPLESS_MAIN(TestLookupWindow)
#include "tst_lookupwindow.moc"
