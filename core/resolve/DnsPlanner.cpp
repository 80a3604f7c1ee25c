#include "DnsPlanner.h"

#include <algorithm>

namespace {

using std::chrono::milliseconds;

// Early copies at most: a few to start, a tenth of the asks, more while they
// find dropped queries.
constexpr std::size_t CopiesAtStart = 16;
constexpr std::size_t AsksPerCopy = 10;
constexpr std::size_t CopiesPerDrop = 4;
// Answers since an ask was sent before it may be copied: it is late among others.
constexpr std::size_t AnswersBeforeCopy = 4;
// Asks of an address that stays silent, whatever resolv.conf's attempts.
constexpr int SilentAsks = 2;
// A copy's deadline: this many quick answer times, at least the minimum.
constexpr int CopyQuickTimes = 8;
constexpr auto CopyDeadlineAtLeast = milliseconds(100);
// Asks that a resolver holds for us at most, stale and timed out ones included.
constexpr double MostHeld = 850;
constexpr double LeastHeld = 16;

} // namespace

DnsPlanner::DnsPlanner(Settings settings)
    : m_settings(settings), m_window(settings.cap), m_heldCap(MostHeld)
{}

bool DnsPlanner::hasRoom() const
{
    return room() > 0;
}

std::size_t DnsPlanner::room() const
{
    const auto window = std::size_t(m_window.window());
    const auto held = std::size_t(m_heldCap);
    return std::min(window - std::min(m_counted, window), held - std::min(m_held.size(), held));
}

void DnsPlanner::forgetHeld(Clock::time_point now)
{
    const auto heldFor = m_settings.attempts * m_settings.timeout;
    while (!m_heldOrder.empty() && m_heldOrder.front().first + heldFor <= now) {
        m_held.erase(m_heldOrder.front().second);
        m_heldOrder.pop_front();
    }
}

void DnsPlanner::start(std::uint64_t ticket, bool forward, Clock::time_point now)
{
    Lookup& lookup = m_lookups[ticket];
    lookup.forward = forward;
    newRound(lookup);
    ask(ticket, lookup, false, now);
}

// A round starts at the first server, or with `rotate` at the next in turn.
void DnsPlanner::newRound(Lookup& lookup)
{
    if (lookup.rounds == 0 && m_settings.rotate)
        lookup.firstServer = m_nextFirstServer++ % std::max(m_settings.servers, 1);
    lookup.server = lookup.firstServer;
}

void DnsPlanner::ask(std::uint64_t ticket, Lookup& lookup, bool copy, Clock::time_point now)
{
    const std::uint64_t number = m_nextAsk++;
    m_asks.emplace(number, Ask{ticket, m_window.sent(), now, copy});
    m_sends.push_back({ticket, number, lookup.server});
    m_held.insert(number);
    m_heldOrder.emplace_back(now, number);
    ++m_asksSent;
    if (copy) {
        lookup.copy = number;
        lookup.copySent = true;
        ++m_copies;
        const Clock::duration deadline = std::min<Clock::duration>(
            std::max<Clock::duration>(CopyQuickTimes * m_window.quickTime(), CopyDeadlineAtLeast),
            m_settings.timeout);
        lookup.copyDeadline = now + deadline;
        m_copyDeadlines.emplace(lookup.copyDeadline, ticket);
        return;
    }
    lookup.first = number;
    if (lookup.server == lookup.firstServer)
        ++lookup.rounds;
    lookup.sentAt = now;
    lookup.answersAtSend = m_answers;
    if (!lookup.counted) {
        lookup.counted = true;
        ++m_counted;
    }
    m_counting.emplace_back(ticket, now);
}

void DnsPlanner::uncount(Lookup& lookup)
{
    if (lookup.counted) {
        lookup.counted = false;
        --m_counted;
    }
}

