// Address files as users have them, through the window offscreen and glibc:
// repeated addresses asked once per batch, silent reverse zones, a server that
// refuses beyond a cap, IPv6 lines, a byte-order mark, and the outcome kept
// beside each row.

#include "BatchWindow.h"
#include "ByteListModel.h"
#include "DnsServer.h"
#include "HostileCases.h"
#include "InetAddress.h"
#include "LookupOutcome.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <arpa/inet.h>

namespace {

// The first `count` addresses of the benchmark range that get `reply` when
// `silentPerMille` of the range is silent.
QList<std::uint32_t> BenchmarkAddresses(TestDns::BenchmarkReply reply, int count,
                                        std::uint32_t silentPerMille)
{
    QList<std::uint32_t> found;
    for (std::uint32_t address = TestDns::BenchmarkFirst; found.size() < count; ++address)
        if (TestDns::BenchmarkAnswer(address, silentPerMille) == reply)
            found << address;
    return found;
}

QByteArray BenchmarkName(std::uint32_t address)
{
    return QByteArray::fromStdString(TestDns::BenchmarkName(address));
}

QByteArrayList ToBytes(const QStringList& texts)
{
    QByteArrayList lines;
    for (const QString& text : texts)
        lines << text.toLocal8Bit();
    return lines;
}

// The host-order address that the numbers-and-dots rules give for `text`.
std::uint32_t HostOrder(const QByteArray& text)
{
    return ntohl(ParseInetAddress(text).value());
}

// The name that the test server's rules give for an IPv4 line, none silent.
QByteArray ServerName(const QByteArray& text)
{
    const std::uint32_t address = HostOrder(text);
    if (TestDns::InReverseOrderRange(address))
        return QByteArray::fromStdString(TestDns::ReverseOrderName(address));
    if (TestDns::InBenchmarkRange(address) &&
        TestDns::BenchmarkAnswer(address, 0) == TestDns::BenchmarkReply::Name)
        return BenchmarkName(address);
    return {};
}

QByteArray Lines(const QByteArrayList& lines)
{
    return lines.join("\r\n") + "\r\n";
}

// One row of a list model: its bytes, outcome (-1 for none) and asked address.
// The bytes are read as kept: the displayed text drops a leading byte-order mark.
struct RowView
{
    QByteArray text;
    int outcome;
    QString asked;

    bool operator==(const RowView&) const = default;
};

QList<RowView> Rows(const QAbstractItemModel* model)
{
    QList<RowView> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QVariant outcome = index.data(ByteListModel::OutcomeRole);
        const QVariant asked = index.data(ByteListModel::AskedAddressRole);
        rows << RowView{static_cast<const ByteListModel*>(model)->item(row),
                        outcome.isValid() ? outcome.toInt() : -1,
                        asked.isValid() ? asked.toString() : QStringLiteral("<none>")};
    }
    return rows;
}

constexpr int Found = static_cast<int>(LookupOutcome::NameFound);
constexpr int NoName = static_cast<int>(LookupOutcome::NoName);
constexpr int NotAnswered = static_cast<int>(LookupOutcome::NotAnswered);
constexpr int NotAnAddress = static_cast<int>(LookupOutcome::NotAnAddress);

} // namespace

QT_BEGIN_NAMESPACE
namespace QTest {
template <> char* toString(const RowView& row)
{
    return qstrdup(QByteArray(row.text + " | " + QByteArray::number(row.outcome) + " | " +
                              row.asked.toLatin1())
                       .constData());
}
} // namespace QTest
QT_END_NAMESPACE

class TestRealFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outcomeRoles();
    void repeatedAddressesAskedOnce_data();
    void repeatedAddressesAskedOnce();
    void silentAddressesAmongAnswered_data();
    void silentAddressesAmongAnswered();
    void refusedBeyondCap();
    void ipv6Lines();
    void byteOrderMark();

private:
    QString input(const QString& name, const QByteArray& bytes) const
    {
        WriteFile(m_dir.filePath(name), bytes);
        return m_dir.filePath(name);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<BatchWindow> m_window;
};

void TestRealFiles::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
}

void TestRealFiles::init()
{
    m_window = std::make_unique<BatchWindow>();
}

void TestRealFiles::cleanup()
{
    m_window->useResolver("ResolverAuto1");
    m_window.reset();
}

