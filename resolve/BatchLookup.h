#pragma once

#include "LookupOutcome.h"

#include <QByteArray>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

// Looks up many addresses at once on worker threads and gives the names back in
// the order the addresses were submitted. How many lookups are in flight adapts
// to the resolver like a congestion window: it grows while answers come back and
// shrinks when the resolver reports temporary failures (a timeout, SERVFAIL,
// REFUSED), and a lookup that failed that way is asked again.
class BatchLookup
{
public:
    struct Result
    {
        QByteArray addressText;
        QByteArray hostName;
        LookupOutcome outcome = LookupOutcome::NotAnAddress;
        // The address asked in its standard form (63.1.2.3 for 077.1.2.3); empty
        // when nothing was asked.
        QByteArray askedAddress;
    };

    BatchLookup();
    // Drops what is still queued; answers still in flight are discarded when they come.
    ~BatchLookup();
    BatchLookup(const BatchLookup&) = delete;
    BatchLookup& operator=(const BatchLookup&) = delete;

    // Queues one address text for lookup (each is asked once, no cache).
    void submit(const QByteArray& addressText);
    // How many more addresses are worth submitting now.
    std::size_t wanted() const;
    // Submitted addresses whose result next() has not yet returned.
    std::size_t pending() const;
    // The next result in submission order, waiting at most `timeout` for it.
    std::optional<Result> next(std::chrono::milliseconds timeout);

private:
    struct State;

    std::shared_ptr<State> m_state;
};
