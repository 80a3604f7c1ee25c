#pragma once

#include "ServerProcess.h"
#include "TestDnsServer.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QProcess>
#include <functional>

// A real recursive resolver, unbound with its defaults (support/recursive-resolver.sh),
// on 127.0.0.1:53 for the lifetime of the object, in front of our test DNS server
// on 127.0.0.1:UpstreamPort: the reverse trees are forwarded to it or, recursing,
// delegated to it as stub zones. Dead zones are zones of their own whose name
// server (127.0.0.2:UpstreamPort) reads queries and never answers. Only usable
// inside the private namespace that support/run-isolated.sh makes.
class RecursiveResolver : public ServerProcess
{
public:
    static constexpr quint16 UpstreamPort = 5300;

    enum class Mode { Forward, Recurse };

    struct Options
    {
        Mode mode = Mode::Forward;
        // The test DNS server behind it; its port is always UpstreamPort.
        TestDnsServer::Options upstream;
        // Reverse zones ("0.19.198.in-addr.arpa") on the server that never answers.
        QByteArrayList deadZones;
        // Lines added to unbound's server clause, e.g. "num-queries-per-thread: 4".
        QByteArrayList extra;
    };

    // unbound's counters since it started; -1 each when they cannot be read.
    struct Counters
    {
        qint64 queries = -1;  // client queries
        qint64 servfail = -1; // SERVFAIL answers to clients
        qint64 dropped = -1;  // client queries dropped or pushed out of a full request list
    };

    RecursiveResolver() : RecursiveResolver(Options{}) {}
    explicit RecursiveResolver(const Options& options);
    ~RecursiveResolver();

    // unbound, the server behind it and the black hole of the dead zones all run.
    bool isRunning() const;
    TestDnsServer& upstream() { return m_upstream; }

    // Client queries that unbound has logged for the reverse name of `address`.
    int queryCount(const QByteArray& address) const;
    Counters counters() const;
    // Waits, handling events, until `reached` holds for the counters; false only if
    // that takes longer than a guard against hangs.
    bool waitForCounters(const std::function<bool(const Counters&)>& reached) const;

    // support/recursive-resolver.sh, for runs outside this fixture.
    static QString script();

private:
    TestDnsServer m_upstream;
    QProcess m_blackhole;
};