bool DnsPlanner::ended(std::uint64_t number, AskEnd end, Clock::time_point now)
{
    const auto found = m_asks.find(number);
    if (found == m_asks.end())
        return false;
    const Ask sent = found->second;
    m_asks.erase(found);
    const auto lookupFound = m_lookups.find(sent.ticket);
    // An ask whose lookup has ended, or a copy past its deadline.
    if (lookupFound == m_lookups.end())
        return false;
    Lookup& lookup = lookupFound->second;
    std::uint64_t& awaited = sent.copy ? lookup.copy : lookup.first;
    if (awaited != number)
        return false;
    awaited = 0;
    // A copy answered while the first still waits, and quicker than the first
    // had waited when the copy went out: the first was lost. (A resolver that
    // answers both at once, as it asks upstream once for both, lost nothing.)
    const bool copyWhileFirstWaits =
        sent.copy && lookup.first != 0 && now - sent.at < sent.at - lookup.sentAt;
    if (end != AskEnd::Timeout)
        m_held.erase(number);
    // A quick end of a lookup's first ask: what the resolver says of itself.
    const bool quickFirstAsk = !sent.copy && lookup.rounds == 1 &&
                               lookup.server == lookup.firstServer &&
                               !m_window.stale(now - sent.at);
    const Judgement judgement = m_judge.judge(end, copyWhileFirstWaits, quickFirstAsk);
    m_window.ended(sent.serial, judgement, now - sent.at);
    // Once for the asks sent before the cut, as the window is cut.
    if (judgement == Judgement::Dropped && sent.serial >= m_heldCutBefore) {
        m_heldCap = std::max(LeastHeld, std::min(m_heldCap, double(m_held.size())) / 2);
        m_heldCutBefore = m_asksSent;
    } else if (judgement == Judgement::Answered)
        m_heldCap = std::min(MostHeld, m_heldCap + 1 / m_heldCap);
    if (judgement == Judgement::Answered || judgement == Judgement::Dropped)
        ++m_answers;
    m_drops += judgement == Judgement::Dropped;
    if (end == AskEnd::Answer) {
        finish(sent.ticket, lookup);
        return true;
    }
    failed(sent.ticket, lookup, end, now);
    return false;
}

// A failed ask: another ask may still answer; else reasked or ended.
void DnsPlanner::failed(std::uint64_t ticket, Lookup& lookup, AskEnd end, Clock::time_point now)
{
    if (lookup.first != 0 || lookup.copy != 0)
        return;
    // The round's next server, as glibc asks it.
    const int servers = std::max(m_settings.servers, 1);
    const int next = (lookup.server + 1) % servers;
    if (next != lookup.firstServer && end != AskEnd::Answer) {
        lookup.server = next;
        ask(ticket, lookup, false, now);
        return;
    }
    uncount(lookup);
    newRound(lookup);
    switch (end) {
    case AskEnd::Refused:
        if (++lookup.refusals < MostRefusals) {
            defer(ticket, lookup, now);
            return;
        }
        break;
    case AskEnd::ServFail:
        // Once more: after the failure cache, or soon when the resolver
        // itself fails (an upstream it marked dead comes back within a second);
        // not when an early copy asked it twice already.
        lookup.awaitsRecovery = m_judge.resolverFails();
        if (++lookup.serverFailures < 2 && (!lookup.copySent || lookup.awaitsRecovery)) {
            defer(ticket, lookup,
                  now + (lookup.awaitsRecovery ? Clock::duration(ResolverRecoveryTime)
                                               : Clock::duration(FailureCacheTime)));
            return;
        }
        break;
    case AskEnd::Timeout:
        // glibc's attempts, and a second ask in any case, unless a copy
        // already made it: a resolver may have dropped the first.
        if (!lookup.copySent && lookup.rounds < std::max(m_settings.attempts, SilentAsks)) {
            defer(ticket, lookup, now);
            return;
        }
        break;
    case AskEnd::Answer:
        return;
    }
    const bool serverFailure = end != AskEnd::Timeout;
    m_failures.push_back(
        {ticket, serverFailure ? LookupOutcome::ServerFailure : LookupOutcome::NotAnswered});
    finish(ticket, lookup);
}

void DnsPlanner::defer(std::uint64_t ticket, Lookup& lookup, Clock::time_point due)
{
    lookup.deferred = true;
    ++m_deferred;
    m_due.emplace(due, ticket);
}

void DnsPlanner::finish(std::uint64_t ticket, Lookup& lookup)
{
    uncount(lookup);
    if (lookup.deferred)
        --m_deferred;
    m_lookups.erase(ticket);
}

