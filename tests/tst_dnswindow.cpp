// The DNS engine's rules on their own: how an ended ask is judged, and where
// the window goes for a run of judgements. No threads, no server, no clock.

#include "DnsJudge.h"
#include "DnsWindow.h"

#include <QTest>
#include <vector>

namespace {

using std::chrono::milliseconds;

// One ended ask: its judgement, and its send's place among the asks so far
// (0: the last one sent, 1: the one before ...).
struct Event
{
    Judgement judgement;
    int sentBefore = 0;
    int tookMs = 20;
};

// Sends `inFlight` asks, then plays the events against them, sending one new
// ask for each that ends, as the engine keeps the window full.
double Play(const std::vector<Event>& events, std::size_t cap = 0, int inFlight = 64)
{
    DnsWindow window(cap);
    std::vector<std::uint64_t> serials;
    for (int i = 0; i < inFlight; ++i)
        serials.push_back(window.sent());
    for (const Event& event : events) {
        const auto serial = serials[serials.size() - 1 - std::size_t(event.sentBefore)];
        window.ended(serial, event.judgement, milliseconds(event.tookMs));
        serials.push_back(window.sent());
    }
    return window.window();
}

std::vector<Event> Times(int count, Event event)
{
    return std::vector<Event>(std::size_t(count), event);
}

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

class TestDnsWindow : public QObject
{
    Q_OBJECT

private slots:
    void judging_data();
    void judging();
    void mostSilent();
    void window_data();
    void window();
    void staleAsks();
};

void TestDnsWindow::judging_data()
{
    QTest::addColumn<AskEnd>("end");
    QTest::addColumn<bool>("copyWhileFirstWaits");
    QTest::addColumn<Judgement>("judgement");
    QTest::newRow("an answer") << AskEnd::Answer << false << Judgement::Answered;
    QTest::newRow("a copy answered first: the first was dropped")
        << AskEnd::Answer << true << Judgement::Dropped;
    QTest::newRow("SERVFAIL") << AskEnd::ServFail << false << Judgement::ServerFailure;
    QTest::newRow("SERVFAIL of a copy") << AskEnd::ServFail << true << Judgement::ServerFailure;
    QTest::newRow("REFUSED") << AskEnd::Refused << false << Judgement::Refused;
    QTest::newRow("silence among answers") << AskEnd::Timeout << false << Judgement::Silent;
}

void TestDnsWindow::judging()
{
    QFETCH(AskEnd, end);
    QFETCH(bool, copyWhileFirstWaits);
    QFETCH(Judgement, judgement);
    DnsJudge judge;
    for (int i = 0; i < 40; ++i)
        judge.judge(AskEnd::Answer, false);
    QCOMPARE(judge.judge(end, copyWhileFirstWaits), judgement);
}

void TestDnsWindow::mostSilent()
{
    DnsJudge judge;
    for (int i = 0; i < 20; ++i)
        QCOMPARE(judge.judge(AskEnd::Timeout, false), Judgement::SilentOfMost);
    // Answers again: silence is the address's own once they are most.
    for (int i = 0; i < 64; ++i)
        judge.judge(AskEnd::Answer, false);
    QVERIFY(!judge.mostSilent());
    QCOMPARE(judge.judge(AskEnd::Timeout, false), Judgement::Silent);
}

void TestDnsWindow::window_data()
{
    QTest::addColumn<std::vector<Event>>("events");
    QTest::addColumn<int>("cap");
    QTest::addColumn<double>("least");
    QTest::addColumn<double>("most");
    const Event answer{Judgement::Answered};
    constexpr double Start = DnsWindow::Start;
    constexpr int Round = int(Start);
    QTest::newRow("answers double it each answer time")
        << Times(Round, answer) << 0 << 2 * Start << 2 * Start;
    QTest::newRow("up to the ceiling") << Times(5000, answer) << 0 << 800.0 << 800.0;
    QTest::newRow("the user's cap holds") << Times(500, answer) << 100 << 100.0 << 100.0;
    QTest::newRow("NXDOMAIN, SERVFAIL and silence never move it")
        << Times(200, {Judgement::ServerFailure}) + Times(200, {Judgement::Silent}) +
               Times(200, {Judgement::SilentOfMost})
        << 0 << Start << Start;
    QTest::newRow("a refusal halves it")
        << Times(Round, answer) + Times(1, {Judgement::Refused}) << 0 << Start << Start;
    QTest::newRow("a burst of refusals halves it once")
        << Times(Round, answer) + Times(20, {Judgement::Refused, 20}) << 0 << Start << Start;
    QTest::newRow("refusals of later sends halve it again")
        << Times(Round, answer) + Times(1, {Judgement::Refused}) + Times(1, {Judgement::Refused})
        << 0 << Start / 2 << Start / 2;
    QTest::newRow("after a cut it grows by one a round")
        << Times(Round, answer) + Times(1, {Judgement::Refused}) + Times(Round, answer) << 0
        << Start + 0.9 << Start + 2;
    QTest::newRow("a dropped query halves it")
        << Times(200, answer) + Times(1, {Judgement::Dropped}) << 0 << (Start + 200) / 2
        << (Start + 200) / 2;
    QTest::newRow("never below the floor") << [] {
        std::vector<Event> events;
        for (int i = 0; i < 20; ++i)
            events.push_back({Judgement::Refused});
        return events;
    }() << 0 << DnsWindow::Floor << DnsWindow::Floor;
    QTest::newRow("dead lookups among 5 % dead zones hold nothing back") << [] {
        std::vector<Event> events;
        for (int i = 0; i < 2000; ++i)
            events.push_back(i % 20 == 0 ? Event{Judgement::Silent, 0, 2000} : Event{});
        return events;
    }() << 0 << 800.0 << 800.0;
    QTest::newRow("a resolver cached SERVFAIL for a dead zone")
        << Times(100, answer) + Times(300, {Judgement::ServerFailure, 0, 0}) << 0 << Start + 100
        << Start + 100;
    QTest::newRow("our own queue: the quickest answers slow for two rounds")
        << Times(128, {Judgement::Answered, 0, 1}) + Times(128, {Judgement::Answered, 0, 30}) << 0
        << 0.75 * (Start + 256) - 1 << 0.75 * (Start + 256);
    QTest::newRow("slow answers in one round only are no queue")
        << Times(128, {Judgement::Answered, 0, 1}) + Times(64, {Judgement::Answered, 0, 30}) +
               Times(64, {Judgement::Answered, 0, 1})
        << 0 << Start + 256 << Start + 256;
}

void TestDnsWindow::window()
{
    QFETCH(std::vector<Event>, events);
    QFETCH(int, cap);
    QFETCH(double, least);
    QFETCH(double, most);
    const double window = Play(events, std::size_t(cap));
    QVERIFY2(window >= least && window <= most, qPrintable(QString::number(window)));
}

void TestDnsWindow::staleAsks()
{
    DnsWindow window;
    // Nothing is stale before answers have shown how quick they are.
    QVERIFY(!window.stale(std::chrono::seconds(10)));
    for (int i = 0; i < 64; ++i)
        window.ended(window.sent(), Judgement::Answered, milliseconds(20));
    QVERIFY(!window.stale(milliseconds(60)));
    QVERIFY(window.stale(milliseconds(100)));
}

QTEST_APPLESS_MAIN(TestDnsWindow)
#include "tst_dnswindow.moc"
