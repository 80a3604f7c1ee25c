// The DNS engine beside getnameinfo: the same rows from both for the hosts
// file, IPv6, mapped and loopback addresses, silence and a refusal, and no
// forged reply taken by either, against our DNS server on 127.0.0.1; the
// servers and options of resolv.conf kept as glibc keeps them, and the hosts
// file's lines read as glibc reads them.

#include "BatchLookup.h"
#include "EtcFile.h"
#include "HostileCases.h"
#include "RowView.h"
#include "TestDnsServer.h"

#include <QTest>
#include <memory>
#include <vector>

namespace {

// Runs `lines` through one batch of `resolver` and gives their rows, in order.
QList<RowView> RunBatch(const QByteArrayList& lines, Resolver resolver, bool allNames)
{
    BatchLookup::Options options;
    options.resolver = resolver;
    options.allNames = allNames;
    return RunBatch(lines, options);
}

// Our servers of a row, from "ADDRESS[ MODE]" each (MODE: TestDnsServer's
// `every`); 127.0.0.1's first, as the start-up probe asks there.
std::vector<std::unique_ptr<TestDnsServer>> StartServers(const QByteArrayList& rows)
{
    std::vector<std::unique_ptr<TestDnsServer>> servers;
    for (const QByteArray& row : rows) {
        const QByteArrayList fields = row.split(' ');
        TestDnsServer::Options options;
        options.address = fields.first();
        options.every = fields.value(1);
        servers.push_back(std::make_unique<TestDnsServer>(options));
    }
    return servers;
}

// The queries a server has had over `transport`, but the start-up probe's.
int QueriesOver(const TestDnsServer& server, const QByteArray& transport)
{
    const QList<QByteArray> queries = server.queries();
    return int(std::count_if(queries.begin(), queries.end(), [&](const QByteArray& query) {
        return !query.startsWith(". ") && query.endsWith(' ' + transport);
    }));
}

QByteArray Text(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

class TestDnsEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameRowsOnBothEngines_data();
    void sameRowsOnBothEngines();
    void forgedAnswersAreIgnored_data();
    void forgedAnswersAreIgnored();
    void resolvConfOptionsKeptByBothEngines_data();
    void resolvConfOptionsKeptByBothEngines();
    void resolvConfReadAnewByEachBatch();
    void hostsLinesReadAsGlibcReadsThem_data();
    void hostsLinesReadAsGlibcReadsThem();
};

void TestDnsEngine::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestDnsEngine::sameRowsOnBothEngines_data()
{
    QTest::addColumn<QByteArray>("hosts");  // lines added to the hosts file
    QTest::addColumn<QByteArray>("refuse"); // an address refused once
    QTest::addColumn<bool>("allNames");
    QTest::addColumn<RowView>("row");

    const auto found = LookupOutcome::NameFound;
    const auto add = [](const char* name, bool allNames, const QByteArray& hosts = {},
                        const QByteArray& refuse = {}) -> QTestData& {
        return QTest::addRow("%s%s", name, allNames ? ", every name" : "")
               << hosts << refuse << allNames;
    };
    // The hosts file answers before DNS; every name adds the PTR records.
    const QByteArray hosts = "192.0.2.1 hosts-entry.example alias.example\n";
    add("hosts entry", false, hosts) << RowView{"192.0.2.1", "hosts-entry.example", found, {}};
    add("hosts entry", true, hosts)
        << RowView{"192.0.2.1",
                   "hosts-entry.example",
                   found,
                   {"hosts-entry.example", "alias.example", "ptr.example"}};
    add("hosts entry, NXDOMAIN in DNS", true, "192.0.2.201 only-hosts.example\n")
        << RowView{"192.0.2.201", "only-hosts.example", found, {"only-hosts.example"}};
    const TestDns::HostsFileCase& control = TestDns::HostsFileCases().front();
    const QByteArray controlHosts = Text(control.address) + ' ' + Text(control.name) + '\n';
    for (const bool allNames : {false, true})
        add("hosts entry with a control character", allNames, controlHosts)
            << RowView{Text(control.address), Text(control.shown), found,
                       allNames ? QByteArrayList{Text(control.shown)} : QByteArrayList{}};
    for (const bool allNames : {false, true}) {
        const QByteArray six = Text(TestDns::Ipv6PtrName);
        add("IPv6 with a PTR record", allNames)
            << RowView{Text(TestDns::Ipv6PtrAddress), six, found,
                       allNames ? QByteArrayList{six} : QByteArrayList{}};
    }
    // Our server refuses every other ip6.arpa name.
    add("IPv6 refused", false) << RowView{"2001:db8:6::2", {}, LookupOutcome::ServerFailure, {}};
    add("IPv4-mapped, asked as IPv4", false)
        << RowView{"::ffff:192.0.2.1", "ptr.example", found, {}};
    for (const bool allNames : {false, true}) {
        add("silent", allNames) << RowView{"192.0.2.8", {}, LookupOutcome::NotAnswered, {}};
        add("refused once, then answered", allNames, {}, "192.0.2.1")
            << RowView{"192.0.2.1", "ptr.example", found,
                       allNames ? QByteArrayList{"ptr.example"} : QByteArrayList{}};
        // The DNS engine leaves loopback to getnameinfo; the PTR is NXDOMAIN.
        add("loopback from the hosts file", allNames)
            << RowView{"127.0.0.1", "localhost", found,
                       allNames ? QByteArrayList{"localhost"} : QByteArrayList{}};
    }
}

// Each row through the DNS engine and through getnameinfo, with resolv.conf's
// timeout:1 attempts:1, so silence ends after a second.
void TestDnsEngine::sameRowsOnBothEngines()
{
    QFETCH(QByteArray, hosts);
    QFETCH(QByteArray, refuse);
    QFETCH(bool, allNames);
    QFETCH(RowView, row);

    const EtcFile hostsLines("hosts", hosts, EtcFile::Mode::Append);
    QVERIFY(hostsLines.written());
    TestDnsServer server;
    QVERIFY(server.isRunning());
    QList<RowView> rows[2];
    const Resolver resolvers[2] = {Resolver::Dns, Resolver::System};
    for (int i = 0; i < 2; ++i) {
        const int asked = server.queryCount(refuse);
        if (!refuse.isEmpty())
            server.refuseNext(refuse);
        rows[i] = RunBatch({row.line}, resolvers[i], allNames);
        // Refused, then reasked.
        if (!refuse.isEmpty())
            QCOMPARE(server.queryCount(refuse) - asked, 2);
    }
    // The engines agree, and on the row expected.
    QCOMPARE(rows[0], rows[1]);
    QCOMPARE(rows[0], QList<RowView>{row});
}

void TestDnsEngine::forgedAnswersAreIgnored_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("allNames");

