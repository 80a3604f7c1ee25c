// The DNS engine beside getnameinfo: the same rows from both for the hosts
// file, IPv6, mapped and loopback addresses, silence and a refusal, and no
// forged reply taken by either, against our DNS server on 127.0.0.1.

#include "BatchLookup.h"
#include "HostileCases.h"
#include "TestDnsServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

namespace {

using namespace std::chrono_literals;

// A guard against hangs only.
constexpr auto Guard = 60s;

// A row as a test compares it: the line, its name and outcome, and every name.
struct RowView
{
    QByteArray line;
    QByteArray hostName;
    LookupOutcome outcome;
    QByteArrayList names;

    bool operator==(const RowView&) const = default;
};

// Runs `lines` through one batch of `resolver` and gives their rows, in order.
QList<RowView> RunBatch(const QByteArrayList& lines, Resolver resolver, bool allNames)
{
    BatchLookup::Options options;
    options.resolver = resolver;
    options.allNames = allNames;
    BatchLookup lookups(options);
    for (const QByteArray& line : lines)
        lookups.submit(line);
    QList<RowView> rows;
    const QDeadlineTimer guard(Guard);
    while (rows.size() < lines.size() && !guard.hasExpired())
        if (const auto row = lookups.next(100ms))
            rows.push_back({row->line, row->hostName, row->outcome, row->names});
    return rows;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Lines added to the namespace's hosts file for the lifetime of the object.
class HostsLines
{
public:
    explicit HostsLines(const QByteArray& lines)
        : m_path(qEnvironmentVariable("VARNELO_TEST_ETC") + QStringLiteral("/hosts")),
          m_before(ReadFile(m_path))
    {
        m_written = WriteFile(m_path, m_before + lines);
    }
    ~HostsLines() { WriteFile(m_path, m_before); }
    bool written() const { return m_written; }

private:
    QString m_path;
    QByteArray m_before;
    bool m_written = false;
};

QByteArray Text(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

Q_DECLARE_METATYPE(RowView)

namespace QTest {
template <> char* toString(const RowView& row)
{
    return qstrdup(QByteArray(row.line + " | " + row.hostName + " | " +
                              QByteArray::number(int(row.outcome)) + " | " + row.names.join(' '))
                       .constData());
}
} // namespace QTest

class TestDnsEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameRowsOnBothEngines_data();
    void sameRowsOnBothEngines();
    void forgedAnswersAreIgnored_data();
    void forgedAnswersAreIgnored();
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

    const HostsLines hostsLines(hosts);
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
        // Refused, then asked again.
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

QTEST_GUILESS_MAIN(TestDnsEngine)
#include "tst_dnsengine.moc"
