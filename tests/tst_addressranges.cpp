// Lines read as blocks and ranges: the forms taken, the first address and count,
// the refusals with their texts, and the lines left as they are.

#include "AddressRanges.h"

#include <QTest>

using Kind = AddressRange::Kind;

class TestAddressRanges : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestAddressRanges::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<uint>("count");
    QTest::addColumn<QString>("refusal");

    const auto addresses = [](const char* name, const QByteArray& line, const QByteArray& first,
                              uint count) {
        QTest::newRow(name) << line << Kind::Addresses << first << count << QString();
    };
    addresses("IPv4 block", "192.0.2.0/24", "192.0.2.0", 256);
    addresses("host bits set: the block that holds it", "192.0.2.77/26", "192.0.2.64", 64);
    addresses("white space around, a CR LF kept", " \t192.0.2.7/32\r\n", "192.0.2.7", 1);
    addresses("the largest IPv4 block", "10.20.30.40/8", "10.0.0.0", 1u << 24);
    addresses("IPv6 block", "2001:db8::9/125", "2001:db8::8", 8);
    addresses("the largest IPv6 block", "2001:db8::1:0/104", "2001:db8::", 1u << 24);
    addresses("IPv4-mapped block", "::ffff:192.0.2.0/120", "::ffff:192.0.2.0", 256);
    addresses("/128", "::1/128", "::1", 1);
    addresses("dash range", "192.0.2.250-192.0.3.4", "192.0.2.250", 11);
    addresses("one address range", "192.0.2.9-192.0.2.9", "192.0.2.9", 1);
    addresses("IPv6 range across a group", "2001:db8::ff-2001:db8::1:2", "2001:db8::ff", 65284);
    addresses("range of 2^24", "10.0.0.0-10.255.255.255", "10.0.0.0", 1u << 24);

    const QString most = QStringLiteral(
        " addresses: at most 16,777,216 (a /8, an IPv6 /104) are looked up from one line");
    const auto refused = [](const char* name, const QByteArray& line, Kind kind,
                            const QString& refusal) {
        QTest::newRow(name) << line << kind << QByteArray() << 0u << refusal;
    };
    refused("IPv4 /7", "10.0.0.0/7", Kind::TooLarge,
            QStringLiteral("10.0.0.0/7 holds 33,554,432") + most);
    refused("IPv6 /103", " 2001:db8::/103\n", Kind::TooLarge,
            QStringLiteral("2001:db8::/103 holds 33,554,432") + most);
    refused("one more than 2^24", "10.0.0.0-11.0.0.0", Kind::TooLarge,
            QStringLiteral("10.0.0.0-11.0.0.0 holds 16,777,217") + most);
    refused("every IPv6 address", "::/0", Kind::TooLarge,
            QStringLiteral("::/0 holds 340,282,366,920,938,463,463,374,607,431,768,211,456") +
                most);
    refused("reversed", "192.0.2.10-192.0.2.9", Kind::Reversed,
            QStringLiteral("192.0.2.10-192.0.2.9 ends before it starts"));

    for (const char* line :
         {"192.0.2.1", "", "192.0.2.0/33", "2001:db8::/129", "192.0.2.0/024", "192.0.2.0/+8",
          "192.0.2.0/", "/8", "10.1/8", "010.0.0.0/8", "0x0a.0.0.0/8", "192.0.2.1-2001:db8::1",
          "192.0.2.1 - 192.0.2.3", "192.0.2.1-", "192.0.2.0/24 x", "2001:db8::/64/1"})
        QTest::addRow("not a range: %s", line)
            << QByteArray(line) << Kind::None << QByteArray() << 0u << QString();
    QTest::newRow("not a range: a NUL inside")
        << QByteArray("192.0.2.0/24\0", 13) << Kind::None << QByteArray() << 0u << QString();
}

void TestAddressRanges::parse()
{
    QFETCH(QByteArray, line);
    QFETCH(Kind, kind);
    QFETCH(QByteArray, first);
    QFETCH(uint, count);
    QFETCH(QString, refusal);

    const AddressRange range = ParseAddressRange(line);
    QCOMPARE(range.kind, kind);
    QCOMPARE(range.refusal, refusal);
    if (kind == Kind::Addresses) {
        QCOMPARE(PresentationForm(range.first), first);
        QCOMPARE(range.count, count);
    }
}

QTEST_GUILESS_MAIN(TestAddressRanges)
#include "tst_addressranges.moc"
