#pragma once

#include "ServerProcess.h"

#include <QByteArray>
#include <QList>

// Our own DNS server (varnelo-test-dns-server) on 127.0.0.1:53 (or the port of its
// options) for the lifetime of the object, answering by the rules of
// HostileCases.h over UDP and TCP. Only usable inside the private namespace that
// support/run-isolated.sh makes.
//
// A test that needs a lookup in flight holds its answer at a gate:
//     server.hold("203.0.113.100");       // before the lookup is asked
//     ... start the lookup ...
//     server.waitForQuery("203.0.113.100"); // it has reached the server
//     ... whatever must happen meanwhile ...
//     server.release("203.0.113.100");    // the answer goes out
class TestDnsServer : public ServerProcess
{
public:
    struct Options
    {
        int delayMs = 0;        // every answer waits this long
        int silentPerMille = 0; // share of the benchmark range never answered
        // Answers waiting (delayed or held) at most; while that many wait, any
        // other query is REFUSED at once. 0: no cap.
        int maxInFlight = 0;
        // Share of the benchmark range's /24s never answered (BenchmarkDeadZone).
        int deadZonesPerMille = 0;
        // Another port than the resolver's, for a server behind a recursive resolver.
        quint16 port = 53;
        // Another address of 127/8, for a second name server of resolv.conf. The
        // start-up probe asks 127.0.0.1 alone, so a server there starts first.
        QByteArray address = "127.0.0.1";
        // "silent", "refused" or "servfail": every query is logged, then never
        // answered, or answered so (a dead or refusing name server). Empty: the rules.
        QByteArray every = {};
    };

    TestDnsServer() : TestDnsServer(Options{}) {}
    explicit TestDnsServer(const Options& options);
    ~TestDnsServer();

    // Queries logged so far for the reverse name of `address`; `transport`
    // "udp" or "tcp" counts only those, empty counts both.
    int queryCount(const QByteArray& address, const QByteArray& transport = {}) const;
    // Every logged query, "qname qtype transport", in arrival order.
    QList<QByteArray> queries() const;

    // Answers for `address` wait from now on until released. From the first hold
    // on, the resolver waits for an answer as long as it can (30 s), so a held
    // lookup stays in flight instead of timing out.
    void hold(const QByteArray& address);
    // The held answers for `address` go out (after the server's delay), and so do
    // later ones.
    void release(const QByteArray& address);
    void releaseAll();
    // The next query for `address` is answered REFUSED (when released, if held).
    void refuseNext(const QByteArray& address);
    // Each later UDP query for `address` gets forged replies of `kind` (id,
    // question, port, source, unasked or all) before its real answer.
    void forge(const QByteArray& kind, const QByteArray& address);
    // Waits, handling events, until `count` queries for `address` have arrived;
    // false only if that takes longer than a guard against hangs.
    bool waitForQuery(const QByteArray& address, int count = 1) const;

    // The executable, for runs outside this fixture.
    static QString program();

private:
    void command(const QByteArray& line);

    int m_control = -1;
    QByteArray m_resolvConf; // as it was before the first hold
};
