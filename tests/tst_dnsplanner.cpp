// The DNS engine's rules (DnsPlanner) against simulated resolvers, on a
// simulated clock, beside an ideal pool of 512 getnameinfo threads against the
// same resolver: the batch must end about when the pool does, lose no name
// that the pool finds, and ask little more than once an address. No threads, no
// server, no waiting.

#include "DnsPlanner.h"

#include <QTest>
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <set>

namespace {

using Clock = DnsPlanner::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// resolv.conf's `timeout:1 attempts:2`.
constexpr auto Timeout = seconds(1);
constexpr int Attempts = 2;
constexpr std::size_t PoolThreads = 512;
// 10,000 distinct addresses, 256 a /24. "Names" below count the firm answers
// (a name or NXDOMAIN alike).
constexpr std::size_t Addresses = 10000;

// How a resolver answers one query sent at `now`: when, and how; nothing for a
// query it never answers.
struct Answer
{
    Clock::time_point at;
    AskEnd end;
};

// A recursive resolver in front of name servers that answer after 20 ms,
// but for the dead /24s (every 20th: 5 %) whose servers never answer.
class Resolver
{
public:
    virtual ~Resolver() = default;
    // Queries come in time order, each with the next number from 0.
    virtual std::optional<Answer> ask(std::size_t address, Clock::time_point now) = 0;
    // Whether a query answered by ask() was dropped since, before its answer.
    virtual bool lost(std::uint64_t /*query*/) const { return false; }

    static bool Dead(std::size_t address) { return address / 256 % 20 == 7; }

protected:
    static constexpr auto Upstream = milliseconds(20);
};

// Answers all it is asked, dead zones never.
class Plain : public Resolver
{
public:
    std::optional<Answer> ask(std::size_t address, Clock::time_point now) override
    {
        if (Dead(address))
            return std::nullopt;
        return Answer{now + Upstream, AskEnd::Answer};
    }
};

// Holds at most `limit` replies waiting; a query past that is dropped
// (unbound's 1,000 waiting replies, a forwarder's 150 queries). With
// `discard`, a query waiting that long is dropped too (unbound's 1.9 s), and
// a dead zone is marked after its first discard: SERVFAIL at once from then
// on, each kept `failureCache` (unbound's 5 s).
class Limited : public Resolver
{
public:
    Limited(std::size_t limit, std::optional<Clock::duration> discard = {})
        : m_limit(limit), m_discard(discard)
    {}

    std::optional<Answer> ask(std::size_t address, Clock::time_point now) override
    {
        while (!m_waiting.empty() && *m_waiting.begin() <= now)
            m_waiting.erase(m_waiting.begin());
        if (Dead(address) && m_discard) {
            const std::size_t zone = address / 256;
            const auto marked = m_markedAt.find(zone);
            if (marked != m_markedAt.end() && marked->second <= now)
                return Answer{now, AskEnd::ServFail};
            m_markedAt.emplace(zone, now + *m_discard);
        }
        if (m_waiting.size() >= m_limit)
            return std::nullopt;
        if (Dead(address)) {
            // Waits until discarded, or until the forwarder gives up (10 s).
            m_waiting.insert(now + (m_discard ? *m_discard : Clock::duration(seconds(10))));
            return std::nullopt;
        }
        m_waiting.insert(now + Upstream);
        return Answer{now + Upstream, AskEnd::Answer};
    }

private:
    std::size_t m_limit;
    std::optional<Clock::duration> m_discard;
    std::multiset<Clock::time_point> m_waiting;
    std::map<std::size_t, Clock::time_point> m_markedAt;
};

// BIND's soft quota: past 900 clients waiting, the oldest query is dropped
// for the new one. Dead zones are held 10 s.
class OldestDropped : public Resolver
{
public:
    std::optional<Answer> ask(std::size_t address, Clock::time_point now) override
    {
        while (!m_waiting.empty() && m_waiting.front().first <= now)
            m_waiting.pop_front();
        if (m_waiting.size() >= 900) {
            m_dropped.insert(m_waiting.front().second);
            m_waiting.pop_front();
        }
        const auto at = now + (Dead(address) ? Clock::duration(seconds(10)) : Upstream);
        const std::uint64_t id = m_nextId++;
        // Kept in order of answer times: the oldest of equal sends first.
        m_waiting.insert(
            std::upper_bound(m_waiting.begin(), m_waiting.end(), std::make_pair(at, id)), {at, id});
        if (Dead(address))
            return std::nullopt;
        return Answer{at, AskEnd::Answer};
    }
    bool lost(std::uint64_t query) const override { return m_dropped.count(query) != 0; }

private:
    std::deque<std::pair<Clock::time_point, std::uint64_t>> m_waiting;
    std::set<std::uint64_t> m_dropped;
    std::uint64_t m_nextId = 0;
};

// An upstream marked dead after four timeouts: everything SERVFAIL at once
// for a second (Knot Resolver), then reasked.
class MarkedDead : public Resolver
{
public:
    std::optional<Answer> ask(std::size_t address, Clock::time_point now) override
    {
        while (!m_timeouts.empty() && m_timeouts.front() <= now - seconds(10))
            m_timeouts.pop_front();
        const auto timedOut =
            std::count_if(m_timeouts.begin(), m_timeouts.end(), [&](auto at) { return at <= now; });
        if (now < m_deadUntil)
            return Answer{now, AskEnd::ServFail};
        if (timedOut >= 4) {
            m_deadUntil = now + seconds(1);
            m_timeouts.clear();
            return Answer{now, AskEnd::ServFail};
        }
        if (Dead(address)) {
            // Knot's own upstream timeout; the client gets SERVFAIL then.
            m_timeouts.push_back(now + milliseconds(800));
            return Answer{now + milliseconds(800), AskEnd::ServFail};
        }
        return Answer{now + Upstream, AskEnd::Answer};
    }

private:
    std::deque<Clock::time_point> m_timeouts;
    Clock::time_point m_deadUntil{};
};

struct Result
{
    Clock::duration took{};
    std::size_t names = 0;
    std::size_t queries = 0;
};

const Clock::time_point Start = Clock::time_point{} + seconds(1000);

// Queries to a simulated resolver and their ends, in time order: an answer
// by the deadline, else a timeout at the deadline.
class Queries
{
public:
    explicit Queries(Resolver& resolver) : m_resolver(resolver) {}