    QTest::newRow("another query ID") << QByteArray("id") << false;
    QTest::newRow("another question") << QByteArray("question") << false;
    QTest::newRow("another source port") << QByteArray("port") << false;
    QTest::newRow("another source address") << QByteArray("source") << false;
    QTest::newRow("a query never sent") << QByteArray("unasked") << false;
    QTest::newRow("every kind, every name") << QByteArray("all") << true;
}

// Our server sends forged replies naming "forged.example" before each real
// answer: neither engine takes one, and the real answer wins.
void TestDnsEngine::forgedAnswersAreIgnored()
{
    QFETCH(QByteArray, kind);
    QFETCH(bool, allNames);

    const QByteArray address = "192.0.2.3";
    const QByteArrayList names = {"official.example", "alias.example"};
    const QList<RowView> expected = {
        {address, names.first(), LookupOutcome::NameFound, allNames ? names : QByteArrayList{}}};
    for (const Resolver resolver : {Resolver::Dns, Resolver::System}) {
        TestDnsServer server;
        QVERIFY(server.isRunning());
        server.forge(kind, address);
        QCOMPARE(RunBatch({address}, resolver, allNames), expected);
        // The forgeries went out before the answer that the row has.
        const QList<QByteArray> queries = server.queries();
        for (const QByteArray forged : {"id", "question", "port", "source", "unasked"})
            if (kind == "all" || kind == forged)
                QVERIFY2(queries.contains("forged " + forged + ' ' + address),
                         ResolverName(resolver).data());
    }
}

