#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// The rules that decide how many lookups a batch keeps in flight, as a
// congestion window. No threads and no clock of its own: the caller passes the
// times of sends and answers (and serialises the calls).
//
// - Growth: the window doubles each round trip (slow start) from 32 while the
//   resolver keeps up, then grows by one a round trip.
// - Our own queueing: answer times differ by address (a cache hit, a far zone),
//   so a slow answer is no sign of load. What is: the quickest answers of a round
//   (its lowest eighth) taking much longer than the quickest ever did. That is
//   time spent waiting for a CPU, a worker or the server's queue, which every
//   lookup pays. Then the window stops growing.
// - The rate: a round in which the window grew by half and the answers a second
//   did not grow, while the quickest answers slowed, ends the doubling, and the
//   window comes back to where that round started: more lookups in flight buy
//   nothing there. (Without the quickest answers slowing, it is the slow zones'
//   answers that the larger window has not yet had back.)
//   While our queue shows, the window after two rounds (when it is half of the
//   quickest answers' time, at once) tries as many as the same answers a second
//   need without it (at least a quarter less) for a round: if that brings as
//   many answers a second it halves again while they hold, and stays at the last
//   step that kept them; if the answers drop with the first step the window goes
//   back and doubles again while that pays. While nothing of ours queues, it
//   doubles again now and then, up to where it was last refused. So answers that
//   come at once bring it down to the resolver's real parallelism in a few
//   rounds, and answer times spread by address leave it growing.
// - Refusals and SERVFAIL: load that the resolver sheds. The window halves and
//   the address is asked again, so that no name is lost to our own load.
// - Timeouts: congestion only when most lookups sent about the same time failed
//   too; otherwise the address is silent and the window is left alone. When
//   nothing at all is answered (a dead resolver) the window stays at 32 and
//   nothing is asked again.
class LookupWindow
{
public:
    using Clock = std::chrono::steady_clock;

    // What the window remembers of one send until its lookup ends.
    struct Send
    {
        Clock::time_point at;
        std::uint64_t serial = 0;
        // Shrinks before it: a failure of a lookup sent before the last shrink
        // is no new signal.
        std::size_t epoch = 0;
        std::size_t answersBefore = 0;
        double window = 0;
        int attempt = 1;
    };

    // At most `cap` lookups in flight (0: the default of 512; above 4096: 4096).
    // A failure quicker than `shortestTimeout` (the resolver's shortest wait
    // before a timeout) is a refusal or SERVFAIL: the resolver or server dropping
    // load that we made, however late a busy machine hands it over.
    explicit LookupWindow(std::size_t cap = 0,
                          Clock::duration shortestTimeout = std::chrono::seconds(1));

    // A failure quicker than this is a refusal or SERVFAIL.
    Clock::duration shortestTimeout() const { return m_shortestTimeout; }
    // Lookups allowed in flight now.
    double window() const { return m_window; }
    std::size_t inFlight() const { return m_inFlight; }
    bool hasRoom() const { return double(m_inFlight) < m_window; }
    // The lookup's attempt-th try goes out (1 for its first).
    Send sent(Clock::time_point now, int attempt = 1);
    // An answer: a name, or a firm "none" (NXDOMAIN, no PTR record).
    void answered(const Send& send, Clock::time_point now);
    // A temporary failure (REFUSED, SERVFAIL, or no answer within the
    // resolver's timeout). True when the address should be asked again.
    bool failed(const Send& send, Clock::time_point now);

private:
    void ended(Clock::time_point now);
    void endRound(Clock::time_point now);
    bool othersFailed(std::uint64_t serial) const;
    void shrink(std::size_t sentInEpoch, double floor);
    void cutTo(double window);
    void tryLess(double rate, double lowTime, double factor);

    struct Fate
    {
        std::uint64_t serial = UINT64_MAX;
        enum : std::uint8_t { InFlight, Answered, Failed } state = InFlight;
    };

    Clock::duration m_shortestTimeout;
    double m_cap;
    double m_window;
    double m_threshold;
    // Where doubling again stops: the window of the last refusals (or congested
    // timeouts), else the cap.
    double m_ceiling;
    // The window when the current round started.
    double m_roundWindow;
    std::size_t m_inFlight = 0;
    std::size_t m_epoch = 0;
    std::size_t m_answers = 0;
    // The share of recent lookups that failed.
    double m_failedShare = 0;
    // Every send in order, its fate by serial number.
    std::uint64_t m_nextSerial = 0;
    std::vector<Fate> m_fates;

    // ---- The current round: about a window's worth of answers ----
    Clock::time_point m_roundStart{};
    Clock::time_point m_lastEvent{};
    bool m_started = false;
    // Lookups in flight integrated over the round's time (lookup-seconds).
    double m_inFlightArea = 0;
    std::size_t m_roundAnswers = 0;
    std::size_t m_roundSends = 0;
    std::vector<float> m_roundTimes;
    // The previous round's answers a second and mean lookups in flight.
    double m_lastRate = 0;
    double m_lastInFlight = 0;
    // Doubling; holding (rounds since the last change); a quarter less for a
    // trial round, after a round to settle.
    enum class Phase { Doubling, Holding, TrialSettling, Trial } m_phase = Phase::Doubling;
    int m_heldRounds = 0;
    double m_trialFrom = 0;
    double m_trialRate = 0;
    // The quickest answers' time in the round before the trial's last step.
    double m_trialLow = 0;
    // Steps of the trial's descent that kept the answers a second.
    int m_trialSteps = 0;
    // The quickest answers' time when nothing of ours queues (seconds), and the
    // share of the last round's quickest answers that was queueing.
    double m_baseTime = 0;
    double m_queuedShare = 0;
};
