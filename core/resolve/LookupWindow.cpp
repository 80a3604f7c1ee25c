#include "LookupWindow.h"

#include <algorithm>

namespace {

constexpr double MinWindow = 4;
constexpr double DefaultCap = 512;
constexpr double MaxCap = 4096;
constexpr double InitialWindow = 32;
// When nothing at all is answered (a resolver that is down or unreachable), the
// window comes down no further than this: there is no load of ours to shed, and
// every line then costs the resolver's whole timeout divided by this.
constexpr double UnansweredFloor = 32;
// A refused address is asked again as long as the window has come down since
// its last try, at most this many times.
constexpr int MaxQuickAttempts = 6;
// A timeout counts as congestion only when most lookups sent about the same
// time (this many either side) failed too.
constexpr std::uint64_t Neighbours = 32;
// Sends remembered for that judgement; older ones count as unknown.
constexpr std::size_t FateRingSize = 1 << 16;
// A round ends after this many answers, or half a window if more: enough that
// its quickest eighth is a few answers even when answer times differ by address.
constexpr std::size_t MinRoundAnswers = 32;
constexpr std::size_t QuickestEighth = 8;
// And lasts at least this long, so that its answers a second are measured over
// more than the scheduler's own hiccups when answers come at once.
constexpr auto MinRoundTime = std::chrono::milliseconds(20);
// How fast the quickest answers' base time forgets a low: over about this long,
// so that a server that became slower for good is not taken for our queue.
constexpr double BaseMemorySeconds = 10;
// Shares of the quickest answers' time spent queueing: below the first the
// window grows by one a round trip, and above it a window held for a while
// tries fewer; above the second it does not grow (the CPU or the server is busy:
// more lookups would only wait); above the third the doubling ends and a held
// window tries a quarter less at once.
constexpr double FewQueued = 0.25;
constexpr double HalfQueued = 0.5;
constexpr double MostQueued = 0.75;
// The rate rule: a round with at least this many more lookups in flight than
// the last, and answers a second that grew by less than the second factor, ends
// the doubling, and the window comes back to where the round started. Generous, because a round
// that starts many slow lookups sees their answers only later.
constexpr double RateWindowGrowth = 1.5;
constexpr double RateGain = 1.1;
// While some of the quickest answers' time is queueing, every this many rounds of
// holding the window tries a quarter less (while none is, it doubles again, up to where it
// was last refused). A trial stays at its window when that round's answers a
// second are at least this share of the best before it.
constexpr int RoundsBetweenTrials = 8;
constexpr double TrialFactor = 0.75;
constexpr double TrialKept = 0.95;
// Each further step of a trial that kept the answers a second halves the window.
constexpr double DescentFactor = 0.5;
// A trial's quickest answers must take at most this share of their time before
// it: fewer lookups in flight that left them as slow shrank no queue of ours.
constexpr double QuickerKept = 0.8;
// After the rate rule, the first step of a trial goes to as many lookups as the
// same answers a second need without our queue (Little's law: the window times
// the queue-free share of the quickest answers' time), at most this much off: a
// rate that drops with it is still measured against a window of the same order.
constexpr double MinTrialFactor = 0.25;

} // namespace

LookupWindow::LookupWindow(std::size_t cap, Clock::duration shortestTimeout)
    : m_shortestTimeout(shortestTimeout),
      m_cap(cap == 0 ? DefaultCap : std::min(double(cap), MaxCap)),
      m_window(std::min(InitialWindow, m_cap)), m_threshold(m_cap), m_ceiling(m_cap),
      m_roundWindow(m_window), m_fates(FateRingSize)
{
    m_roundTimes.reserve(MinRoundAnswers);
}

LookupWindow::Send LookupWindow::sent(Clock::time_point now, int attempt)
{
    if (!m_started) {
        m_started = true;
        m_roundStart = m_lastEvent = now;
    }
    ended(now);
    ++m_inFlight;
    ++m_roundSends;
    Send send{now, m_nextSerial++, m_epoch, m_answers, m_window, attempt};
    m_fates[send.serial % FateRingSize] = {send.serial, Fate::InFlight};
    return send;
}

