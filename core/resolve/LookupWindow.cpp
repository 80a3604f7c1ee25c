#include "LookupWindow.h"

#include <algorithm>
#include <bit>

namespace {

constexpr double MinWindow = 4;
constexpr double DefaultCap = 512;
constexpr double InitialWindow = 32;
// When nothing at all is answered (a resolver that is down or unreachable), the
// window comes down no further than this: there is no load of ours to shed, and
// every line then costs the resolver's whole timeout divided by this.
constexpr double SilentSinceSendFloor = 32;
// The share of recent lookups that failed moves by 1/FailedShareSpan of the way
// to each new one's end: about the last FailedShareSpan lookups count.
constexpr double FailedShareSpan = 16;
// Most recent lookups failed: more than this share of them.
constexpr double MostFailed = 0.5;
// A refusal or SERVFAIL is reasked at once. Failed so again, the address
// is reasked while the resolver sheds load (at most this many times in
// all); else the failure is its own (a dead zone's), after two asks.
constexpr int MaxQuickAttempts = 6;
// Load shows as first asks refused or SERVFAIL that are at least this many and
// one in so many of the last 256 lookups that ended (dead zones among answers
// make a steady few); it counts for this long.
constexpr std::size_t ShedFailures = 8;
constexpr std::size_t ShedShare = 4;
constexpr auto ShedMemory = std::chrono::seconds(1);
// An address refused again without the window having come down since is load
// while the resolver shed this recently (the window hovers at its edge).
constexpr auto ShedRecent = std::chrono::milliseconds(200);
// How fast the shares of answered re-asks follow each new one.
constexpr double ReaskMemory = 1.0 / 8;
// Silent addresses are all reasked while at least this share of those
// reasked were answered; else the 1st, 2nd, 4th, 8th... are, at once, to
// find out (few, so that the batch's end seldom waits for one).
constexpr double DropsReaskAnswered = 1.0 / 8;
// How long the resolver counts as dropping queries after it showed it, and
// the most asks of a silent address meanwhile.
constexpr auto OverloadMemory = std::chrono::seconds(1);
constexpr int MaxSilentAttempts = 2;
// A timeout counts as congestion only when most lookups sent about the same
// time (this many either side) failed too.
constexpr std::uint64_t NeighbourSpan = 32;
// Timeouts among them that tell of drops: at least this many, and this
// share (one in so many) of those that ended.
constexpr std::size_t MinDroppedNeighbours = 6;
constexpr std::size_t DroppedShare = 5;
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
      m_cap(cap == 0 ? DefaultCap : std::min(double(cap), double(MaxInFlight))),
      m_window(std::min(InitialWindow, m_cap)), m_threshold(m_cap), m_ceiling(m_cap),
      m_roundWindow(m_window), m_fates(FateRingSize)
{
    m_roundTimes.reserve(MinRoundAnswers);
}

LookupWindow::Send LookupWindow::sent(Clock::time_point now)
{
    return newSend(now);
}

LookupWindow::Send LookupWindow::reaskSent(Clock::time_point now, const Send& failed)
{
    Send reask = newSend(now);
    reask.attempt = failed.attempt + 1;
    reask.previous = failed.failure;
    reask.previousAt = failed.at;
    reask.previousTook = failed.took;
    reask.previousWindow = failed.window;
    reask.previousEpoch = failed.epoch;
    return reask;
}

LookupWindow::Send LookupWindow::newSend(Clock::time_point now)
{
    if (!m_started) {
        m_started = true;
        m_roundStart = m_lastEvent = now;
    }
    ended(now);
    ++m_inFlight;
    ++m_roundSends;
    Send send{now, m_nextSerial++, m_epoch, m_answers, m_window};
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
    m_failedShare -= m_failedShare / FailedShareSpan;
    m_recentQuick <<= 1;
    reasked(send, true, now);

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

// Queries dropped at `window`: the resolver holds fewer; halved below it.
void LookupWindow::learnDrops(double window)
{
    m_dropWindow = std::min(m_dropWindow, window / 2);
    if (m_window <= window / 2)
        return;
    ++m_epoch;
    m_ceiling = std::min(m_ceiling, window / 2);
    cutTo(window / 2);
}

LookupWindow::Reask LookupWindow::failed(Send& send, Clock::time_point now)
{
    ended(now);
    --m_inFlight;
    m_failedShare += (1 - m_failedShare) / FailedShareSpan;
    ++m_failures;
    m_recentQuick <<= 1;
    reasked(send, false, now);
    send.took = now - send.at;
    const bool quick = send.took < m_shortestTimeout;
    const Reask reask = quick ? quickFailure(send, now) : timeout(send);
    // Failed again as before, the address's own: no sign of anything else.
    const bool asBefore = send.failure == send.previous;
    if (Fate& fate = m_fates[send.serial % FateRingSize]; fate.serial == send.serial)
        fate.state = asBefore ? Fate::FailedAsBefore : quick ? Fate::FailedQuickly : Fate::TimedOut;
    return reask;
}

// Refused or SERVFAIL: load that the server sheds, or the address's own.
LookupWindow::Reask LookupWindow::quickFailure(Send& send, Clock::time_point now)
{
    return send.attempt == 1 ? firstQuickFailure(send, now) : quickFailureOnReask(send, now);
}

// A first ask refused or SERVFAIL: load when many come at once.
LookupWindow::Reask LookupWindow::firstQuickFailure(Send& send, Clock::time_point now)
{
    m_recentQuick.set(0);
    if (manyQuickFailures())
        markShed(now);
    if (m_shedAt + ShedMemory <= now) {
        // Its zone's, as far as is known: a second time, after the lookups in
        // flight (load comes back answered, a dead zone fails again).
        send.failure = Failure::Own;
        return Reask::Later;
    }
    // Each refused since the last cut halves the window again; reasked at
    // once, at the smaller window.
    send.failure = Failure::Shed;
    if (send.epoch == m_epoch)
        shedLoad(now);
    return Reask::Now;
}

// An address refused or SERVFAIL again. Load while many others are refused
// too, or while the resolver sheds at the edge of what it holds and the window
// has not come down since this address's last try (a cut is due each time);
// reasked as well when it was first refused while the resolver shed load.
// Else its own: a dead zone's SERVFAIL repeats at any window.
LookupWindow::Reask LookupWindow::quickFailureOnReask(Send& send, Clock::time_point now)
{
    const bool cameDown = send.window < send.previousWindow;
    const bool many = manyQuickFailures();
    const bool edge = !cameDown && m_shedAt + ShedRecent > now;
    // Refused first while the resolver shed load (before that was known, too).
    const bool shedThen =
        send.previousAt + ShedMemory > m_shedSince && m_shedAt + ShedMemory > send.previousAt;
    if (send.attempt >= MaxQuickAttempts || !(many || edge || shedThen)) {
        send.failure = Failure::Own;
        return Reask::No;
    }
    send.failure = Failure::Shed;
    // Refused again at a window no smaller: a cut is due, or the asks run out
    // before the resolver has room.
    if ((many || !cameDown) && send.epoch == m_epoch)
        shedLoad(now);
    return send.window > m_window ? Reask::Now : Reask::Later;
}

// The resolver sheds load now: an episode goes on, or a new one starts.
void LookupWindow::markShed(Clock::time_point now)
{
    if (m_shedAt + ShedMemory <= now)
        m_shedSince = now;
    m_shedAt = now;
}

// First asks refused or SERVFAIL among the last lookups to end: enough of
// them, and a share that dead zones among answers do not make.
bool LookupWindow::manyQuickFailures() const
{
    const std::size_t ends = std::min(m_answers + m_failures, m_recentQuick.size());
    const std::size_t quick = m_recentQuick.count();
    return quick >= ShedFailures && quick * ShedShare >= ends;
}

// Halves the window for load that the resolver sheds. Doubling stops short of
// where it was once a re-ask shows that it was load (a block of dead zones
// fails the same).
void LookupWindow::shedLoad(Clock::time_point now)
{
    markShed(now);
    m_overloadAt = now;
    if (m_window <= MinWindow)
        return;
    ++m_epoch;
    if (m_pendingCeiling <= 0)
        m_pendingCeiling = m_window;
    cutTo(std::max(m_window / 2, MinWindow));
}

// No answer within the resolver's timeout.
LookupWindow::Reask LookupWindow::timeout(Send& send)
{
    if (send.previous == Failure::Silent) {
        // Silent again: a dead zone, unless the resolver kept dropping.
        send.failure = Failure::Silent;
        return send.attempt < MaxSilentAttempts ? Reask::Later : Reask::No;
    }
    if (othersFailed(send.serial)) {
        send.failure = Failure::Congested;
        // Nothing answered at all: the resolver is down or unreachable, no load
        // of ours to shed; reasking only doubles the wait.
        const bool silentSinceSend = m_answers == send.answersBefore;
        shrink(send, silentSinceSend ? SilentSinceSendFloor : MinWindow);
        if (silentSinceSend)
            return Reask::No;
        m_overloadAt = send.at;
        m_dropWindow = std::min(m_dropWindow, send.window / 2);
        return send.attempt == 1 ? Reask::Now : Reask::Later;
    }
    // Silent among answers: a dead zone, or a query the resolver dropped.
    send.failure = Failure::Silent;
    if (m_answers == send.answersBefore || send.attempt >= MaxSilentAttempts)
        return Reask::No;
    // Many more sent about the same time timed out than silent zones make:
    // queries that the resolver dropped.
    if (const Neighbours around = neighbours(send.serial);
        around.timedOut >= MinDroppedNeighbours &&
        around.timedOut * DroppedShare >= around.answered + around.timedOut) {
        m_overloadAt = send.at;
        if (send.epoch == m_epoch)
            learnDrops(send.window);
    }
    // A probe at once, so that drops are known while the batch runs; the
    // others are decided when their turn comes again (worthReasking()).
    const bool probe = send.attempt == 1 && std::has_single_bit(++m_silent);
    return probe ? Reask::Now : Reask::Later;
}

bool LookupWindow::worthReasking(const Send& failed) const
{
    if (failed.failure != Failure::Silent)
        return true;
    // Sent past the window at which the resolver dropped queries, or about
    // when it showed overload, or while drops are common.
    const bool overloadAround =
        m_overloadAt + OverloadMemory >= failed.at && m_overloadAt <= failed.at + OverloadMemory;
    return overloadAround || failed.window > m_dropWindow ||
           m_silentReaskAnswered >= DropsReaskAnswered;
}

// What the re-ask of a failed address tells: whether its kind of failure was
// load after all.
void LookupWindow::reasked(const Send& send, bool answered, Clock::time_point now)
{
    switch (send.previous) {
    case Failure::Shed:
    case Failure::Own:
        if (answered) {
            // Refused, then answered: a resolver that has trouble about now.
            // Refused quicker than the quickest answers come, without asking
            // anyone: load that it sheds (a SERVFAIL after asking a slow zone
            // is that zone's). A cut for load was right: doubling stops short
            // of where it was.
            m_overloadAt = now;
            if (std::chrono::duration<double>(send.previousTook).count() < m_baseTime &&
                send.previousEpoch == m_epoch)
                shedLoad(now);
            if (m_pendingCeiling > 0)
                m_ceiling = std::min(m_ceiling, m_pendingCeiling);
            m_pendingCeiling = 0;
        }
        break;
    case Failure::Silent:
        m_silentReaskAnswered += ((answered ? 1 : 0) - m_silentReaskAnswered) * ReaskMemory;
        if (answered) {
            // A query the resolver dropped: we sent past what it holds.
            m_overloadAt = now;
            if (send.previousEpoch == m_epoch)
                learnDrops(send.previousWindow);
        }
        break;
    case Failure::None:
    case Failure::Congested:
        break;
    }
}

// The fates of the lookups sent just before and after `serial`.
LookupWindow::Neighbours LookupWindow::neighbours(std::uint64_t serial) const
{
    Neighbours around;
    const std::uint64_t first = serial > NeighbourSpan ? serial - NeighbourSpan : 0;
    const std::uint64_t last = std::min(serial + NeighbourSpan, m_nextSerial - 1);
    for (std::uint64_t other = first; other <= last; ++other) {
        const Fate& fate = m_fates[other % FateRingSize];
        if (other == serial || fate.serial != other)
            continue;
        around.answered += fate.state == Fate::Answered;
        around.failedQuickly += fate.state == Fate::FailedQuickly;
        around.timedOut += fate.state == Fate::TimedOut;
    }
    return around;
}

bool LookupWindow::othersFailed(std::uint64_t serial) const
{
    const Neighbours around = neighbours(serial);
    const std::size_t failed = around.failedQuickly + around.timedOut;
    // None of them finished, or forgotten: the recent share decides.
    if (around.answered + failed == 0)
        return m_failedShare > MostFailed;
    return failed > around.answered;
}

// Halves the window below where `send` went out, once for the sends of an
// epoch: a timeout tells of the window a second ago, not of now.
void LookupWindow::shrink(const Send& send, double floor)
{
    floor = std::min(floor, m_cap);
    if (send.epoch != m_epoch || m_window <= floor)
        return;
    ++m_epoch;
    // Refused there: doubling again stops short of it.
    m_ceiling = std::min(m_window, send.window);
    cutTo(std::max(m_ceiling / 2, floor));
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
