// Which engine answers a batch: the hosts lines of nsswitch.conf under which the
// DNS engine gives getnameinfo's names, the option's texts, the addresses that
// only the system answers, and the choice read from the namespace's own files.

#include "ResolverChoice.h"

#include <QFile>
#include <QProcess>
#include <QTest>

Q_DECLARE_METATYPE(Resolver)

namespace {

// Addresses given to the namespace's loopback interface: the machine's own.
constexpr char OwnIpv4[] = "203.0.113.9";
constexpr char OwnIpv6[] = "2001:db8::9";

bool Isolated()
{
    return qEnvironmentVariableIsSet("VARNELO_TEST_ETC");
}

bool AddToLoopback(const char* address)
{
    return QProcess::execute("ip", {"address", "add", address, "dev", "lo"}) == 0;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes in place: the file is a bind mount, which a rename would leave behind.
bool WriteFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(contents) == contents.size();
}

// Puts the namespace's own files back when a test ends.
struct RestoredFiles
{
    QByteArray nsswitch = ReadFile("/etc/nsswitch.conf");
    QByteArray resolvConf = ReadFile("/etc/resolv.conf");

    ~RestoredFiles()
    {
        WriteFile("/etc/nsswitch.conf", nsswitch);
        WriteFile("/etc/resolv.conf", resolvConf);
    }
};

} // namespace

class TestResolverChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostsLine_data();
    void hostsLine();
    void resolverOption_data();
    void resolverOption();
    void systemOnlyAddress_data();
    void systemOnlyAddress();
    void choiceOfNamespace();
    void choiceReadsFiles_data();
    void choiceReadsFiles();

private:
    bool m_ownIpv4 = false;
    bool m_ownIpv6 = false;
};

void TestResolverChoice::initTestCase()
{
    // Before any AnsweredBySystemOnly(), which reads the interfaces once.
    if (!Isolated())
        return;
    m_ownIpv4 = AddToLoopback("203.0.113.9/32");
    m_ownIpv6 = AddToLoopback("2001:db8::9/128");
    QVERIFY(m_ownIpv4);
}

void TestResolverChoice::hostsLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("stub");
    QTest::addColumn<bool>("same");

    QTest::newRow("Debian's default") << QByteArray("files dns") << false << true;
    // mdns4_minimal is unavailable for all but link-local addresses: the return on
    // NOTFOUND never stops an ordinary lookup.
    QTest::newRow("Debian with libnss-mdns")
        << QByteArray("files mdns4_minimal [NOTFOUND=return] dns myhostname") << false << true;
    QTest::newRow("Ubuntu") << QByteArray("files mdns4_minimal [NOTFOUND=return] dns") << false
                            << true;
    QTest::newRow("every minimal mDNS module")
        << QByteArray("files mdns_minimal [NOTFOUND=return] mdns6_minimal dns") << false << true;
    QTest::newRow("myhostname first") << QByteArray("myhostname files dns") << false << true;
    QTest::newRow("dns ends the walk")
        << QByteArray("files dns [NOTFOUND=return]") << false << true;
    QTest::newRow("systemd-resolved behind its stub")
        << QByteArray("mymachines resolve [!UNAVAIL=return] files myhostname dns") << true << true;
    QTest::newRow("systemd-resolved, other servers")
        << QByteArray("mymachines resolve [!UNAVAIL=return] files myhostname dns") << false
        << false;
    QTest::newRow("files dns behind the stub") << QByteArray("files dns") << true << true;
    QTest::newRow("resolve without the stub") << QByteArray("files resolve dns") << false << false;
    QTest::newRow("ldap") << QByteArray("files ldap dns") << false << false;
    QTest::newRow("sss first") << QByteArray("sss files dns") << false << false;
    QTest::newRow("winbind after dns") << QByteArray("files dns winbind") << false << false;
    QTest::newRow("full mDNS") << QByteArray("files mdns4 dns") << false << false;
    QTest::newRow("module names are case-sensitive") << QByteArray("FILES dns") << false << false;
    QTest::newRow("dns first") << QByteArray("dns files") << false << false;
    // The hosts file is never read: its names are not getnameinfo's.
    QTest::newRow("dns alone") << QByteArray("dns") << false << false;
    QTest::newRow("files alone") << QByteArray("files") << false << false;
    QTest::newRow("files returns what it lacks")
        << QByteArray("files [NOTFOUND=return] dns") << false << false;
    QTest::newRow("files goes on after a name")
        << QByteArray("files [SUCCESS=continue] dns") << false << false;
    QTest::newRow("negated action") << QByteArray("files [!SUCCESS=return] dns") << false << false;
    QTest::newRow("mdns4_minimal returns when unavailable")
        << QByteArray("files mdns4_minimal [UNAVAIL=return] dns") << false << false;
    QTest::newRow("myhostname returns what it lacks")
        << QByteArray("files myhostname [NOTFOUND=return] dns") << false << false;
    QTest::newRow("mymachines returns where it has no lookup")
        << QByteArray("mymachines [UNAVAIL=return] files dns") << false << false;
    QTest::newRow("blanks and tabs") << QByteArray(" \t files\t\t dns \t ") << false << true;
    QTest::newRow("action list spelled loosely")
        << QByteArray("files mdns4_minimal[ notfound = Return ]dns") << false << true;
    QTest::newRow("action list unclosed")
        << QByteArray("files mdns4_minimal [NOTFOUND=return dns") << false << false;
    QTest::newRow("unknown status") << QByteArray("files [FOUND=return] dns") << false << false;
    QTest::newRow("empty action list") << QByteArray("files [] dns") << false << false;
    // glibc reads on after '#': a word there is a service unless it is the '#' one.
    QTest::newRow("comment word") << QByteArray("files dns #default") << false << true;
    QTest::newRow("comment naming a module") << QByteArray("files dns # ldap") << false << false;
    QTest::newRow("commented-out files") << QByteArray("#files dns") << false << false;
    // glibc's default: dns [!UNAVAIL=return] files.
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("blank") << QByteArray("  \t ") << false << false;
}

