// varnelo-test-dns-server through the system resolver (glibc): its address rules
// and the hostile cases' names (one table), its query log, the gate that holds
// answers and the cap on answers in flight.

#include "HostileCases.h"
#include "LookUpHostName.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QTest>
#include <QtEndian>
#include <future>

namespace {

// The first address of the benchmark range with the given answer.
QByteArray BenchmarkAddress(TestDns::BenchmarkReply wanted, std::uint32_t silentPerMille)
{
    for (std::uint32_t address = TestDns::BenchmarkFirst;; ++address)
        if (TestDns::BenchmarkAnswer(address, silentPerMille) == wanted)
            return AddressText(address);
}

} // namespace

class TestTestDnsServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lookUp_data();
    void lookUp();
    void benchmarkShares();
    void truncatedAnswerComesOverTcp();
    void gateHoldsUntilReleased();
    void capRefusesBeyondIt();
};

void TestTestDnsServer::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestTestDnsServer::lookUp_data()
{
    using TestDns::BenchmarkReply;
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("hostName");

    const QByteArray named = BenchmarkAddress(BenchmarkReply::Name, 0);
    QTest::newRow("benchmark, named")
        << named << "host-" + QByteArray(named).replace('.', '-') + ".bench.example";
    QTest::newRow("benchmark, NXDOMAIN")
        << BenchmarkAddress(BenchmarkReply::NxDomain, 0) << QByteArray();
    QTest::newRow("reverse order") << QByteArray("203.0.113.250") << QByteArray("r250.example");
    QTest::newRow("elsewhere") << QByteArray("10.1.2.3") << QByteArray();
    // The hostile cases: the name shown for each.
    for (const TestDns::HostileCase& hostile : TestDns::HostileCases())
        QTest::newRow(hostile.why.c_str()) << QByteArray::fromStdString(hostile.address)
                                           << QByteArray::fromStdString(hostile.shown);
}

void TestTestDnsServer::lookUp()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, hostName);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    QCOMPARE(LookUpHostName(address), hostName);
    // One query over UDP, logged as "qname qtype transport"; the last one logged
    // is for this address.
    QCOMPARE(server.queryCount(address, "udp"), 1);
    QVERIFY(server.queries().contains(ReverseName(address) + " PTR udp"));
    QVERIFY(server.queries().last().startsWith(ReverseName(address) + ' '));
}

void TestTestDnsServer::benchmarkShares()
{
    // Over a large sample the hash splits the range 70 / silent / rest.
    int named = 0, silent = 0;
    const int sample = 100'000;
    for (std::uint32_t i = 0; i < sample; ++i) {
        const auto reply = TestDns::BenchmarkAnswer(TestDns::BenchmarkFirst + i, 10);
        named += reply == TestDns::BenchmarkReply::Name;
        silent += reply == TestDns::BenchmarkReply::Silent;
    }
    QVERIFY2(qAbs(named - 70'000) < 1000, qPrintable(QString::number(named)));
    QVERIFY2(qAbs(silent - 1000) < 200, qPrintable(QString::number(silent)));

    // A silent address gets no answer: the resolver times out.
    TestDnsServer server({.delayMs = 0, .silentPerMille = 10, .maxInFlight = 0});
    QVERIFY(server.isRunning());
    const QByteArray address = BenchmarkAddress(TestDns::BenchmarkReply::Silent, 10);
    const auto result = LookUpAddress(*ParseInetAddress(address));
    QVERIFY(result.hostName.isEmpty());
    QVERIFY(result.temporaryFailure);
}

void TestTestDnsServer::truncatedAnswerComesOverTcp()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    QCOMPARE(LookUpHostName("192.0.2.9"), QByteArray("over-tcp.example"));
    QCOMPARE(server.queryCount("192.0.2.9", "udp"), 1);
    QCOMPARE(server.queryCount("192.0.2.9", "tcp"), 1);
}

void TestTestDnsServer::gateHoldsUntilReleased()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArray held = "203.0.113.250";
    server.hold(held);
    server.hold("203.0.113.251");
    auto first =
        std::async(std::launch::async, [&] { return LookUpAddress(*ParseInetAddress(held)); });
    QVERIFY(server.waitForQuery(held));
    // Other addresses are answered meanwhile; the held one is not, not even past
    // the namespace's usual resolver timeout (1 s), and it is asked only once.
    QCOMPARE(LookUpHostName("192.0.2.1"), QByteArray("ptr.example"));
    QCOMPARE(first.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
    QCOMPARE(server.queryCount(held), 1);

    server.release(held);
    const ReverseLookupResult answered = first.get();
    QCOMPARE(answered.hostName, QByteArray("r250.example"));
    QVERIFY(!answered.temporaryFailure);
    // Released, later queries are answered too; another gate stays closed until
    // all are released.
    QCOMPARE(LookUpHostName(held), QByteArray("r250.example"));
    auto second = std::async(std::launch::async, [&] { return LookUpHostName("203.0.113.251"); });
    QVERIFY(server.waitForQuery("203.0.113.251"));
    QCOMPARE(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    server.releaseAll();
    QCOMPARE(second.get(), QByteArray("r251.example"));
    QCOMPARE(server.queryCount(held), 2);
    QCOMPARE(server.queryCount("203.0.113.251"), 1);
}

void TestTestDnsServer::capRefusesBeyondIt()
{
    // One answer may wait; a second query meanwhile is refused at once.
    TestDnsServer server({.delayMs = 0, .silentPerMille = 0, .maxInFlight = 1});
    QVERIFY(server.isRunning());
    const QByteArray held = BenchmarkAddress(TestDns::BenchmarkReply::Name, 0);
    server.hold(held);
    auto first =
        std::async(std::launch::async, [&] { return LookUpAddress(*ParseInetAddress(held)); });
    QVERIFY(server.waitForQuery(held));
    const ReverseLookupResult refused = LookUpAddress(*ParseInetAddress("198.18.255.255"));
    QVERIFY(refused.hostName.isEmpty());
    QVERIFY(refused.temporaryFailure);
    server.release(held);
    const ReverseLookupResult answered = first.get();
    QVERIFY(!answered.hostName.isEmpty());
    QVERIFY(!answered.temporaryFailure);
}

QTEST_GUILESS_MAIN(TestTestDnsServer)
#include "tst_testdnsserver.moc"