void TestRealFiles::outcomeRoles()
{
    constexpr std::uint32_t SilentPerMille = 100;
    TestDnsServer server({.delayMs = 0, .silentPerMille = SilentPerMille, .maxInFlight = 0});
    QVERIFY(server.isRunning());
    const std::uint32_t named =
        BenchmarkAddresses(TestDns::BenchmarkReply::Name, 1, SilentPerMille).first();
    const std::uint32_t silent =
        BenchmarkAddresses(TestDns::BenchmarkReply::Silent, 1, SilentPerMille).first();
    const QByteArray namedText = AddressText(named);
    const QByteArray silentText = AddressText(silent);
    // The named address again in octal, and one with no record in zero-padded form.
    QByteArray octal = "0306.022";
    for (const int part : {int(named >> 8 & 255), int(named & 255)})
        octal += '.' + QByteArray::number(part, 8).prepend('0');
    const QByteArray padded = "077.1.2.3";

    m_window->selectInputFile(input(QStringLiteral("kinds.txt"), namedText + "\r\n" + silentText +
                                                                     "\r\n" + padded + "\r\n" +
                                                                     octal + "\r\nabc\r\n\r\n"));

    const QList<RowView> expected = {
        {namedText + BatchGap + BenchmarkName(named), Found, QString::fromLatin1(namedText)},
        {silentText + BatchGap, NotAnswered, QString::fromLatin1(silentText)},
        {padded + BatchGap, NoName, QStringLiteral("63.1.2.3")},
        {octal + BatchGap + BenchmarkName(named), Found, QString::fromLatin1(namedText)},
        {"abc" + BatchGap, NotAnAddress, QStringLiteral("<none>")},
        {BatchGap, NotAnAddress, QStringLiteral("<none>")},
    };
    QCOMPARE(Rows(m_window->batchList()), expected);

    // The single lookup keeps an outcome too; rows appended without one have none.
    QAbstractItemModel* single = m_window->list("ListBox2")->model();
    m_window->edit("Edit1")->setText(QStringLiteral("0177.0.0.1"));
    m_window->button("Button1")->click();
    m_window->edit("Edit1")->setText(QStringLiteral("x"));
    m_window->button("Button1")->click();
    static_cast<ByteListModel*>(single)->append(QByteArray("plain row"));
    const QList<RowView> singleRows = {
        {"0177.0.0.1" + SingleGap + "localhost", Found, QStringLiteral("127.0.0.1")},
        {"x" + SingleGap, NotAnAddress, QStringLiteral("<none>")},
        {"plain row", -1, QStringLiteral("<none>")},
    };
    QCOMPARE(Rows(single), singleRows);
}

void TestRealFiles::repeatedAddressesAskedOnce_data()
{
    QTest::addColumn<QByteArray>("resolver");
    QTest::addColumn<int>("mostQueries");
    // The DNS engine asks a slow address once more early (an early copy).
    QTest::newRow("system") << QByteArray("ResolverSystem1") << 1;
    QTest::newRow("dns") << QByteArray("ResolverDns1") << 2;
}

void TestRealFiles::repeatedAddressesAskedOnce()
{
    QFETCH(QByteArray, resolver);
    QFETCH(int, mostQueries);
    m_window->useResolver(resolver.constData());
    TestDnsServer server;
    QVERIFY(server.isRunning());
    // 198.18.0.1 in dotted, octal, hex, three-part and two-part form; the slow
    // 203.0.113.100 (620 ms) repeated right behind its first line, so that its
    // repeats normally find it in flight; no-record addresses in two spellings.
    QByteArrayList lines = {"198.18.0.1",    "0306.022.0.01",  "0xc6.0x12.0x0.0x1", "198.18.1",
                            "203.0.113.100", "203.0.113.0144", "0313.0.0x71.100",   "198.1179649",
                            "077.1.2.3",     "63.1.2.3",       "not an address",    "0xcb.0.29028"};
    // Many distinct addresses between, each again in reverse order after them.
    QByteArrayList spread;
    for (std::uint32_t i = 2; i < 400; ++i)
        spread << AddressText(TestDns::BenchmarkFirst + i);
    lines += spread;
    lines << "203.0.113.100";
    std::reverse(spread.begin(), spread.end());
    lines += spread;
    lines << "198.18.0.1"
          << "63.1.2.3";

    m_window->selectInputFile(input(QStringLiteral("repeats.txt"), Lines(lines)));

    QByteArrayList expected;
    QSet<std::uint32_t> distinct;
    for (const QByteArray& line : lines) {
        if (!ParseInetAddress(line)) {
            expected << line + BatchGap;
            continue;
        }
        expected << line + BatchGap + ServerName(line);
        distinct.insert(HostOrder(line));
    }
    QCOMPARE(ToBytes(m_window->batchItems()), expected);
    for (const std::uint32_t address : distinct) {
        QVERIFY(server.queryCount(AddressText(address)) >= 1);
        QVERIFY(server.queryCount(AddressText(address)) <= mostQueries);
    }
}

