// Names that a batch can trust and every name of an address: forward
// confirmation and every PTR name, through the engine, the real resolver
// (glibc), dnsmasq or our DNS server, and the private namespace's hosts file.

#include "BatchLookup.h"
#include "DnsServer.h"
#include "EtcFile.h"
#include "NameServer.h"
#include "RowView.h"
#include "TestDnsServer.h"

#include <QTest>

namespace {

using Records = std::vector<std::pair<QByteArray, QByteArray>>;

// Waits until dnsmasq has logged a forward query for `name`, then gives the
// count: it writes its log after answering.
int ForwardQueries(const DnsServer& server, const QByteArray& name)
{
    if (!QTest::qWaitFor([&] { return server.addressQueryCount(name) > 0; }, 10'000))
        return 0;
    return server.addressQueryCount(name);
}

} // namespace

Q_DECLARE_METATYPE(LookupOutcome)
Q_DECLARE_METATYPE(Records)

class TestNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void confirm_data();
    void confirm();
    void unansweredForwardLookup_data();
    void unansweredForwardLookup();
    void everyName_data();
    void everyName();
    void everyNameThroughAnotherServer_data();
    void everyNameThroughAnotherServer();
};

void TestNames::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestNames::confirm_data()
{
    QTest::addColumn<Records>("ptrRecords");
    QTest::addColumn<Records>("addressRecords");
    QTest::addColumn<QList<RowView>>("rows");
    // Each looked up forward once.
    QTest::addColumn<QByteArrayList>("forwardNames");

    const auto found = LookupOutcome::NameFound;
    const auto unconfirmed = LookupOutcome::NameUnconfirmed;
    QTest::newRow("the name comes back to the address")
        << Records{{"192.0.2.1", "back.example.net"}} << Records{{"back.example.net", "192.0.2.1"}}
        << QList<RowView>{{"192.0.2.1", "back.example.net", found, {}}}
        << QByteArrayList{"back.example.net"};
    QTest::newRow("the name gives another address")
        << Records{{"192.0.2.2", "elsewhere.example.net"}}
        << Records{{"elsewhere.example.net", "198.51.100.9"}}
        << QList<RowView>{{"192.0.2.2", "elsewhere.example.net", unconfirmed, {}}}
        << QByteArrayList{"elsewhere.example.net"};
    QTest::newRow("the name has no address")
        << Records{{"192.0.2.3", "gone.example.net"}} << Records{{"other.example.net", "192.0.2.3"}}
        << QList<RowView>{{"192.0.2.3", "gone.example.net", unconfirmed, {}}}
        << QByteArrayList{"gone.example.net"};
    // Both addresses are in the answer, so one of them is not its first.
    QTest::newRow("one name with two addresses for both")
        << Records{{"192.0.2.4", "shared.example.net"}, {"192.0.2.5", "shared.example.net"}}
        << Records{{"shared.example.net", "192.0.2.4"}, {"shared.example.net", "192.0.2.5"}}
        << QList<RowView>{{"192.0.2.4", "shared.example.net", found, {}},
                          {"192.0.2.5", "shared.example.net", found, {}},
                          {"192.0.2.4", "shared.example.net", found, {}}}
        << QByteArrayList{"shared.example.net"};
    // getaddrinfo() takes such a name as the address itself, asking nobody.
    QTest::newRow("the name is an address")
        << Records{{"192.0.2.7", "192.0.2.7"}} << Records{}
        << QList<RowView>{{"192.0.2.7", "192.0.2.7", unconfirmed, {}}} << QByteArrayList{};
    // Only AAAA is asked: the A record does not count.
    QTest::newRow("IPv6") << Records{{"2001:db8::1", "six.example.net"},
                                     {"2001:db8::2", "four.example.net"}}
                          << Records{{"six.example.net", "2001:db8::1"},
                                     {"four.example.net", "192.0.2.6"}}
                          << QList<RowView>{{"2001:db8::1", "six.example.net", found, {}},
                                            {"2001:db8::2", "four.example.net", unconfirmed, {}}}
                          << QByteArrayList{"six.example.net", "four.example.net"};
}

void TestNames::confirm()
{
    QFETCH(Records, ptrRecords);
    QFETCH(Records, addressRecords);
    QFETCH(QList<RowView>, rows);
    QFETCH(QByteArrayList, forwardNames);

    DnsServer server({ptrRecords, addressRecords, 0});
    QVERIFY(server.isRunning());
    QByteArrayList lines;
    for (const RowView& row : rows)
        lines << row.line;
    BatchLookup::Options options;
    options.confirmNames = true;
    QCOMPARE(RunBatch(lines, options), rows);
    for (const QByteArray& name : forwardNames)
        QCOMPARE(ForwardQueries(server, name), 1);
}

void TestNames::unansweredForwardLookup_data()
{
    QTest::addColumn<Resolver>("resolver");
    QTest::addColumn<int>("queries");
    // getnameinfo's workers take a refusal among answers for the name's own;
    // the DNS engine hears REFUSED as load and asks on, up to six times.
    QTest::newRow("system") << Resolver::System << 2;
    QTest::newRow("dns") << Resolver::Dns << 6;
}

// Our server refuses every forward name outside its benchmark range: the name
// is reasked, as a reverse lookup's would be, and then stays unconfirmed.
void TestNames::unansweredForwardLookup()
{
    QFETCH(Resolver, resolver);
    QFETCH(int, queries);
    TestDnsServer server;
    QVERIFY(server.isRunning());
    // A hold makes the resolver wait 30 s for an answer, so that a refusal is
    // told from a timeout however loaded the machine.
    server.hold("192.0.2.250");
    BatchLookup::Options options;
    options.confirmNames = true;
    options.resolver = resolver;
    const QList<RowView> expected = {
        {"192.0.2.1", "ptr.example", LookupOutcome::NameUnconfirmed, {}}};
    QCOMPARE(RunBatch({"192.0.2.1"}, options), expected);
    QCOMPARE(server.queries().count("ptr.example A udp"), queries);
}

void TestNames::everyName_data()
{
    QTest::addColumn<bool>("confirmNames");
    QTest::addColumn<QByteArrayList>("names");

    // The hosts file's names in file order (a repeat in another letter case
    // dropped, a control character shown as \DDD), then the PTR names in the
    // answer's order, without the one that the hosts file gave and the one that
    // glibc rejects.
    const QByteArrayList hostsNames = {"host.example.net", "alias", "second-line.example.net",
                                       "esc\\027name"};
    QTest::newRow("every name") << false
                                << hostsNames + QByteArrayList{"one.example.net", "two.example.net",
                                                               "three.example.net"};
    // The hosts file's names come back through the hosts file; of the PTR names,
    // the one without an address is dropped.
    QTest::newRow("every confirmed name")
        << true << hostsNames + QByteArrayList{"one.example.net", "three.example.net"};
}

void TestNames::everyName()
{
    QFETCH(bool, confirmNames);
    QFETCH(QByteArrayList, names);

    const EtcFile hosts("hosts", "192.0.2.7 host.example.net alias # comment\n"
                                 "192.0.2.8 other.example.net\n"
                                 "192.0.2.7\tsecond-line.example.net ALIAS esc\x1bname\n");
    QVERIFY(hosts.written());
    DnsServer server({{{"192.0.2.7", "one.example.net"},
                       {"192.0.2.7", "-rejected.example.net"},
                       {"192.0.2.7", "Host.Example.Net"},
                       {"192.0.2.7", "two.example.net"},
                       {"192.0.2.7", "three.example.net"}},
                      {{"one.example.net", "192.0.2.7"}, {"three.example.net", "192.0.2.7"}},
                      0});
    QVERIFY(server.isRunning());
    BatchLookup::Options options;
    options.allNames = true;
    options.confirmNames = confirmNames;
    const QList<RowView> expected = {{"192.0.2.7", names.first(), LookupOutcome::NameFound, names}};
    QCOMPARE(RunBatch({"192.0.2.7"}, options), expected);
    QCOMPARE(server.queryCount("192.0.2.7"), 1);
}

void TestNames::everyNameThroughAnotherServer_data()
{
    QTest::addColumn<Resolver>("resolver");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<LookupOutcome>("outcome");
    QTest::addColumn<QByteArrayList>("names");

    const auto found = LookupOutcome::NameFound;
    for (const Resolver resolver : {Resolver::Dns, Resolver::System}) {
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", ResolverName(resolver).data(), name) << resolver;
        };
        row("two PTR records") << QByteArray("192.0.2.3") << found
                               << QByteArrayList{"official.example", "alias.example"};
        row("IPv4-mapped, asked as IPv4") << QByteArray("::ffff:192.0.2.3") << found
                                          << QByteArrayList{"official.example", "alias.example"};
        row("through a CNAME") << QByteArray("192.0.2.2") << found
                               << QByteArrayList{"via-cname.example"};
        row("truncated over UDP") << QByteArray("192.0.2.9") << found
                                  << QByteArrayList{"over-tcp.example"};
        row("counts beyond the message: the record it holds")
            << QByteArray("192.0.2.10") << found << QByteArrayList{"short.example"};
        row("a control character: rejected")
            << QByteArray("198.51.100.3") << LookupOutcome::NoName << QByteArrayList{};
        row("NXDOMAIN") << QByteArray("192.0.2.4") << LookupOutcome::NoName << QByteArrayList{};
        row("no record") << QByteArray("192.0.2.5") << LookupOutcome::NoName << QByteArrayList{};
        row("SERVFAIL twice") << QByteArray("192.0.2.6") << LookupOutcome::ServerFailure
                              << QByteArrayList{};
    }
}

// Our server on another port than resolv.conf's, where nothing answers: only
// the batch's own server, as varnelo-cli -s sets it, reaches it. Both engines
// give the same rows.
void TestNames::everyNameThroughAnotherServer()
{
    QFETCH(Resolver, resolver);
    QFETCH(QByteArray, line);
    QFETCH(LookupOutcome, outcome);
    QFETCH(QByteArrayList, names);

    TestDnsServer::Options serverOptions;
    serverOptions.port = 5300;
    TestDnsServer server(serverOptions);
    QVERIFY(server.isRunning());
    // SERVFAIL is told from a timeout however loaded the machine (see above).
    server.hold("192.0.2.250");
    BatchLookup::Options options;
    options.allNames = true;
    options.resolver = resolver;
    options.nameServer = ParseNameServer("127.0.0.1#5300");
    QVERIFY(options.nameServer);
    const QList<RowView> expected = {{line, names.value(0), outcome, names}};
    QCOMPARE(RunBatch({line}, options), expected);
}

QTEST_GUILESS_MAIN(TestNames)
#include "tst_names.moc"