void TestResolverChoice::hostsLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, stub);
    QFETCH(bool, same);
    QCOMPARE(DnsGivesSameNames(line, stub), same);
}

void TestResolverChoice::resolverOption_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Resolver>("resolver");

    QTest::newRow("auto") << QByteArray("auto") << true << Resolver::Auto;
    QTest::newRow("dns") << QByteArray("dns") << true << Resolver::Dns;
    QTest::newRow("system") << QByteArray("system") << true << Resolver::System;
    QTest::newRow("upper case") << QByteArray("DNS") << false << Resolver::Auto;
    QTest::newRow("trailing blank") << QByteArray("system ") << false << Resolver::Auto;
    QTest::newRow("prefix") << QByteArray("sys") << false << Resolver::Auto;
    QTest::newRow("empty") << QByteArray() << false << Resolver::Auto;
}

void TestResolverChoice::resolverOption()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(Resolver, resolver);
    const std::optional<Resolver> parsed = ParseResolver(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid) {
        QCOMPARE(*parsed, resolver);
        QCOMPARE(ResolverName(resolver), QByteArrayView(text));
    }
}

void TestResolverChoice::systemOnlyAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("systemOnly");

    QTest::newRow("loopback") << QByteArray("127.0.0.1") << true;
    QTest::newRow("loopback's last") << QByteArray("127.255.255.254") << true;
    QTest::newRow("IPv6 loopback") << QByteArray("::1") << true;
    QTest::newRow("link-local") << QByteArray("169.254.10.20") << true;
    QTest::newRow("IPv6 link-local") << QByteArray("fe80::1") << true;
    QTest::newRow("IPv6 link-local's last /16") << QByteArray("febf::1") << true;
    QTest::newRow("mapped loopback") << QByteArray("::ffff:127.0.0.1") << true;
    QTest::newRow("mapped link-local") << QByteArray("::ffff:169.254.1.1") << true;
    QTest::newRow("below loopback") << QByteArray("126.255.255.255") << false;
    QTest::newRow("beside link-local") << QByteArray("169.255.0.1") << false;
    QTest::newRow("site-local") << QByteArray("fec0::1") << false;
    QTest::newRow("documentation") << QByteArray("192.0.2.1") << false;
    QTest::newRow("documentation, next to own") << QByteArray("203.0.113.10") << false;
    QTest::newRow("IPv6 documentation") << QByteArray("2001:db8::1") << false;
    QTest::newRow("mapped documentation") << QByteArray("::ffff:198.51.100.7") << false;
    if (m_ownIpv4) {
        QTest::newRow("own") << QByteArray(OwnIpv4) << true;
        QTest::newRow("own, mapped") << QByteArray("::ffff:203.0.113.9") << true;
    }
    if (m_ownIpv6)
        QTest::newRow("own IPv6") << QByteArray(OwnIpv6) << true;
}

