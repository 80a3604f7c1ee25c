#pragma once

#include "InFlightCap.h"

#include <bitset>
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
// - Refusals and SERVFAIL: quicker than a timeout. Load that the resolver
//   sheds when many come at once (a quarter of the last lookups to end): then
//   each halves the window (once a cut) and its address is reasked at
//   once, up to six times, so
//   that no name is lost to our own load. Otherwise the failure is the
//   address's own (a recursive resolver's SERVFAIL for a zone whose name
//   servers do not answer): the window stays and the address is asked a
//   second time after the lookups in flight; failing at once again, its row
//   is a server failure.
// - Timeouts: congestion only when most lookups sent about the same time failed
//   too; otherwise the address is silent and the window is left alone. A
//   resolver that drops queries on overflow makes them look silent, so a
//   silent address is reasked when its turn comes if the resolver showed
//   overload about then (congestion, shed load, many timeouts at once, a
//   dropped query) or it was sent past half the window where queries were
//   dropped. The 1st, 2nd, 4th, 8th... silent addresses are asked
//   again at once to find out. One answered then is a query the resolver
//   dropped: the window halves below where it was sent, and doubling stops
//   short of it. When nothing at all is answered (a dead resolver) the window
//   stays at 32 and nothing is reasked.
class LookupWindow
{
public:
    using Clock = std::chrono::steady_clock;

    // How a lookup failed, as the window judged it.
    enum class Failure : std::uint8_t {
        None,      // not failed (yet)
        Shed,      // refused or SERVFAIL among many: load the resolver sheds
        Own,       // refused or SERVFAIL alone among answers: the address's zone
        Congested, // timed out among many
        Silent,    // timed out among answers
    };
    // What to do with the address of a failed lookup.
    enum class Reask : std::uint8_t {
        No,    // the failure is its row's outcome
        Now,   // at the front of the queue
        Later, // at the back: a second ask before the batch ends
    };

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
        // How this lookup failed (set by failed()), and how the address's
        // previous ask had failed: when, how fast, its window and epoch.
        Failure failure = Failure::None;
        Clock::duration took{};
        Failure previous = Failure::None;
        Clock::time_point previousAt{};
        Clock::duration previousTook{};
        double previousWindow = 0;
        std::size_t previousEpoch = 0;

        // Failed at once when reasked: the resolver could not reach the
        // address's zone.
        bool serverFailure() const
        {
            return attempt >= 2 && (failure == Failure::Shed || failure == Failure::Own);
        }
    };

    // At most `cap` lookups in flight (0: the default of 512), MaxInFlight at most.
    // A failure quicker than `shortestTimeout` (the resolver's shortest wait
    // before a timeout) is a refusal or SERVFAIL: the resolver or server dropping
    // load that we made, however late a busy machine hands it over.
    explicit LookupWindow(std::size_t cap = 0,
                          Clock::duration shortestTimeout = std::chrono::seconds(1));

    // Lookups allowed in flight now.
    double window() const { return m_window; }
    std::size_t inFlight() const { return m_inFlight; }
    bool hasRoom() const { return double(m_inFlight) < m_window; }
    // An address's first ask goes out.
    Send sent(Clock::time_point now);
    // The address of `failed` is reasked.
    Send reaskSent(Clock::time_point now, const Send& failed);
    // An answer: a name, or a firm "none" (NXDOMAIN, no PTR record).
    void answered(const Send& send, Clock::time_point now);
    // A temporary failure (REFUSED, SERVFAIL, or no answer within the
    // resolver's timeout): judges it into `send.failure` and tells whether
    // and when the address is reasked.
    Reask failed(Send& send, Clock::time_point now);
    // Whether the address of `failed`, to be reasked later, is still worth
    // it when its turn comes: a silent address is, when the resolver showed
    // overload about then; else it is not answered.
    bool worthReasking(const Send& failed) const;

private:
    void ended(Clock::time_point now);
    void endRound(Clock::time_point now);
    Send newSend(Clock::time_point now);
    Reask quickFailure(Send& send, Clock::time_point now);
    Reask firstQuickFailure(Send& send, Clock::time_point now);
    Reask quickFailureOnReask(Send& send, Clock::time_point now);
    bool manyQuickFailures() const;
    void markShed(Clock::time_point now);
    void shedLoad(Clock::time_point now);
    Reask timeout(Send& send);
    void reasked(const Send& send, bool answered, Clock::time_point now);
    struct Neighbours
    {
        std::size_t answered = 0;
        std::size_t failedQuickly = 0;
        std::size_t timedOut = 0;
    };
    Neighbours neighbours(std::uint64_t serial) const;
    bool othersFailed(std::uint64_t serial) const;
    void learnDrops(double window);

    void shrink(const Send& send, double floor);
    void cutTo(double window);
    void tryLess(double rate, double lowTime, double factor);

    struct Fate
    {
        std::uint64_t serial = UINT64_MAX;
        // FailedAsBefore: as the address's previous ask did, no sign of load.
        enum : std::uint8_t {
            InFlight,
            Answered,
            FailedQuickly,
            TimedOut,
            FailedAsBefore
        } state = InFlight;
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
    std::size_t m_failures = 0;
    // The share of recent lookups that failed.
    double m_failedShare = 0;
    // A shrink for shed load sets the ceiling once a re-ask is answered.
    double m_pendingCeiling = 0;
    // The last 256 lookups that ended, newest first: set for a first ask
    // refused or SERVFAIL.
    std::bitset<256> m_recentQuick;
    // Of recent silent addresses reasked, the share answered: queries
    // that the resolver dropped.
    double m_silentReaskAnswered = 0;
    // Half the smallest window at which the resolver dropped queries: a
    // timeout of a lookup sent past it may be one.
    double m_dropWindow = double(MaxInFlight);
    std::size_t m_silent = 0;
    // When the resolver last showed overload: shed load or a dropped query.
    Clock::time_point m_overloadAt = Clock::time_point::min();
    // When the resolver last shed load: refusals in a row, or one answered
    // when reasked.
    Clock::time_point m_shedAt = Clock::time_point::min();
    // When the current (or last) episode of shedding began.
    Clock::time_point m_shedSince = Clock::time_point::min();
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