void TestDnsEngine::resolvConfOptionsKeptByBothEngines_data()
{
    QTest::addColumn<QByteArray>("resolvConf");
    QTest::addColumn<QByteArrayList>("servers"); // ours, "ADDRESS[ MODE]"
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QList<RowView>>("rows"); // getnameinfo's
    // The queries each server has as glibc sends them (-1: some), over `transport`.
    QTest::addColumn<QList<int>>("queries");
    QTest::addColumn<QByteArray>("transport");
    // Where the DNS engine gives other rows, or has other queries sent, and how.
    QTest::addColumn<QByteArray>("rowsDiffer");
    QTest::addColumn<QByteArray>("queriesDiffer");

    const auto add = [](const char* name, const QByteArray& conf, const QByteArrayList& servers,
                        const QList<RowView>& rows, const QList<int>& queries,
                        const QByteArray& transport = "udp") -> QTestData& {
        QByteArrayList lines;
        for (const RowView& row : rows)
            lines.push_back(row.line);
        return QTest::newRow(name) << conf << servers << lines << rows << queries << transport;
    };
    const auto found = [](const QByteArray& line, const QByteArray& name) {
        return RowView{line, name, LookupOutcome::NameFound, {}};
    };
    const QList<RowView> three = {found("192.0.2.1", "ptr.example"),
                                  found("192.0.2.3", "official.example"),
                                  {"192.0.2.4", {}, LookupOutcome::NoName, {}}};
    const QList<RowView> one = {found("192.0.2.1", "ptr.example")};
    const QList<RowView> failure = {{"192.0.2.1", {}, LookupOutcome::ServerFailure, {}}};
    const QByteArray options = "options timeout:1 attempts:1\n";
    const QByteArray secondFirst = "nameserver 127.0.0.2\nnameserver 127.0.0.1\n" + options;
    const QByteArray none;

    // Each try asks the first server, then the second.
    add("first server silent", secondFirst, {"127.0.0.1", "127.0.0.2 silent"}, three, {3, 3})
        << none << none;
    add("rotate",
        "nameserver 127.0.0.1\nnameserver 127.0.0.2\noptions timeout:1 attempts:1 rotate\n",
        {"127.0.0.1", "127.0.0.2"}, three, {-1, -1})
        << none << none;
    add("attempts:2, silent", "nameserver 127.0.0.1\noptions timeout:1 attempts:2\n", {"127.0.0.1"},
        {{"192.0.2.8", {}, LookupOutcome::NotAnswered, {}}}, {2})
        << none << none;
    // glibc makes no try at all, fails at once, and again when reasked.
    add("attempts:0", "nameserver 127.0.0.1\noptions timeout:1 attempts:0\n", {"127.0.0.1"},
        failure, {0})
        << QByteArray("attempts:0: the DNS engine makes one try and finds the name")
        << QByteArray("attempts:0: the DNS engine asks once");
    // glibc takes REFUSED and SERVFAIL as this server's failure and asks the next.
    add("first server refuses", secondFirst, {"127.0.0.1", "127.0.0.2 refused"}, one, {1, 1})
        << none << none;
    add("first server SERVFAIL", secondFirst, {"127.0.0.1", "127.0.0.2 servfail"}, one, {1, 1})
        << none << none;
    // glibc keeps three servers; nothing listens on the first three (port unreachable).
    add("a fourth nameserver",
        "nameserver 127.0.0.2\nnameserver 127.0.0.3\nnameserver 127.0.0.4\nnameserver "
        "127.0.0.1\n" +
            options,
        {"127.0.0.1"}, failure, {0})
        << none << none;
    // glibc reads a server's address by the numbers-and-dots rules.
    add("nameserver 127.2", "nameserver 127.2\n" + options, {"127.0.0.1 refused", "127.0.0.2"}, one,
        {0, 1})
        << none << none;
    // Reverse names are asked as they are.
    add("search and domain",
        "domain example\nsearch example.org example.net\nnameserver 127.0.0.1\n"
        "options timeout:1 attempts:1 ndots:30\n",
        {"127.0.0.1"}, three, {3})
        << none << none;
    add("use-vc", "nameserver 127.0.0.1\noptions timeout:1 attempts:1 use-vc\n", {"127.0.0.1"},
        three, {3}, "tcp")
        << none << none;
}

// Each row's resolv.conf for a small batch on each engine, with fresh servers:
// the rows and the queries each server had, as glibc gives them.
void TestDnsEngine::resolvConfOptionsKeptByBothEngines()
{
    QFETCH(QByteArray, resolvConf);
    QFETCH(QByteArrayList, servers);
    QFETCH(QByteArrayList, lines);
    QFETCH(QList<RowView>, rows);
    QFETCH(QList<int>, queries);
    QFETCH(QByteArray, transport);
    QFETCH(QByteArray, rowsDiffer);
    QFETCH(QByteArray, queriesDiffer);

    const EtcFile conf("resolv.conf", resolvConf);
    QVERIFY(conf.written());
    for (const Resolver resolver : {Resolver::System, Resolver::Dns}) {
        const auto running = StartServers(servers);
        for (const auto& server : running)
            QVERIFY(server->isRunning());
        const QList<RowView> got = RunBatch(lines, resolver, false);
        QList<int> asked;
        for (std::size_t i = 0; i < running.size(); ++i) {
            const int count = QueriesOver(*running[i], transport);
            // "Some" where glibc spreads them.
            asked.push_back(queries.value(qsizetype(i)) < 0 && count > 0 ? -1 : count);
        }
        // What each engine gave, for the log: rows, and queries (UDP/TCP) per server.
        QByteArray seen;
        for (const RowView& row : got) {
            const std::unique_ptr<char[]> text(QTest::toString(row));
            seen += text.get() + QByteArray("; ");
        }
        for (const auto& server : running)
            seen += QByteArray::number(QueriesOver(*server, "udp")) + '/' +
                    QByteArray::number(QueriesOver(*server, "tcp")) + ' ';
        qInfo("%s: %s", ResolverName(resolver).data(), seen.constData());
        const bool dns = resolver == Resolver::Dns;
        if (dns && !rowsDiffer.isEmpty())
            QEXPECT_FAIL("", rowsDiffer.constData(), Continue);
        QCOMPARE(got, rows);
        if (dns && !queriesDiffer.isEmpty())
            QEXPECT_FAIL("", queriesDiffer.constData(), Continue);
        QCOMPARE(asked, queries);
    }
}

