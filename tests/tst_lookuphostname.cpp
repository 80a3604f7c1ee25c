// LookUpHostName through the system resolver (glibc) against a real dnsmasq on
// 127.0.0.1, inside the private namespace of support/run-isolated.sh. There
// /etc/hosts names only 127.0.0.1 ("localhost").

#include "DnsServer.h"
#include "LookUpHostName.h"

#include <QTest>
#include <QtEndian>
#include <future>
#include <thread>

namespace {

const DnsServer::Options Records{{
    {"192.0.2.1", "host.example"},
    {"192.0.2.2", "first.example"},
    {"192.0.2.2", "second.example"},
    {"198.51.100.7", "sentinel.example"},
    // Garbage text must never be looked up as the all-ones address.
    {"255.255.255.255", "broadcast.example"},
}};

// Waits until the server has logged `count` queries for `address`; dnsmasq
// writes its log after answering.
bool WaitForQueries(const DnsServer& server, const QByteArray& address, int count)
{
    // Waiting for "at least" ends the wait at once when there are too many queries; the equality
    // check then fails the test. Too few queries fail after 60 seconds.
    return QTest::qWaitFor([&] { return server.queryCount(address) >= count; }, 60'000) &&
           server.queryCount(address) == count;
}

} // namespace

// The tests check both the name returned and the queries the server logged, so a right answer
// obtained with extra queries, or with none, still fails. Tests that count on a server build it
// locally, which ties its lifetime to one row and leaves none for serverDown().
class TestLookUpHostName : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lookUp_data();
    void lookUp();
    void serverDown();
    void numbersAndDots_data();
    void numbersAndDots();
    void rejectedTextAsksNothing_data();
    void rejectedTextAsksNothing();
    void everyLookupAsksAgain();
};

// When initTestCase() fails, Qt Test runs none of the other test functions.
void TestLookUpHostName::initTestCase()
{
    const QString problem = IsolationProblem();
    // Outside the namespace a lookup could reach a real name server.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestLookUpHostName::lookUp_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("hostName");

    QTest::newRow("named") << QByteArray("192.0.2.1") << QByteArray("host.example");
    QTest::newRow("two names: the official one only")
        << QByteArray("192.0.2.2") << QByteArray("first.example");
    QTest::newRow("no record") << QByteArray("198.51.100.99") << QByteArray();
    // These four bytes are also the value inet_addr() returns for an error, so a valid literal
    // must still be looked up.
    QTest::newRow("all-ones literal")
        << QByteArray("255.255.255.255") << QByteArray("broadcast.example");
}

void TestLookUpHostName::lookUp()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, hostName);

    DnsServer server(Records);
    QVERIFY(server.isRunning());
    QCOMPARE(LookUpHostName(address), hostName);
    // Exactly one query is required for the address without a record too, so an empty answer must
    // not lead to a second ask.
    QVERIFY(WaitForQueries(server, address, 1));
}

void TestLookUpHostName::serverDown()
{
    // No server listens on 127.0.0.1:53: the lookup ends, with no name. The
    // guard only catches a hang; a hung lookup is left to its thread.
    std::packaged_task<QByteArray()> lookup([] { return LookUpHostName("192.0.2.1"); });
    // The future has to be taken before the task is moved into the thread. Unlike one from
    // std::async, its destructor does not block, so the test can end while the lookup hangs.
    std::future<QByteArray> name = lookup.get_future();
    std::thread(std::move(lookup)).detach();
    // QCOMPARE returns from the function on a mismatch, so the blocking get() below is reached
    // only once the result is ready.
    QCOMPARE(name.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    QCOMPARE(name.get(), QByteArray());
}

void TestLookUpHostName::numbersAndDots_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::uint32_t>("address"); // host byte order
    QTest::addColumn<QByteArray>("hostName");
    const std::uint32_t Loopback = 0x7f000001; // 127.0.0.1
    const std::uint32_t Served = 0xc0000201;   // 192.0.2.1

    QTest::newRow("a.b.c.d") << QByteArray("127.0.0.1") << Loopback << QByteArray("localhost");
    QTest::newRow("a.b") << QByteArray("127.1") << Loopback << QByteArray("localhost");
    QTest::newRow("hex a.b") << QByteArray("0x7f.1") << Loopback << QByteArray("localhost");
    QTest::newRow("octal part") << QByteArray("0177.0.0.1") << Loopback << QByteArray("localhost");
    // 2130706433 is 0x7f000001: a single number fills all four bytes.
    QTest::newRow("a") << QByteArray("2130706433") << Loopback << QByteArray("localhost");
    QTest::newRow("upper-case hex a")
        << QByteArray("0X7F000001") << Loopback << QByteArray("localhost");
    QTest::newRow("served a.b.c.d")
        << QByteArray("192.0.2.1") << Served << QByteArray("host.example");
    // The last part fills the bytes that are left: 513 is 0x0201, which gives 2.1.
    QTest::newRow("a.b.c, 16-bit c")
        << QByteArray("192.0.513") << Served << QByteArray("host.example");
    QTest::newRow("a.b, 24-bit b")
        << QByteArray("0xc0.0x201") << Served << QByteArray("host.example");
    QTest::newRow("a, 32-bit") << QByteArray("3221225985") << Served << QByteArray("host.example");
    // The explicit length (9 + 1 + 4) keeps the NUL and the text after it in the array.
    QTest::newRow("ends at NUL") << QByteArray("192.0.2.1\0junk", 14) << Served
                                 << QByteArray("host.example");
    // glibc's inet_aton stops at white space after the number, then ignores the rest.
    QTest::newRow("trailing space")
        << QByteArray("192.0.2.1 ") << Served << QByteArray("host.example");
    QTest::newRow("text after space")
        << QByteArray("192.0.2.1\tjunk") << Served << QByteArray("host.example");
    QTest::newRow("all ones") << QByteArray("255.255.255.255") << 0xffffffffu
                              << QByteArray("broadcast.example");
}

