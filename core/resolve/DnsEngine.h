#pragma once

#include "AllNames.h"
#include "ForwardLookup.h"
#include "LookUpHostName.h"
#include "NameServer.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Asks DNS itself, through c-ares, with thousands of queries in flight on one
// thread: the hosts file first, then resolv.conf's servers (or another one).
// Each answer is heard as it is (NOERROR with its PTR records, NXDOMAIN,
// SERVFAIL, REFUSED, silence); when to ask, reask or give up is
// DnsPlanner's. Against forged answers: the queries go out over several
// c-ares channels a server, each replaced (with its sockets, so their source
// ports) after 16 queries; c-ares gives each query a random ID, its
// UDP sockets are connected (the kernel passes only the server's address and
// port), and an answer is taken only when its question is the query's.
class DnsEngine
{
public:
    struct Settings
    {
        std::optional<NameServer> server;
        // At most this many asks in flight counted against the window (0: its ceiling).
        std::size_t cap = 0;
        bool thorough = false;
        // Every PTR name of an answer, not the first alone.
        bool allNames = false;
        // The hosts file's names, which answer an address before DNS does
        // (unless every name is asked for: the caller adds them then).
        const HostsFileNames* hosts = nullptr;
    };
    struct Query
    {
        std::uint64_t ticket = 0;
        InetAddress address;
        // A forward lookup of `name` in the family of `address`.
        bool forward = false;
        QByteArray name;
    };
    struct Reply
    {
        std::uint64_t ticket = 0;
        ReverseLookupResult reverse;
        ForwardLookupResult forward;
    };
    // The engine's side of a batch, called on the engine's thread.
    class Client
    {
    public:
        virtual ~Client() = default;
        // Appends up to `most` queries to `queries`: none when none wait now.
        virtual void take(std::size_t most, std::vector<Query>& queries) = 0;
        // The lookups that ended; the client may move from the replies.
        virtual void give(std::vector<Reply>& replies) = 0;
        virtual bool abandoned() = 0;
    };

    explicit DnsEngine(Settings settings);
    ~DnsEngine();
    DnsEngine(const DnsEngine&) = delete;
    DnsEngine& operator=(const DnsEngine&) = delete;

    // Looks up what the client gives until it is abandoned, on the calling thread.
    void run(Client& client);
    // Makes run() ask the client again now; from any thread.
    void wake();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
