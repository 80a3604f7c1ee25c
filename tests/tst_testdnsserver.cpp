// varnelo-test-dns-server through the system resolver (glibc): its address rules,
// its query log, the cap on answers in flight and the hostile cases' names.

#include "DnsServer.h"
#include "HostileCases.h"
#include "LookUpHostName.h"
#include "TestDnsServer.h"

#include <QTest>
#include <QtEndian>
#include <future>

namespace {

QByteArray Text(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The first address of the benchmark range with the given answer.
QByteArray BenchmarkAddress(TestDns::BenchmarkReply wanted, std::uint32_t silentPerMille)
{
    for (std::uint32_t address = TestDns::BenchmarkFirst;; ++address)
        if (TestDns::BenchmarkAnswer(address, silentPerMille) == wanted)
            return QByteArray::number(address >> 24) + '.' +
                   QByteArray::number(address >> 16 & 255) + '.' +
                   QByteArray::number(address >> 8 & 255) + '.' + QByteArray::number(address & 255);
}

} // namespace

class TestTestDnsServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rules_data();
    void rules();
    void benchmarkShares();
    void truncatedAnswerComesOverTcp();
    void capRefusesBeyondIt();
    void hostileCases_data();
    void hostileCases();
};

void TestTestDnsServer::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestTestDnsServer::rules_data()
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
}

void TestTestDnsServer::rules()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, hostName);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    QCOMPARE(LookUpHostName(address), hostName);
    QCOMPARE(server.queryCount(address, "udp"), 1);
    QCOMPARE(server.queries().last(), DnsServer::reverseName(address) + " PTR udp");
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

void TestTestDnsServer::capRefusesBeyondIt()
{
    // One answer may wait; a second query meanwhile is refused at once.
    TestDnsServer server({.delayMs = 500, .silentPerMille = 0, .maxInFlight = 1});
    QVERIFY(server.isRunning());
    const QByteArray slow = BenchmarkAddress(TestDns::BenchmarkReply::Name, 0);
    auto first =
        std::async(std::launch::async, [&] { return LookUpAddress(*ParseInetAddress(slow)); });
    QVERIFY(QTest::qWaitFor([&] { return server.queryCount(slow) == 1; }, 2000));
    const ReverseLookupResult refused = LookUpAddress(*ParseInetAddress("198.18.255.255"));
    QVERIFY(refused.hostName.isEmpty());
    QVERIFY(refused.temporaryFailure);
    const ReverseLookupResult answered = first.get();
    QVERIFY(!answered.hostName.isEmpty());
    QVERIFY(!answered.temporaryFailure);
}

void TestTestDnsServer::hostileCases_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("shown");
    for (const TestDns::HostileCase& hostile : TestDns::HostileCases())
        QTest::newRow(hostile.why.c_str()) << Text(hostile.address) << Text(hostile.shown);
}

void TestTestDnsServer::hostileCases()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, shown);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    QCOMPARE(LookUpHostName(address), shown);
    QCOMPARE(server.queryCount(address, "udp"), 1);
}

QTEST_GUILESS_MAIN(TestTestDnsServer)
#include "tst_testdnsserver.moc"