void TestRealFiles::silentAddressesAmongAnswered_data()
{
    QTest::addColumn<QByteArray>("resolver");
    QTest::addColumn<bool>("everySilentOnceMore");
    // getnameinfo's workers ask a silent address again only to find out (the
    // first, then one in eight); the DNS engine asks each once more early.
    QTest::newRow("system") << QByteArray("ResolverSystem1") << false;
    QTest::newRow("dns") << QByteArray("ResolverDns1") << true;
}

void TestRealFiles::silentAddressesAmongAnswered()
{
    QFETCH(QByteArray, resolver);
    QFETCH(bool, everySilentOnceMore);
    m_window->useResolver(resolver.constData());
    // 10 % of the addresses never answered, the others after 20 ms; each line twice.
    constexpr std::uint32_t SilentPerMille = 100;
    TestDnsServer server({.delayMs = 20, .silentPerMille = SilentPerMille, .maxInFlight = 0});
    QVERIFY(server.isRunning());
    QByteArrayList addresses;
    for (std::uint32_t i = 0; i < 600; ++i)
        addresses << AddressText(TestDns::BenchmarkFirst + i);

    m_window->selectInputFile(input(QStringLiteral("silent.txt"), Lines(addresses + addresses)));

    QList<RowView> expected;
    int silent = 0;
    for (const QByteArray& address : addresses) {
        switch (TestDns::BenchmarkAnswer(HostOrder(address), SilentPerMille)) {
        case TestDns::BenchmarkReply::Name:
            expected << RowView{address + BatchGap + ServerName(address), Found,
                                QString::fromLatin1(address)};
            break;
        case TestDns::BenchmarkReply::Silent:
            ++silent;
            expected << RowView{address + BatchGap, NotAnswered, QString::fromLatin1(address)};
            break;
        case TestDns::BenchmarkReply::NxDomain:
            expected << RowView{address + BatchGap, NoName, QString::fromLatin1(address)};
            break;
        }
    }
    QVERIFY(silent > 30);
    QCOMPARE(Rows(m_window->batchList()), expected + expected);
    // While the others were answered, a timeout was no sign of load: a silent
    // address was asked a second time at most, never on its repeated line.
    int askedTwice = 0;
    for (const QByteArray& address : addresses) {
        QVERIFY(server.queryCount(address) <= 2);
        askedTwice += server.queryCount(address) == 2;
    }
    QVERIFY2(askedTwice <= (everySilentOnceMore ? silent : silent / 8 + 1),
             QByteArray::number(askedTwice));
}

void TestRealFiles::refusedBeyondCap()
{
    // Beyond 8 answers waiting the server refuses; the window starts above that.
    TestDnsServer server({.delayMs = 20, .silentPerMille = 0, .maxInFlight = 8});
    QVERIFY(server.isRunning());
    QByteArrayList lines;
    for (std::uint32_t i = 0; i < 1500; ++i)
        lines << AddressText(TestDns::BenchmarkFirst + i % 1000);

    m_window->selectInputFile(input(QStringLiteral("capped.txt"), Lines(lines)));

    QByteArrayList expected;
    for (const QByteArray& line : lines)
        expected << line + BatchGap + ServerName(line);
    QCOMPARE(ToBytes(m_window->batchItems()), expected);
    for (const QByteArray& line : lines.first(1000))
        QVERIFY(server.queryCount(line) >= 1);
}