    // Asks for `address` now; its end comes back as `tag` from nextEnd().
    void send(std::size_t address, std::uint64_t tag, Clock::time_point now)
    {
        const std::uint64_t query = m_sent++;
        const auto answer = m_resolver.ask(address, now);
        if (answer && answer->at < now + Timeout)
            m_ends.push({answer->at, query, tag, answer->end, now});
        else
            m_ends.push({now + Timeout, query, tag, AskEnd::Timeout, now});
    }
    Clock::time_point nextAt() const
    {
        return m_ends.empty() ? Clock::time_point::max() : m_ends.top().at;
    }
    struct End
    {
        Clock::time_point at;
        std::uint64_t query;
        std::uint64_t tag;
        AskEnd end;
        Clock::time_point sent;
        bool operator>(const End& other) const { return at > other.at; }
    };
    // The next end at or before `now`, if any.
    std::optional<End> nextEnd(Clock::time_point now)
    {
        while (!m_ends.empty() && m_ends.top().at <= now) {
            End end = m_ends.top();
            m_ends.pop();
            // Dropped after all: no answer, a timeout at its deadline.
            if (end.end != AskEnd::Timeout && m_resolver.lost(end.query)) {
                m_ends.push({end.sent + Timeout, end.query, end.tag, AskEnd::Timeout, end.sent});
                continue;
            }
            return end;
        }
        return std::nullopt;
    }
    std::uint64_t sent() const { return m_sent; }

private:
    Resolver& m_resolver;
    std::priority_queue<End, std::vector<End>, std::greater<>> m_ends;
    std::uint64_t m_sent = 0;
};

// The batch under the planner's rules: answers in, sends out, by simulated time.
Result RunPlanner(Resolver& resolver, bool thorough = false)
{
    DnsPlanner planner({0, thorough, Attempts, Timeout});
    Queries queries(resolver);
    Result result;
    std::size_t next = 0;
    std::size_t done = 0;
    Clock::time_point now = Start;
    for (;;) {
        planner.tick(now, next == Addresses);
        for (std::size_t room = planner.room(); room > 0 && next < Addresses; --room)
            planner.start(next++, false, now);
        for (const DnsPlanner::Send& send : std::exchange(planner.sends(), {}))
            queries.send(send.ticket, send.ask, now);
        done += std::exchange(planner.failures(), {}).size();
        if (done == Addresses)
            break;
        const auto then = std::min(queries.nextAt(), planner.nextTick());
        if (then == Clock::time_point::max())
            qFatal("the planner waits for nothing");
        now = std::max(now, then);
        while (const auto end = queries.nextEnd(now)) {
            if (!planner.ended(end->tag, end->end, now))
                continue;
            // A firm answer (a name or NXDOMAIN).
            ++done;
            ++result.names;
        }
    }
    result.took = now - Start;
    result.queries = queries.sent();
    return result;
}

// The ideal pool: 512 threads, each asking its next address as glibc does:
// `attempts` tries of `timeout` each, a SERVFAIL the end.
Result RunPool(Resolver& resolver)
{
    Queries queries(resolver);
    Result result;
    std::size_t next = 0;
    std::size_t done = 0;
    // Each thread's address and its tries so far, by thread.
    std::vector<std::pair<std::size_t, int>> threads(PoolThreads);
    Clock::time_point now = Start;
    for (std::uint64_t thread = 0; thread < PoolThreads && next < Addresses; ++thread) {
        threads[thread] = {next++, 1};
        queries.send(threads[thread].first, thread, now);
    }
    while (done < Addresses) {
        now = queries.nextAt();
        while (const auto end = queries.nextEnd(now)) {
            auto& [address, tries] = threads[end->tag];
            if (end->end == AskEnd::Timeout && tries < Attempts) {
                ++tries;
                queries.send(address, end->tag, now);
                continue;
            }
            ++done;
            result.names += end->end == AskEnd::Answer;
            if (next < Addresses) {
                threads[end->tag] = {next++, 1};
                queries.send(threads[end->tag].first, end->tag, now);
            }
        }
    }
    result.took = now - Start;
    result.queries = queries.sent();
    return result;
}

std::unique_ptr<Resolver> Make(const QString& model)
{
    if (model == QLatin1String("plain"))
        return std::make_unique<Plain>();
    if (model == QLatin1String("unbound"))
        return std::make_unique<Limited>(1000, milliseconds(1900));
    if (model == QLatin1String("forwarder150"))
        return std::make_unique<Limited>(150);
    if (model == QLatin1String("bind"))
        return std::make_unique<OldestDropped>();
    return std::make_unique<MarkedDead>();
}

} // namespace

