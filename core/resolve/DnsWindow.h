#pragma once

#include "DnsJudge.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// How many asks the DNS engine keeps in flight, set from the judgements of the
// asks that end (DnsJudge). No threads and no clock of its own.
// - Growth: one more for each answer (so the window doubles each answer time,
//   however long that is) up to the threshold, then one more a window of answers.
// - Load halves it, once for the asks sent before the cut: a refusal (a
//   forwarder's limit), or a query the resolver dropped (a copy answered first).
//   The threshold then stays at the halved window.
// - Our own queueing: when the quickest answers of two rounds in a row take
//   four times as long as the quickest ever did and 10 ms more, the time goes
//   to waiting for a CPU or a queue, so the window comes down by a quarter.
// - Server failures and silence never move it: they are the address's own.
// - An ask that has waited longer than a few quick answer times no longer
//   counts (stale()), so that dead zones cannot hold the window from live ones.
class DnsWindow
{
public:
    using Clock = std::chrono::steady_clock;
    // What common resolvers hold for one client: unbound 1,000 waiting replies,
    // BIND a soft quota of 900 clients.
    static constexpr double Ceiling = 800;
    static constexpr double Start = 128;
    static constexpr double Floor = 4;

    // `cap`: the user's cap on asks in flight (0: the ceiling).
    explicit DnsWindow(std::size_t cap = 0);

    double window() const { return m_window; }
    // The serial number of the next ask sent.
    std::uint64_t sent() { return m_nextSerial++; }
    // An ask sent as `serial` ended `judgement`, after `took`.
    void ended(std::uint64_t serial, Judgement judgement, Clock::duration took);
    // The quickest answers' time (the tenth percentile of recent answers);
    // zero until answers have come.
    Clock::duration quickTime() const { return m_quick; }
    // How long an ask waits before it no longer counts against the window
    // (forever until answers have come).
    Clock::duration staleAfter() const;
    bool stale(Clock::duration waited) const { return waited >= staleAfter(); }

private:
    void grow();
    void cut(std::uint64_t serial);
    void measure(Clock::duration took);
    void endRound();

    double m_cap;
    double m_window = Start;
    double m_threshold;
    std::uint64_t m_nextSerial = 0;
    // Asks sent before this one had their cut already.
    std::uint64_t m_cutBefore = 0;
    Clock::duration m_quick{};
    // The least quick time of any round: our queue empty.
    Clock::duration m_baseQuick = Clock::duration::max();
    int m_slowRounds = 0;
    std::vector<Clock::duration> m_round;
};
