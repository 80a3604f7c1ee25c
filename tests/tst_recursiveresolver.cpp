// The batch engine behind a real recursive resolver with its defaults in front of
// varnelo-test-dns-server: unbound, BIND, Knot Resolver or PowerDNS Recursor, asked by
// either engine (the DNS engine, getnameinfo) with timeout:1 attempts:1 (timeout:3
// where every live name must come back, so that a resolver slowed by a loaded
// machine still answers within the timeout). Behind each
// of them, on both engines, the batch finds every name there is. unbound never
// answers for a zone whose servers are silent (it drops the client's query after a
// while, and answers SERVFAIL at once only once it has given the servers up),
// answers SERVFAIL for a zone whose servers fail, and drops queries when its request
// list is full. The batch asks an address whose zone fails at most twice, and asks a
// dropped query again.

#include "BatchLookup.h"
#include "EtcFile.h"
#include "HostileCases.h"
#include "LookUpHostName.h"
#include "RecursiveResolver.h"
#include "TestLines.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <optional>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(LookupOutcome)
Q_DECLARE_METATYPE(RecursiveResolver::Kind)
Q_DECLARE_METATYPE(RecursiveResolver::Mode)
Q_DECLARE_METATYPE(Resolver)

namespace {

constexpr std::uint32_t SilentPerMille = 50;
constexpr std::uint32_t DeadZonesPerMille = 50; // every 20th /24 of the benchmark range

std::uint32_t AddressValue(const QByteArray& address)
{
    const QList<QByteArray> parts = address.split('.');
    return TestDns::Address(parts[0].toUInt(), parts[1].toUInt(), parts[2].toUInt(),
                            parts[3].toUInt());
}

// `count` addresses of the benchmark range from `first` on that have a name and
// lie in no dead zone.
QByteArrayList NamedAddresses(std::uint32_t first, int count)
{
    QByteArrayList addresses;
    for (std::uint32_t address = first; addresses.size() < count; ++address)
        if (TestDns::BenchmarkAnswer(address, SilentPerMille) == TestDns::BenchmarkReply::Name &&
            !TestDns::BenchmarkDeadZone(address, DeadZonesPerMille))
            addresses << AddressText(address);
    return addresses;
}

// The next `count` results of a batch, in order; fewer only if the batch hangs.
QList<LookupRow> Results(BatchLookup& lookups, qsizetype count)
{
    QList<LookupRow> results;
    QElapsedTimer guard;
    guard.start();
    while (results.size() < count && guard.elapsed() < 600'000)
        if (std::optional<LookupRow> result = lookups.next(100ms))
            results << std::move(*result);
    return results;
}

// Submits `addresses` and returns the batch's results.
QList<LookupRow> RunBatch(BatchLookup& lookups, const QByteArrayList& addresses)
{
    for (const QByteArray& address : addresses)
        lookups.submit(address);
    return Results(lookups, addresses.size());
}

// "198.18.0.5 -> \"\", outcome 2", for a failure's message.
QByteArray Describe(const LookupRow& result)
{
    return result.line + " -> \"" + result.hostName + "\", outcome " +
           QByteArray::number(int(result.outcome));
}

} // namespace

class TestRecursiveResolver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyNameBesideDeadZones_data();
    void everyNameBesideDeadZones();
    void droppedQueryIsReasked();
    void failingZoneIsAskedAtMostTwice_data();
    void failingZoneIsAskedAtMostTwice();
};

void TestRecursiveResolver::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestRecursiveResolver::everyNameBesideDeadZones_data()
{
    using Kind = RecursiveResolver::Kind;
    using Mode = RecursiveResolver::Mode;
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<Resolver>("engine");
    // What a dead zone's row ends as behind this resolver, on either engine.
    QTest::addColumn<QList<LookupOutcome>>("deadOutcomes");
    const QList<LookupOutcome> either = {LookupOutcome::NotAnswered, LookupOutcome::ServerFailure};
    const QList<LookupOutcome> notAnswered = {LookupOutcome::NotAnswered};
    struct Front
    {
        const char* name;
        Kind kind;
        Mode mode;
        QList<LookupOutcome> dead;
    };
    // Forwarding, the dead zones are silent at the forwarder's server; recursing,
    // they are delegated to a name server of their own that never answers. unbound
    // and Knot Resolver answer SERVFAIL at once for a zone once they have given it
    // up, PowerDNS Recursor after 1.5 s (its network-timeout); BIND only after
    // 10 s (resolver-query-timeout), long after both asks of a row have timed out.
    const Front fronts[] = {
        {"unbound forwarding", Kind::Unbound, Mode::Forward, either},
        {"unbound recursing", Kind::Unbound, Mode::Recurse, either},
        {"BIND forwarding", Kind::Bind, Mode::Forward, notAnswered},
        {"Knot Resolver forwarding", Kind::Knot, Mode::Forward, either},
        {"PowerDNS Recursor forwarding", Kind::PowerDns, Mode::Forward, either},
    };
    for (const Front& front : fronts)
        for (const Resolver engine : {Resolver::Dns, Resolver::System})
            QTest::addRow("%s, %s", front.name, ResolverName(engine).data())
                << front.kind << front.mode << engine << front.dead;
}

