#pragma once

#include "ServerProcess.h"
#include "TestDnsServer.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QProcess>
#include <functional>

// A real recursive resolver with its Debian defaults (support/recursive-resolver.sh)
// on 127.0.0.1:53 for the lifetime of the object, in front of our test DNS server
// on 127.0.0.1:UpstreamPort: unbound, BIND, Knot Resolver or PowerDNS Recursor
// forwarding the reverse trees to it, or unbound recursing, with them delegated to
// it as stub zones. Dead zones are zones of their own whose name server
// (127.0.0.2:UpstreamPort) reads queries and never answers. Only usable inside the
// private namespace that support/run-isolated.sh makes.
class RecursiveResolver : public ServerProcess
{
public:
    static constexpr quint16 UpstreamPort = 5300;

    enum class Kind { Unbound, Bind, Knot, PowerDns };
    // Recurse: unbound only.
    enum class Mode { Forward, Recurse };

    struct Options
    {
        Kind kind = Kind::Unbound;
        Mode mode = Mode::Forward;
        // The test DNS server behind it; its port is always UpstreamPort.
        TestDnsServer::Options upstream;
        // Reverse zones ("0.19.198.in-addr.arpa") on the server that never answers.
        QByteArrayList deadZones;
        // unbound only: lines added to its server clause, e.g. "num-queries-per-thread: 4".
        QByteArrayList extra;
    };

    // The resolver's counters since it started; -1 each that it keeps no count of
    // (Knot Resolver: dropped) or that cannot be read.
    struct Counters
    {
        qint64 queries = -1;  // client queries
        qint64 servfail = -1; // SERVFAIL answers to clients
        qint64 dropped = -1;  // client queries dropped or pushed out of a full request list
    };

    RecursiveResolver() : RecursiveResolver(Options{}) {}
    explicit RecursiveResolver(const Options& options);
    ~RecursiveResolver();

    // The resolver, the server behind it and the black hole of the dead zones all run.
    bool isRunning() const;
    TestDnsServer& upstream() { return m_upstream; }

    // Client queries that the resolver has logged for the reverse name of
    // `address`; -1 where it logs none (Knot Resolver).
    int queryCount(const QByteArray& address) const;
    Counters counters() const;
    // Waits, handling events, until `reached` holds for the counters; false only if
    // that takes longer than a guard against hangs.
    bool waitForCounters(const std::function<bool(const Counters&)>& reached) const;

    // support/recursive-resolver.sh, for runs outside this fixture.
    static QString script();

    // "unbound", "bind", "knot" or "pdns", as the script names them.
    static QString kindName(Kind kind);

private:
    Kind m_kind;
    TestDnsServer m_upstream;
    QProcess m_blackhole;
};