void TestResolverChoice::systemOnlyAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, systemOnly);
    const std::optional<InetAddress> parsed = ParseAddress(address);
    QVERIFY(parsed);
    QCOMPARE(AnsweredBySystemOnly(*parsed), systemOnly);
}

void TestResolverChoice::choiceOfNamespace()
{
    // run-isolated.sh's nsswitch.conf: "hosts: files dns".
    if (!Isolated())
        QSKIP("needs the private namespace's /etc");
    QCOMPARE(ChooseResolver(Resolver::Auto), Resolver::Dns);
    QCOMPARE(ChooseResolver(Resolver::Dns), Resolver::Dns);
    QCOMPARE(ChooseResolver(Resolver::System), Resolver::System);
}

void TestResolverChoice::choiceReadsFiles_data()
{
    QTest::addColumn<QByteArray>("nsswitch");
    QTest::addColumn<QByteArray>("resolvConf");
    QTest::addColumn<Resolver>("chosen");

    const QByteArray resolved("passwd: files systemd\n"
                              "hosts: mymachines resolve [!UNAVAIL=return] files myhostname dns\n");
    QTest::newRow("ldap") << QByteArray("hosts:  files ldap dns\n")
                          << QByteArray("nameserver 127.0.0.1\n") << Resolver::System;
    QTest::newRow("no colon, no blank")
        << QByteArray("hosts:files dns\n") << QByteArray("nameserver 127.0.0.1\n") << Resolver::Dns;
    QTest::newRow("the last hosts line counts")
        << QByteArray("hosts: files dns\nhosts: files ldap dns\n")
        << QByteArray("nameserver 127.0.0.1\n") << Resolver::System;
    QTest::newRow("no hosts line") << QByteArray("# hosts: files dns\npasswd: files\n")
                                   << QByteArray("nameserver 127.0.0.1\n") << Resolver::System;
    QTest::newRow("empty file") << QByteArray() << QByteArray("nameserver 127.0.0.1\n")
                                << Resolver::System;
    QTest::newRow("systemd-resolved, stub")
        << resolved << QByteArray("# a comment\nnameserver 127.0.0.53\noptions edns0 trust-ad\n")
        << Resolver::Dns;
    QTest::newRow("systemd-resolved, proxy")
        << resolved << QByteArray("nameserver\t127.0.0.54\n") << Resolver::Dns;
    QTest::newRow("systemd-resolved, stub and another")
        << resolved << QByteArray("nameserver 127.0.0.53\nnameserver 192.0.2.53\n")
        << Resolver::System;
    QTest::newRow("systemd-resolved, no server")
        << resolved << QByteArray("options ndots:1\n") << Resolver::System;
    QTest::newRow("systemd-resolved, CR after the stub")
        << resolved << QByteArray("nameserver 127.0.0.53\r\n") << Resolver::System;
}

void TestResolverChoice::choiceReadsFiles()
{
    QFETCH(QByteArray, nsswitch);
    QFETCH(QByteArray, resolvConf);
    QFETCH(Resolver, chosen);
    // Never the machine's own /etc.
    if (!Isolated())
        QSKIP("needs the private namespace's /etc");
    const RestoredFiles restored;
    QVERIFY(WriteFile("/etc/nsswitch.conf", nsswitch));
    QVERIFY(WriteFile("/etc/resolv.conf", resolvConf));
    QCOMPARE(ChooseResolver(Resolver::Auto), chosen);
}

QTEST_GUILESS_MAIN(TestResolverChoice)
#include "tst_resolverchoice.moc"