class TestDnsPlanner : public QObject
{
    Q_OBJECT

private slots:
    void againstThePool_data();
    void againstThePool();
};

void TestDnsPlanner::againstThePool_data()
{
    QTest::addColumn<QString>("model");
    // Every name outside the dead zones, or (where the resolver loses some for
    // the pool too) at least the pool's.
    QTest::addColumn<bool>("everyLiveName");
    QTest::addColumn<double>("mostQueriesAnAddress");
    QTest::newRow("every query answered, dead zones silent")
        << QStringLiteral("plain") << true << 1.1;
    QTest::newRow("unbound: 1,000 waiting, 1.9 s discard, 5 s SERVFAIL cache")
        << QStringLiteral("unbound") << true << 1.1;
    QTest::newRow("BIND: a soft quota of 900, the oldest dropped")
        << QStringLiteral("bind") << false << 1.2;
    QTest::newRow("a forwarder of 150 queries") << QStringLiteral("forwarder150") << false << 1.6;
    // Marked dead again and again while dead zones time out: a few names
    // fail twice (the pool loses a third of them).
    QTest::newRow("an upstream marked dead for a second")
        << QStringLiteral("marked") << false << 1.6;
}

void TestDnsPlanner::againstThePool()
{
    QFETCH(QString, model);
    QFETCH(bool, everyLiveName);
    QFETCH(double, mostQueriesAnAddress);
    const Result pool = RunPool(*Make(model));
    const Result batch = RunPlanner(*Make(model));
    const QByteArray figures =
        QStringLiteral("batch %1 ms, %2 names, %3 queries; pool %4 ms, %5 names")
            .arg(std::chrono::duration_cast<milliseconds>(batch.took).count())
            .arg(batch.names)
            .arg(batch.queries)
            .arg(std::chrono::duration_cast<milliseconds>(pool.took).count())
            .arg(pool.names)
            .toLatin1();
    qInfo("%s", figures.constData());
    std::size_t live = 0;
    for (std::size_t address = 0; address < Addresses; ++address)
        live += !Resolver::Dead(address);
    QVERIFY2(batch.names >= pool.names, figures);
    if (everyLiveName)
        QVERIFY2(batch.names == live, figures);
    // No later than the pool where it finds the same; where the pool loses
    // names to the resolver, finding them takes longer.
    // (Two dead /24s in a row here: 512 addresses whose two rounds each wait
    // out the timeout, as the pool's do, at most 1.3 times its time.)
    if (batch.names == pool.names)
        QVERIFY2(batch.took <= pool.took * 13 / 10, figures);
    QVERIFY2(double(batch.queries) <= mostQueriesAnAddress * double(Addresses), figures);
}

QTEST_APPLESS_MAIN(TestDnsPlanner)
#include "tst_dnsplanner.moc"