void TestRecursiveResolver::everyNameBesideDeadZones()
{
    // Four addresses from each of 100 /24s: 70 % named, 5 % silent, the rest
    // NXDOMAIN, and five whole /24s dead.
    QFETCH(RecursiveResolver::Kind, kind);
    QFETCH(RecursiveResolver::Mode, mode);
    QFETCH(Resolver, engine);
    QFETCH(QList<LookupOutcome>, deadOutcomes);
    QByteArrayList addresses;
    RecursiveResolver::Options options;
    options.kind = kind;
    options.mode = mode;
    options.upstream.silentPerMille = SilentPerMille;
    options.upstream.deadZonesPerMille = DeadZonesPerMille;
    for (std::uint32_t zone = 0; zone < 100; ++zone) {
        const std::uint32_t first = TestDns::BenchmarkFirst + zone * 256;
        for (std::uint32_t host = 1; host < 256; host += 61)
            addresses << AddressText(first + host);
        if (TestDns::BenchmarkDeadZone(first, DeadZonesPerMille) &&
            mode == RecursiveResolver::Mode::Recurse)
            options.deadZones << QByteArray::fromStdString(TestDns::BenchmarkZoneName(first));
    }
    RecursiveResolver resolver(options);
    QVERIFY(resolver.isRunning());
    const EtcFile generous("resolv.conf", "nameserver 127.0.0.1\noptions timeout:3 attempts:1\n");
    QVERIFY(generous.written());

    BatchLookup::Options lookupOptions;
    lookupOptions.resolver = engine;
    // A resolver that marks its upstream dead (Knot Resolver, after timeouts
    // of the dead zones) answers SERVFAIL for live names too: the DNS engine
    // finds them with the ask after the failure cache, which the batch waits
    // for only when thorough.
    lookupOptions.thorough = true;
    BatchLookup lookups(lookupOptions);
    // getnameinfo hears a SERVFAIL as any failure and has no thorough ask, so
    // behind Knot Resolver a live name asked while its upstream is marked dead
    // (for as long as the machine's load stretches the dead zones' timeouts)
    // may end a server failure on that engine.
    const bool liveMayFail = kind == RecursiveResolver::Kind::Knot && engine == Resolver::System;
    const QList<LookupRow> results = RunBatch(lookups, addresses);
    QCOMPARE(results.size(), addresses.size());
    int named = 0;
    for (const LookupRow& result : results) {
        const std::uint32_t address = AddressValue(result.line);
        const QByteArray described = Describe(result);
        const TestDns::BenchmarkReply reply = TestDns::BenchmarkAnswer(address, SilentPerMille);
        if (TestDns::BenchmarkDeadZone(address, DeadZonesPerMille)) {
            QVERIFY2(result.hostName.isEmpty() && deadOutcomes.contains(result.outcome),
                     described.constData());
        } else if (reply == TestDns::BenchmarkReply::Silent) {
            QVERIFY2(result.hostName.isEmpty() && (result.outcome == LookupOutcome::NotAnswered ||
                                                   result.outcome == LookupOutcome::ServerFailure),
                     described.constData());
        } else if (reply == TestDns::BenchmarkReply::Name && liveMayFail &&
                   result.outcome == LookupOutcome::ServerFailure) {
            QVERIFY2(result.hostName.isEmpty(), described.constData());
        } else if (reply == TestDns::BenchmarkReply::Name) {
            QVERIFY2(result.outcome == LookupOutcome::NameFound, described.constData());
            QCOMPARE(result.hostName, QByteArray::fromStdString(TestDns::BenchmarkName(address)));
            ++named;
        } else {
            QVERIFY2(result.hostName.isEmpty() && result.outcome == LookupOutcome::NoName,
                     described.constData());
        }
        // A silent address is asked a second time at most (where the resolver
        // logs its clients' queries).
        const int asked = resolver.queryCount(result.line);
        QVERIFY2(asked <= 2,
                 (result.line + " asked " + QByteArray::number(asked) + " times").constData());
    }
    // Most live names all the same.
    QVERIFY2(named > (liveMayFail ? 150 : 250), QByteArray::number(named).constData());
}