void TestLookUpHostName::numbersAndDots()
{
    QFETCH(QByteArray, text);
    QFETCH(std::uint32_t, address);
    QFETCH(QByteArray, hostName);

    DnsServer server(Records);
    QVERIFY(server.isRunning());
    const std::optional<std::uint32_t> parsed = ParseInetAddress(text);
    QVERIFY(parsed);
    // The parsed value is in network byte order; converting it lets the table hold plain
    // host-order numbers on any machine.
    QCOMPARE(qFromBigEndian(*parsed), address);
    // Queries are not counted here, because the loopback rows get their name from /etc/hosts.
    QCOMPARE(LookUpHostName(text), hostName);
}

void TestLookUpHostName::rejectedTextAsksNothing_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("letters") << QByteArray("abc");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("leading space") << QByteArray(" 192.0.2.1");
    QTest::newRow("spaces around") << QByteArray("  192.0.2.1  ");
    QTest::newRow("five parts") << QByteArray("192.0.2.1.5");
    // With four parts each must fit one byte, so 256 is refused although 513 is fine as the last
    // of three.
    QTest::newRow("part over 255") << QByteArray("192.0.2.256");
    // A leading 0 means octal, which has no digit 8.
    QTest::newRow("bad octal digit") << QByteArray("192.0.2.08");
    QTest::newRow("letter after number") << QByteArray("192.0.2.1x");
    QTest::newRow("empty part") << QByteArray("192..2.1");
    // The literal is split so that the 1 is not read as part of the octal escape.
    QTest::newRow("NUL first") << QByteArray("\0"
                                             "192.0.2.1",
                                             10);
}

void TestLookUpHostName::rejectedTextAsksNothing()
{
    QFETCH(QByteArray, text);

    DnsServer server(Records);
    QVERIFY(server.isRunning());
    QVERIFY(!ParseInetAddress(text));
    QCOMPARE(LookUpHostName(text), QByteArray());
    // Once a later query is in the log, anything the rejected text asked would be too.
    QCOMPARE(LookUpHostName("198.51.100.7"), QByteArray("sentinel.example"));
    QVERIFY(WaitForQueries(server, "198.51.100.7", 1));
    QCOMPARE(server.queryCount("255.255.255.255"), 0);
    // Several rejected texts contain this address, so a parser that trimmed spaces or stopped
    // early would show up here.
    QCOMPARE(server.queryCount("192.0.2.1"), 0);
}

void TestLookUpHostName::everyLookupAsksAgain()
{
    DnsServer server(Records);
    QVERIFY(server.isRunning());
    QCOMPARE(LookUpHostName("192.0.2.1"), QByteArray("host.example"));
    QCOMPARE(LookUpHostName("192.0.2.1"), QByteArray("host.example"));
    // A cached second answer would leave the count at 1 and fail the test.
    QVERIFY(WaitForQueries(server, "192.0.2.1", 2));
}

QTEST_GUILESS_MAIN(TestLookUpHostName)
#include "tst_lookuphostname.moc"
