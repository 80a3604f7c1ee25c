#pragma once

#include "BatchRows.h"
#include "InFlightCap.h"
#include "LookupRow.h"
#include "LookupWindow.h"
#include "NameServer.h"
#include "ResolverChoice.h"

#include <QByteArray>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

// Looks up many addresses at once on worker threads and gives the names back in
// the order the addresses were submitted. Each distinct address is asked once per
// batch: later lines with the same address (by value, in any spelling) wait for
// that lookup and get its answer. How many lookups are in flight adapts to the
// resolver like a congestion window (LookupWindow): it grows while answers
// come back and shrinks when answers in general fail or slow down (refusals or
// SERVFAIL of many at once, most lookups timing out); a lookup that failed that
// way is reasked. A failure of one address among answers (a dead zone, a
// silent one) leaves the lookup window alone; its address is asked a second time when
// that can tell something, and a SERVFAIL again gives its row ServerFailure.
//
// Names to confirm (Options::confirmNames): a name found counts only when a
// forward lookup of it in the address's family gives the address back among its
// answers. Each distinct name and family is looked up once per batch, as a job
// in the same queue and lookup window (retried by the same rules), and its
// answer decides every address waiting for it; a row waits for its decision.
// Every name (Options::allNames): the hosts file's names (the file read once per
// batch), then every PTR record of DNS's answer, asked on each worker's own
// resolver state (LookUpPtrNames) in place of getnameinfo.
//
// All calls come from one thread (the caller's), which never waits for a lock
// that the workers hold while they work.
class BatchLookup
{
public:
    struct Options
    {
        // At most this many lookups in flight, from 1 to MaxInFlight (larger
        // values are taken as that); the lookup window still adapts below it. 0:
        // the adaptive lookup window alone, up to 512.
        std::size_t maxInFlight = 0;
        // When set, runs on each worker thread before its first lookup, e.g. to
        // point the thread's resolver state at another server. Must not throw.
        std::function<void()> workerStarted;
        // A name counts only when a forward lookup of it gives back the address;
        // else the row's outcome is NameUnconfirmed, its name kept. With allNames,
        // the names that do not come back are dropped; with none left, all stay.
        bool confirmNames = false;
        // Every name of the address (the hosts file's, then every PTR record)
        // in the row's names, instead of the system resolver's first name.
        bool allNames = false;
        // Which engine asks: the DNS engine, getnameinfo, or the system's choice.
        Resolver resolver = Resolver::Auto;
        // Ask this server instead of resolv.conf's, on either engine.
        std::optional<NameServer> nameServer;
        // The DNS engine asks an address that failed at once with SERVFAIL again
        // once the resolver's failure cache has expired, and the batch's end
        // waits for that ask; otherwise that ask is made only while the batch
        // goes on.
        bool thorough = false;
        // The system engine's window takes a failure quicker than this for a
        // refusal or SERVFAIL, reasked, and a slower one for a timeout.
        // 0: the resolver's shortest wait for a try (resolv.conf's timeout, at
        // least a second).
        std::chrono::milliseconds shortestTimeout{0};
    };

    // Two constructors where a default argument would do: GCC 12 cannot take
    // `Options options = {}` inside the class that declares Options.
    BatchLookup();
    explicit BatchLookup(Options options);
    // Drops what is still queued; answers still in flight are discarded when they come.
    ~BatchLookup();
    BatchLookup(const BatchLookup&) = delete;
    BatchLookup& operator=(const BatchLookup&) = delete;

    // Queues one line for the lookup of its address; it is asked from the next call of
    // next() on.
    void submit(const QByteArray& lineText);
    // How many more addresses are worth submitting now.
    std::size_t wanted() const;
    // Submitted addresses whose result next() has not yet returned.
    std::size_t pending() const;
    // The next result in submission order, waiting at most `timeout` for it.
    std::optional<LookupRow> next(std::chrono::milliseconds timeout);
    // At a stop, without waiting: the next result once it has its answer, or
    // as Stopped while a later line's answer has come; nothing after the last
    // line answered.
    std::optional<LookupRow> nextKnown();
    // Submitted lines whose lookups have ended and whose results next() has not
    // yet returned.
    std::size_t endedPending() const;
    // The line that the next result waits for, if it waits.
    std::optional<BatchRows::Waiting> waiting() const;

    // The longest that one call of submit() or next() took in this process,
    // waits included: how long the caller's thread was held here.
    static std::chrono::microseconds longestCall();

private:
    struct State;
    struct Lines;

    // The answers that have come go to their rows.
    void takeFinished();

    std::shared_ptr<State> m_state;
    std::unique_ptr<Lines> m_lines;
};
