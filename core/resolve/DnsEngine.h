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
// thread: the hosts file first, then resolv.conf's servers (or another one) in
// glibc's order of servers and tries. Each answer is heard as it is (NOERROR
// with its PTR records, NXDOMAIN, SERVFAIL, REFUSED, silence), judged
// (DnsJudge), and the window of asks in flight (DnsWindow) set from those
// judgements. What is asked again, and when:
// - REFUSED: at once, up to six times; then the row is a server failure.
// - Silence while later asks are answered: once more early, with a short
//   deadline of its own; a copy answered while the first still waits is a
//   query the resolver dropped. Silence with no early copy: the next of
//   resolv.conf's attempts, as glibc asks.
// - SERVFAIL: once more when a resolver's failure cache has expired; while
//   other lookups go on, or (thorough) however long the batch waits for it.
//   Failing again, the row is a server failure.
// Against forged answers: the queries go out over several c-ares channels,
// each replaced (with its sockets, so their source ports) after a few hundred
// queries; c-ares gives each query a random ID, its UDP sockets are connected
// (the kernel passes only the server's address and port), and an answer is
// taken only when its question is the query's.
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
