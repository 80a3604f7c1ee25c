#pragma once

#include "DnsJudge.h"
#include "DnsWindow.h"
#include "LookupOutcome.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// When the DNS engine asks, and what becomes of a lookup whose asks fail: the
// engine's rules without its sockets. No threads and no clock of its own: the
// caller passes the time, sends what sends() holds, and reports how each ask
// ended. DnsJudge judges each end, DnsWindow sizes the asks in flight.
// - Each round asks resolv.conf's servers in order, as glibc does: the next
//   server at once after a refusal or SERVFAIL, after the timeout for silence.
//   The rules below are for a round that no server answered.
// - REFUSED: reasked at once (load: the window halves), up to six times;
//   then the lookup is a server failure.
// - Silence: the next of resolv.conf's attempts, as glibc asks, and a second
//   ask in any case. Where resolv.conf gives one attempt, that second ask is a
//   copy that goes out early, once the first is stale among answers (a few
//   quick answer times), with a short deadline of its own; a copy answered
//   while the first still waits, and quicker than the first had waited, is a
//   query the resolver dropped.
// - SERVFAIL: reasked once a resolver's failure cache has expired (5 s),
//   while other lookups go on; with `thorough`, however long it takes. Again
//   SERVFAIL, the lookup is a server failure. While most first asks get
//   SERVFAIL the failure is the resolver's own (an upstream it marked dead):
//   that second ask goes out a second later.
// - Second asks go out by when they are due, ahead of new lookups.
// - What a resolver holds of ours stays below what common resolvers hold for
//   one client: the asks of the last attempts × timeout left unanswered count
//   (dead zones' too, which a resolver keeps waiting after we gave up), at
//   most 850 (BIND's soft quota is 900, unbound keeps 1,000 waiting), less
//   after a query was dropped.
class DnsPlanner
{
public:
    using Clock = std::chrono::steady_clock;

    struct Settings
    {
        // The user's cap on asks in flight (0: the window's ceiling).
        std::size_t cap = 0;
        bool thorough = false;
        // resolv.conf's attempts, and how long one ask waits for its answer.
        int attempts = 2;
        Clock::duration timeout = std::chrono::seconds(1);
        // resolv.conf's servers (at least one), asked in glibc's order; with
        // `rotate`, each lookup's first one in turn.
        int servers = 1;
        bool rotate = false;
    };
    // An ask to send: the lookup's ticket, and the ask's own number for ended().
    struct Send
    {
        std::uint64_t ticket = 0;
        std::uint64_t ask = 0;
        // Which of the servers to ask.
        int server = 0;
    };
    // A lookup that ended without an answer: NotAnswered or ServerFailure.
    struct Failure
    {
        std::uint64_t ticket = 0;
        LookupOutcome outcome = LookupOutcome::NotAnswered;
    };
    // How long a resolver keeps a SERVFAIL (unbound: 5 s); sooner, the same comes.
    static constexpr auto FailureCacheTime = std::chrono::seconds(5);
    static constexpr int MostRefusals = 6;
    // An upstream that a resolver marked dead comes back within about a second.
    static constexpr auto ResolverRecoveryTime = std::chrono::seconds(1);

    explicit DnsPlanner(Settings settings);

    // How many new lookups may start now.
    std::size_t room() const;
    // A new lookup; its first ask goes into sends().
    void start(std::uint64_t ticket, bool forward, Clock::time_point now);
    // An ask ended. True when its answer ends the lookup (the caller has the
    // answer); failures that end a lookup go into failures().
    bool ended(std::uint64_t ask, AskEnd end, Clock::time_point now);
    // Time passed: due asks, stale asks and their copies, copies' deadlines.
    // `idle`: no new lookup waits to start.
    void tick(Clock::time_point now, bool idle);
    // When tick() has something to do next (Clock::time_point::max(): nothing).
    Clock::time_point nextTick() const;

    std::vector<Send>& sends() { return m_sends; }
    std::vector<Failure>& failures() { return m_failures; }
    bool busy() const { return !m_lookups.empty(); }
    const DnsWindow& window() const { return m_window; }

private:
    struct Lookup
    {
        bool forward = false;
        int rounds = 0;
        // The server of the current round's ask, its first one.
        int server = 0;
        int firstServer = 0;
        int refusals = 0;
        int serverFailures = 0;
        // The asks still awaited (0: none).
        std::uint64_t first = 0;
        std::uint64_t copy = 0;
        bool copySent = false;
        Clock::time_point copyDeadline;
        Clock::time_point sentAt;
        std::size_t answersAtSend = 0;
        bool counted = false;
        bool deferred = false;
        // Its second ask waits for the resolver to recover, not for a cache.
        bool awaitsRecovery = false;
    };
    struct Ask
    {
        std::uint64_t ticket = 0;
        std::uint64_t serial = 0;
        Clock::time_point at;
        bool copy = false;
    };

    bool hasRoom() const;
    void forgetHeld(Clock::time_point now);
    void ask(std::uint64_t ticket, Lookup& lookup, bool copy, Clock::time_point now);
    void newRound(Lookup& lookup);
    void uncount(Lookup& lookup);
    void failed(std::uint64_t ticket, Lookup& lookup, AskEnd end, Clock::time_point now);
    void defer(std::uint64_t ticket, Lookup& lookup, Clock::time_point due);
    void finish(std::uint64_t ticket, Lookup& lookup);
    void sendDue(Clock::time_point now);
    void checkStale(Clock::time_point now);
    bool mayCopy(const Lookup& lookup) const;
    void checkCopies(Clock::time_point now);
    void settleServerFailures();

    Settings m_settings;
    DnsJudge m_judge;
    DnsWindow m_window;
    std::unordered_map<std::uint64_t, Lookup> m_lookups;
    std::unordered_map<std::uint64_t, Ask> m_asks;
    std::uint64_t m_nextAsk = 1;
    int m_nextFirstServer = 0;
    // Lookups counted, in the order they were sent: the oldest turn stale first.
    std::deque<std::pair<std::uint64_t, Clock::time_point>> m_counting;
    std::size_t m_counted = 0;
    std::multimap<Clock::time_point, std::uint64_t> m_due;
    std::multimap<Clock::time_point, std::uint64_t> m_copyDeadlines;
    std::size_t m_deferred = 0;
    // Asks sent within the last attempts × timeout and not answered (timed out
    // ones too): what the resolver may still hold of ours. At most m_heldCap,
    // which a dropped query lowers and answers raise again.
    std::deque<std::pair<Clock::time_point, std::uint64_t>> m_heldOrder;
    std::unordered_set<std::uint64_t> m_held;
    double m_heldCap;
    // Asks sent before this one (by the window's serial) had their cut already.
    std::uint64_t m_heldCutBefore = 0;
    std::size_t m_answers = 0;
    std::size_t m_asksSent = 0;
    std::size_t m_copies = 0;
    std::size_t m_drops = 0;
    std::vector<Send> m_sends;
    std::vector<Failure> m_failures;
};