// Each batch reads resolv.conf as it is when the batch starts.
void TestDnsEngine::resolvConfReadAnewByEachBatch()
{
    EtcFile conf("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    QVERIFY(conf.written());
    for (const Resolver resolver : {Resolver::System, Resolver::Dns}) {
        const auto running = StartServers({"127.0.0.1", "127.0.0.2"});
        for (const auto& server : running)
            QVERIFY(server->isRunning());
        QVERIFY(conf.rewrite("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"));
        QCOMPARE(RunBatch({"192.0.2.1"}, resolver, false).value(0).hostName, "ptr.example");
        QVERIFY(conf.rewrite("nameserver 127.0.0.2\noptions timeout:1 attempts:1\n"));
        QCOMPARE(RunBatch({"192.0.2.3"}, resolver, false).value(0).hostName, "official.example");
        const char* name = ResolverName(resolver).data();
        QVERIFY2(running[0]->queryCount("192.0.2.1") == 1 &&
                     running[0]->queryCount("192.0.2.3") == 0,
                 name);
        QVERIFY2(running[1]->queryCount("192.0.2.1") == 0 &&
                     running[1]->queryCount("192.0.2.3") == 1,
                 name);
    }
}

void TestDnsEngine::hostsLinesReadAsGlibcReadsThem_data()
{
    QTest::addColumn<QByteArray>("hosts"); // lines added to the hosts file
    QTest::addColumn<RowView>("row");      // getnameinfo's

    const auto found = [](const QByteArray& line, const QByteArray& name) {
        return RowView{line, name, LookupOutcome::NameFound, {}};
    };
    // 192.0.2.40 to .43 are NXDOMAIN in DNS; glibc reads a line's IPv4 address
    // by inet_pton's rules (four decimal parts, no leading zero), an IPv4-mapped
    // IPv6 one as its IPv4 address too.
    QTest::newRow("two lines for one address")
        << QByteArray("192.0.2.40 first.example\n192.0.2.40 second.example\n")
        << found("192.0.2.40", "first.example");
    QTest::newRow("an octal part")
        << QByteArray("192.0.2.011 octal.example\n") << found("192.0.2.9", "over-tcp.example");
    QTest::newRow("a short form") << QByteArray("192.0.513 short.example\n")
                                  << found("192.0.2.1", "ptr.example");
    QTest::newRow("IPv4-mapped line") << QByteArray("::ffff:192.0.2.41 mapped.example\n")
                                      << found("192.0.2.41", "mapped.example");
    // An IPv4 line names no IPv6 address: DNS answers its IPv4-mapped form.
    QTest::newRow("IPv4 line, asked as IPv4-mapped")
        << QByteArray("192.0.2.1 four.example\n") << found("::ffff:192.0.2.1", "ptr.example");
    QTest::newRow("IPv6 in upper case")
        << QByteArray("2001:DB8:6::A upper.example\n") << found("2001:db8:6::a", "upper.example");
    // Our server refuses the ip6.arpa name; neither takes the line.
    QTest::newRow("IPv6 with a zone index")
        << QByteArray("2001:db8:6::b%lo zone.example\n")
        << RowView{"2001:db8:6::b", {}, LookupOutcome::ServerFailure, {}};
    QTest::newRow("a trailing comment") << QByteArray("192.0.2.42 commented.example# a comment\n")
                                        << found("192.0.2.42", "commented.example");
    QTest::newRow("CRLF") << QByteArray("192.0.2.43 crlf.example\r\n")
                          << found("192.0.2.43", "crlf.example");
}

// Each row's hosts lines through getnameinfo and the DNS engine.
void TestDnsEngine::hostsLinesReadAsGlibcReadsThem()
{
    QFETCH(QByteArray, hosts);
    QFETCH(RowView, row);

    const EtcFile hostsLines("hosts", hosts, EtcFile::Mode::Append);
    QVERIFY(hostsLines.written());
    TestDnsServer server;
    QVERIFY(server.isRunning());
    QCOMPARE(RunBatch({row.line}, Resolver::System, false), QList<RowView>{row});
    QCOMPARE(RunBatch({row.line}, Resolver::Dns, false), QList<RowView>{row});
}

QTEST_GUILESS_MAIN(TestDnsEngine)
#include "tst_dnsengine.moc"