// Integrates the lookups in flight up to `now`, before their count changes.
void LookupWindow::ended(Clock::time_point now)
{
    if (now > m_lastEvent) {
        m_inFlightArea +=
            double(m_inFlight) * std::chrono::duration<double>(now - m_lastEvent).count();
        m_lastEvent = now;
    }
}

void LookupWindow::answered(const Send& send, Clock::time_point now)
{
    ended(now);
    const bool used = double(m_inFlight) * 2 >= m_window;
    --m_inFlight;
    ++m_answers;
    if (Fate& fate = m_fates[send.serial % FateRingSize]; fate.serial == send.serial)
        fate.state = Fate::Answered;
    m_failedShare -= m_failedShare / 16;

    m_roundTimes.push_back(std::chrono::duration<float>(now - send.at).count());
    if (++m_roundAnswers >= std::max(MinRoundAnswers, std::size_t(m_window / 2)) &&
        now - m_roundStart >= MinRoundTime)
        endRound(now);

    // A window that is not half used tells nothing of the resolver, and a trial
    // keeps its size: it stays.
    if (!used || m_phase == Phase::TrialSettling || m_phase == Phase::Trial)
        return;
    if (m_window < std::min(m_threshold, 2 * m_roundWindow) && m_queuedShare < HalfQueued)
        m_window += 1; // doubles each round trip, and each round at most
    else if (m_queuedShare < FewQueued)
        m_window += 1 / m_window; // one more a round trip
    m_window = std::min(m_window, m_cap);
}

void LookupWindow::endRound(Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - m_roundStart).count();
    const auto low = m_roundTimes.begin() + std::ptrdiff_t(m_roundTimes.size() / QuickestEighth);
    std::nth_element(m_roundTimes.begin(), low, m_roundTimes.end());
    const double lowTime = *low;
    const double rate = seconds > 0 ? double(m_roundAnswers) / seconds : 0;
    const double inFlight = seconds > 0 ? m_inFlightArea / seconds : 0;
    // A round in which the window was not refilled (the batch's end, no more
    // lines read yet, or a window just cut) answers only what is left, the
    // slowest: it tells nothing, not even of the quickest answers.
    if (m_roundSends * 2 >= m_roundAnswers) {
        if (m_baseTime <= 0 || lowTime < m_baseTime)
            m_baseTime = lowTime;
        else
            m_baseTime += (lowTime - m_baseTime) * std::min(1.0, seconds / BaseMemorySeconds);
        m_queuedShare = lowTime > 0 ? 1 - m_baseTime / lowTime : 0;
        switch (m_phase) {
        case Phase::Doubling:
            // The growth of this round bought nothing, and the quickest answers
            // slowed with it (without that, it is the answers of slow zones that
            // the larger window has sent and not yet had back): back to where
            // the round started, and fewer may do.
            if (m_lastRate > 0 && inFlight >= m_lastInFlight * RateWindowGrowth &&
                rate < m_lastRate * RateGain && m_queuedShare >= FewQueued) {
                cutTo(m_roundWindow);
                tryLess(rate, lowTime, std::max(MinTrialFactor, 1 - m_queuedShare));
            } else if (m_queuedShare > MostQueued) {
                cutTo(m_window); // most of even the quickest answers' time is waiting
            }
            break;
        case Phase::Holding:
            ++m_heldRounds;
            // Even the quickest answers wait: fewer may do.
            if (m_queuedShare > MostQueued ||
                (m_queuedShare >= FewQueued && m_heldRounds >= RoundsBetweenTrials)) {
                tryLess(rate, lowTime, TrialFactor);
            } else if (m_heldRounds >= RoundsBetweenTrials && m_queuedShare < FewQueued) {
                // Nothing of ours queues: a larger window may pay after all.
                m_threshold = m_ceiling;
                m_phase = Phase::Doubling;
            }
            break;
        case Phase::TrialSettling:
            m_phase = Phase::Trial;
            break;
        case Phase::Trial:
            // Kept when the answers a second held and the quickest answers came
            // quicker: our queue shrank. Without the second, the rate is that of
            // slow zones' answers sent before the trial, still coming in.
            if (rate >= m_trialRate * TrialKept && lowTime <= m_trialLow * QuickerKept) {
                // As many answers with fewer in flight: half as many may do too
                // (answers at once come down to the resolver's real parallelism
                // in a few steps). Measured against the best rate of the descent.
                m_trialRate = std::max(m_trialRate, rate);
                m_trialLow = lowTime;
                m_trialFrom = m_window;
                ++m_trialSteps;
                if (m_window * DescentFactor >= MinWindow) {
                    cutTo(m_window * DescentFactor);
                    m_phase = Phase::TrialSettling;
                }
            } else if (m_trialSteps > 0) {
                // A step of the descent too far: back to the last that kept the rate.
                m_window = m_trialFrom;
                m_threshold = m_window;
                m_phase = Phase::Holding;
            } else {
                // The answers dropped with the window: it was worth its size,
                // and more may be.
                m_window = m_trialFrom;
                m_threshold = m_ceiling;
                m_phase = Phase::Doubling;
            }
            break;
        }
    }
    if (seconds > 0) {
        m_lastRate = rate;
        m_lastInFlight = inFlight;
    }
    m_roundStart = now;
    m_roundWindow = m_window;
    m_inFlightArea = 0;
    m_roundAnswers = 0;
    m_roundSends = 0;
    m_roundTimes.clear();
}

