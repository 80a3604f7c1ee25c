#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

// Our own DNS server (varnelo-test-dns-server) on 127.0.0.1:53 for the lifetime
// of the object, answering by the rules of HostileCases.h over UDP and TCP. Only
// usable inside the private namespace that support/run-isolated.sh makes.
class TestDnsServer
{
public:
    struct Options
    {
        int delayMs = 0;        // every answer waits this long
        int silentPerMille = 0; // share of the benchmark range never answered
        int maxInFlight = 0;    // answers waiting at most, beyond it REFUSED; 0: no cap
    };

    TestDnsServer() : TestDnsServer(Options{}) {}
    explicit TestDnsServer(const Options& options);
    ~TestDnsServer();
    TestDnsServer(const TestDnsServer&) = delete;
    TestDnsServer& operator=(const TestDnsServer&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Queries logged so far for the reverse name of `address`; `transport`
    // "udp" or "tcp" counts only those, empty counts both.
    int queryCount(const QByteArray& address, const QByteArray& transport = {}) const;
    // Every logged query, "qname qtype transport", in arrival order.
    QList<QByteArray> queries() const;

    // The executable, for runs outside this fixture.
    static QString program();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