void DnsPlanner::tick(Clock::time_point now, bool idle)
{
    forgetHeld(now);
    sendDue(now);
    checkStale(now);
    checkCopies(now);
    // Nothing else to do: a SERVFAIL waiting for its second ask is a server failure.
    // Not while the resolver itself fails: those second asks find the names.
    if (!m_settings.thorough && idle && m_deferred > 0 && m_lookups.size() == m_deferred &&
        !m_judge.resolverFails())
        settleServerFailures();
}

DnsPlanner::Clock::time_point DnsPlanner::nextTick() const
{
    auto next = Clock::time_point::max();
    if (!m_due.empty() && hasRoom())
        next = std::min(next, m_due.begin()->first);
    if (!m_copyDeadlines.empty())
        next = std::min(next, m_copyDeadlines.begin()->first);
    if (!m_counting.empty() && m_window.staleAfter() != Clock::duration::max())
        next = std::min(next, m_counting.front().second + m_window.staleAfter());
    // Room again once held asks are forgotten.
    if (!m_heldOrder.empty() && !hasRoom())
        next = std::min(next, m_heldOrder.front().first + m_settings.attempts * m_settings.timeout);
    return next;
}

void DnsPlanner::sendDue(Clock::time_point now)
{
    while (!m_due.empty() && m_due.begin()->first <= now && hasRoom()) {
        const std::uint64_t ticket = m_due.begin()->second;
        m_due.erase(m_due.begin());
        const auto found = m_lookups.find(ticket);
        if (found == m_lookups.end() || !found->second.deferred)
            continue;
        Lookup& lookup = found->second;
        lookup.deferred = false;
        --m_deferred;
        ask(ticket, lookup, false, now);
    }
}

// Asks waiting long among quick answers stop counting, and may get an early copy.
void DnsPlanner::checkStale(Clock::time_point now)
{
    while (!m_counting.empty() && m_window.stale(now - m_counting.front().second)) {
        const auto [ticket, at] = m_counting.front();
        m_counting.pop_front();
        const auto found = m_lookups.find(ticket);
        if (found == m_lookups.end())
            continue;
        Lookup& lookup = found->second;
        if (lookup.first == 0 || lookup.sentAt != at)
            continue;
        uncount(lookup);
        if (mayCopy(lookup))
            ask(ticket, lookup, true, now);
    }
}

bool DnsPlanner::mayCopy(const Lookup& lookup) const
{
    // Only in the first round, and only where resolv.conf gives no second
    // round: glibc's second attempt asks again after the timeout anyway, and a
    // resolver slow beyond it (asking a far zone again) answers that one.
    if (m_settings.attempts > 1 || lookup.forward || lookup.copySent || lookup.rounds > 1 ||
        m_judge.mostSilent())
        return false;
    if (m_answers - lookup.answersAtSend < AnswersBeforeCopy)
        return false;
    return m_copies < CopiesAtStart + m_asksSent / AsksPerCopy + CopiesPerDrop * m_drops;
}

// A copy past its deadline: silent too, unless its first ask still waits.
void DnsPlanner::checkCopies(Clock::time_point now)
{
    while (!m_copyDeadlines.empty() && m_copyDeadlines.begin()->first <= now) {
        const auto [deadline, ticket] = *m_copyDeadlines.begin();
        m_copyDeadlines.erase(m_copyDeadlines.begin());
        const auto found = m_lookups.find(ticket);
        if (found == m_lookups.end())
            continue;
        Lookup& lookup = found->second;
        if (lookup.copy == 0 || lookup.copyDeadline != deadline)
            continue;
        // Its answer, should it come after all, is no longer waited for.
        lookup.copy = 0;
        m_judge.judge(AskEnd::Timeout, false);
        failed(ticket, lookup, AskEnd::Timeout, now);
    }
}

void DnsPlanner::settleServerFailures()
{
    std::vector<std::uint64_t> waiting;
    for (const auto& [ticket, lookup] : m_lookups)
        // The resolver's own failure is reasked within a second, even so.
        if (lookup.deferred && lookup.serverFailures > 0 && !lookup.awaitsRecovery)
            waiting.push_back(ticket);
    for (const std::uint64_t ticket : waiting) {
        m_failures.push_back({ticket, LookupOutcome::ServerFailure});
        finish(ticket, m_lookups[ticket]);
    }
}