bool LookupWindow::failed(const Send& send, Clock::time_point now)
{
    ended(now);
    --m_inFlight;
    if (Fate& fate = m_fates[send.serial % FateRingSize]; fate.serial == send.serial)
        fate.state = Fate::Failed;
    m_failedShare += (1 - m_failedShare) / 16;

    if (now - send.at < m_shortestTimeout) {
        // Refused or SERVFAIL: load that the server sheds.
        shrink(send.epoch, MinWindow);
        return send.attempt < MaxQuickAttempts && (send.attempt == 1 || send.window > m_window);
    }
    // A timeout: silence, unless the lookups sent about the same time mostly
    // failed too.
    if (!othersFailed(send.serial))
        return false;
    // Nothing answered at all: the resolver is down or unreachable, no load of
    // ours to shed; asking again only doubles the wait.
    const bool unanswered = m_answers == send.answersBefore;
    shrink(send.epoch, unanswered ? UnansweredFloor : MinWindow);
    return !unanswered && send.attempt == 1;
}

bool LookupWindow::othersFailed(std::uint64_t serial) const
{
    std::size_t answered = 0;
    std::size_t failed = 0;
    const std::uint64_t first = serial > Neighbours ? serial - Neighbours : 0;
    const std::uint64_t last = std::min(serial + Neighbours, m_nextSerial - 1);
    for (std::uint64_t other = first; other <= last; ++other) {
        const Fate& fate = m_fates[other % FateRingSize];
        if (other == serial || fate.serial != other)
            continue;
        answered += fate.state == Fate::Answered;
        failed += fate.state == Fate::Failed;
    }
    // None of them finished, or forgotten: the recent share decides.
    if (answered + failed == 0)
        return m_failedShare > 0.5;
    return failed > answered;
}

void LookupWindow::shrink(std::size_t sentInEpoch, double floor)
{
    floor = std::min(floor, m_cap);
    if (sentInEpoch != m_epoch || m_window <= floor)
        return;
    ++m_epoch;
    // Refused there: doubling again stops short of it.
    m_ceiling = m_window;
    cutTo(std::max(m_window / 2, floor));
}

// A trial round with fewer lookups in flight: the window times `factor`.
void LookupWindow::tryLess(double rate, double lowTime, double factor)
{
    const double target = m_window * std::min(TrialFactor, factor);
    if (target < MinWindow) {
        cutTo(m_window);
        return;
    }
    m_trialFrom = m_window;
    m_trialRate = rate;
    m_trialLow = lowTime;
    m_trialSteps = 0;
    cutTo(target);
    m_phase = Phase::TrialSettling;
}

// Sets the window and holds it there (grows by one a round trip at most).
void LookupWindow::cutTo(double window)
{
    m_window = std::max(std::min(window, m_window), std::min(MinWindow, m_cap));
    m_threshold = m_window;
    m_phase = Phase::Holding;
    m_heldRounds = 0;
}
