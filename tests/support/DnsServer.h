#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <utility>
#include <vector>

// A real DNS server (dnsmasq) on 127.0.0.1:53 for the lifetime of the object.
// Only usable inside the private namespace that support/run-isolated.sh makes.
class DnsServer
{
public:
    struct Options
    {
        // Reverse records: address text ("192.0.2.1", "2001:db8::1") and host name. An address
        // listed twice gets two PTR records, in the order given.
        std::vector<std::pair<QByteArray, QByteArray>> ptrRecords;
        // Most queries forwarded at once; 0 leaves dnsmasq's default.
        int maxQueries = 0;
    };

    explicit DnsServer(const Options& options);
    ~DnsServer();
    DnsServer(const DnsServer&) = delete;
    DnsServer& operator=(const DnsServer&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // How many PTR queries for `address` the server has logged so far.
    int queryCount(const QByteArray& address) const;

    // The reverse-lookup name of an address: 1.2.0.192.in-addr.arpa, or the
    // ip6.arpa name of an IPv6 address.
    static QByteArray reverseName(const QByteArray& address);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// Starts a DNS server process and waits until it answers on 127.0.0.1:53.
void StartDnsServerProcess(QProcess& process, const QString& program, const QStringList& arguments);

// Why DNS tests cannot run here, or an empty string when they can.
QString IsolationProblem();