void TestRecursiveResolver::droppedQueryIsReasked()
{
    // unbound's request list holds four queries here, none pushed out by a newer
    // one and none given up while it waits. With four answers held at our server
    // the list is full, and a fifth query is dropped: no answer at all, as an
    // overloaded resolver does. Held, the lookups wait up to 30 s (hold()), so the
    // dropped one times out once the others are answered, and is reasked.
    constexpr int ListSize = 4;
    RecursiveResolver::Options options;
    options.extra = {"num-queries-per-thread: 4", "jostle-timeout: 600000", "discard-timeout: 0"};
    RecursiveResolver resolver(options);
    QVERIFY(resolver.isRunning());
    TestDnsServer& upstream = resolver.upstream();
    const QByteArrayList addresses = NamedAddresses(TestDns::BenchmarkFirst + 256, ListSize + 1);
    for (const QByteArray& address : addresses)
        upstream.hold(address);

    BatchLookup lookups;
    for (const QByteArray& address : addresses)
        lookups.submit(address);
    // The first call hands the addresses to the workers; nothing is answered yet.
    QVERIFY(!lookups.next(0ms));
    const auto askedUpstream = [&] {
        return int(
            std::count_if(addresses.begin(), addresses.end(), [&](const QByteArray& address) {
                return upstream.queryCount(address) > 0;
            }));
    };
    QVERIFY(QTest::qWaitFor([&] { return askedUpstream() == ListSize; }, 60'000));
    QVERIFY(resolver.waitForCounters(
        [](const RecursiveResolver::Counters& counters) { return counters.dropped >= 1; }));
    QCOMPARE(askedUpstream(), ListSize);
    const QByteArray dropped =
        *std::find_if(addresses.begin(), addresses.end(),
                      [&](const QByteArray& address) { return upstream.queryCount(address) == 0; });
    QCOMPARE(resolver.queryCount(dropped), 1);
    upstream.releaseAll();

    const QList<LookupRow> results = Results(lookups, addresses.size());
    QCOMPARE(results.size(), addresses.size());
    for (const LookupRow& result : results) {
        QVERIFY2(result.outcome == LookupOutcome::NameFound, Describe(result).constData());
        QCOMPARE(result.hostName,
                 QByteArray::fromStdString(TestDns::BenchmarkName(AddressValue(result.line))));
        QCOMPARE(resolver.queryCount(result.line), result.line == dropped ? 2 : 1);
    }
}

void TestRecursiveResolver::failingZoneIsAskedAtMostTwice_data()
{
    QTest::addColumn<RecursiveResolver::Mode>("mode");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("deadZone");
    // Asks the dead zone until unbound gives its server up, before the batch.
    QTest::addColumn<bool>("givenUp");
    QTest::addColumn<QList<LookupOutcome>>("outcomes");
    const QList<LookupOutcome> serverFailure = {LookupOutcome::ServerFailure};
    QTest::newRow("server answers SERVFAIL")
        << RecursiveResolver::Mode::Forward << QByteArray("192.0.2.6") << QByteArray() << false
        << serverFailure;
    QTest::newRow("lame delegation: the server refuses")
        << RecursiveResolver::Mode::Recurse << QByteArray("192.0.2.7") << QByteArray() << false
        << serverFailure;
    QTest::newRow("dead zone given up")
        << RecursiveResolver::Mode::Recurse << QByteArray("198.19.0.251")
        << QByteArray("0.19.198.in-addr.arpa") << true << serverFailure;
    // Still trying, unbound gives no answer at all: the lookup times out.
    QTest::newRow("dead zone still tried")
        << RecursiveResolver::Mode::Recurse << QByteArray("198.19.0.251")
        << QByteArray("0.19.198.in-addr.arpa") << false
        << QList<LookupOutcome>{LookupOutcome::NotAnswered, LookupOutcome::ServerFailure};
}

void TestRecursiveResolver::failingZoneIsAskedAtMostTwice()
{
    // One address whose zone fails among 40 that are answered: its failure is its
    // own, so it is asked a second time at most, and the others are not held up.
    QFETCH(RecursiveResolver::Mode, mode);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, deadZone);
    QFETCH(bool, givenUp);
    QFETCH(QList<LookupOutcome>, outcomes);
    RecursiveResolver::Options options;
    options.mode = mode;
    if (!deadZone.isEmpty())
        options.deadZones << deadZone;
    RecursiveResolver resolver(options);
    QVERIFY(resolver.isRunning());
    if (givenUp) {
        // Each lookup of other addresses of the dead zone times out until unbound
        // has given its server up and answers SERVFAIL at once.
        const QByteArray zone = address.left(address.lastIndexOf('.') + 1);
        QElapsedTimer guard;
        guard.start();
        for (int host = 1; resolver.counters().servfail < 1 && guard.elapsed() < 600'000; ++host)
            LookUpHostName(zone + QByteArray::number(host % 250));
        QCOMPARE_GE(resolver.counters().servfail, 1);
        QCOMPARE(resolver.queryCount(address), 0);
    }

    QByteArrayList addresses = NamedAddresses(TestDns::BenchmarkFirst + 512, 40);
    addresses.insert(20, address);
    BatchLookup lookups;
    const QList<LookupRow> results = RunBatch(lookups, addresses);
    QCOMPARE(results.size(), addresses.size());
    for (const LookupRow& result : results) {
        if (result.line == address) {
            QVERIFY2(result.hostName.isEmpty() && outcomes.contains(result.outcome),
                     Describe(result).constData());
        } else {
            QVERIFY2(result.outcome == LookupOutcome::NameFound, Describe(result).constData());
            QCOMPARE(result.hostName,
                     QByteArray::fromStdString(TestDns::BenchmarkName(AddressValue(result.line))));
        }
    }
    const int asked = resolver.queryCount(address);
    QVERIFY2(asked >= 1 && asked <= 2, QByteArray::number(asked).constData());
}

QTEST_MAIN(TestRecursiveResolver)
#include "tst_recursiveresolver.moc"