void TestRealFiles::ipv6Lines()
{
    DnsServer server({{{"2001:db8::1", "six.example.test"},
                       {"2001:db8::a:0:1", "padded.example.test"},
                       {"64:ff9b::c000:221", "nat64.example.test"},
                       {"192.0.2.1", "one.example.test"}}});
    QVERIFY(server.isRunning());
    // An IPv6 entry in the namespace's hosts file (bind-mounted on /etc/hosts).
    QFile hosts(qEnvironmentVariable("VARNELO_TEST_ETC") + QStringLiteral("/hosts"));
    QVERIFY(hosts.open(QIODevice::Append));
    hosts.write("2001:db8::5 hosts-six.example.test\n");
    hosts.close();

    const QByteArrayList lines = {
        "2001:db8::1",
        "2001:0db8:0000:0000:0000:0000:0000:0001",
        "2001:db8:0:0:0:a:0:1",
        "64:ff9b::192.0.2.33",
        "2001:db8::5",
        "2001:db8::99",
        "2001:db8::g",
        "192.0.2.1",
        // The first field of a line is the address, for IPv6 as for IPv4.
        "2001:db8::1\t42",
        "192.0.2.1\t42",
        "2001:db8::a:0:1 - - [14/Dec/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 200 512",
        "2001:db8::1x\t42",
    };
    m_window->selectInputFile(input(QStringLiteral("ipv6.txt"), Lines(lines)));

    const QList<RowView> expected = {
        {lines[0] + BatchGap + "six.example.test", Found, QStringLiteral("2001:db8::1")},
        {lines[1] + BatchGap + "six.example.test", Found, QStringLiteral("2001:db8::1")},
        {lines[2] + BatchGap + "padded.example.test", Found, QStringLiteral("2001:db8::a:0:1")},
        {lines[3] + BatchGap + "nat64.example.test", Found, QStringLiteral("64:ff9b::c000:221")},
        {lines[4] + BatchGap + "hosts-six.example.test", Found, QStringLiteral("2001:db8::5")},
        {lines[5] + BatchGap, NoName, QStringLiteral("2001:db8::99")},
        {lines[6] + BatchGap, NotAnAddress, QStringLiteral("<none>")},
        {lines[7] + BatchGap + "one.example.test", Found, QStringLiteral("192.0.2.1")},
        {lines[8] + BatchGap + "six.example.test", Found, QStringLiteral("2001:db8::1")},
        {lines[9] + BatchGap + "one.example.test", Found, QStringLiteral("192.0.2.1")},
        {lines[10] + BatchGap + "padded.example.test", Found, QStringLiteral("2001:db8::a:0:1")},
        {lines[11] + BatchGap, NotAnAddress, QStringLiteral("<none>")},
    };
    QCOMPARE(Rows(m_window->batchList()), expected);
    QCOMPARE(server.queryCount("2001:db8::1"), 1);
    QCOMPARE(server.queryCount("2001:db8::99"), 1);
    QCOMPARE(server.queryCount("2001:db8::5"), 0);

    // The single lookup takes IPv6 text too.
    m_window->edit("Edit1")->setText(QStringLiteral("2001:DB8::1"));
    m_window->button("Button1")->click();
    m_window->edit("Edit1")->setText(QStringLiteral("2001:db8::5 42"));
    m_window->button("Button1")->click();
    const QList<RowView> single = {
        {"2001:DB8::1" + SingleGap + "six.example.test", Found, QStringLiteral("2001:db8::1")},
        {"2001:db8::5 42" + SingleGap + "hosts-six.example.test", Found,
         QStringLiteral("2001:db8::5")}};
    QCOMPARE(Rows(m_window->list("ListBox2")->model()), single);
}

void TestRealFiles::byteOrderMark()
{
    DnsServer server(
        {.ptrRecords = {{"192.0.2.1", "one.example.test"}, {"192.0.2.3", "three.example.test"}}});
    QVERIFY(server.isRunning());
    const QByteArray mark = "\xEF\xBB\xBF";
    // CR line ends: the mark is no line of its own either.
    m_window->selectInputFile(input(QStringLiteral("marked.txt"),
                                    mark + "192.0.2.1\r" + mark + "192.0.2.3\r192.0.2.3\r"));

    const QList<RowView> expected = {
        {"192.0.2.1" + BatchGap + "one.example.test", Found, QStringLiteral("192.0.2.1")},
        {mark + "192.0.2.3" + BatchGap, NotAnAddress, QStringLiteral("<none>")},
        {"192.0.2.3" + BatchGap + "three.example.test", Found, QStringLiteral("192.0.2.3")},
    };
    QCOMPARE(Rows(m_window->batchList()), expected);
    QCOMPARE(m_window->bar()->maximum(), 3);
    QCOMPARE(m_window->bar()->value(), 3);

    // A file that holds only the mark has no lines; saved rows keep the mid-file mark.
    m_window->selectInputFile(input(QStringLiteral("mark-only.txt"), mark));
    QCOMPARE(m_window->batchList()->rowCount(), 3);
    QCOMPARE(m_window->bar()->maximum(), 0);
    const QString saved = m_dir.filePath(QStringLiteral("saved.txt"));
    m_window->saveListAs(saved);
    QByteArray savedBytes;
    for (const RowView& row : expected)
        savedBytes += row.text + "\r\n";
    QCOMPARE(ReadFile(saved), savedBytes);
}

QTEST_MAIN(TestRealFiles)
#include "tst_realfiles.moc"
