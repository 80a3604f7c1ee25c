#include "DnsWindow.h"

#include <algorithm>

namespace {

// Answers of a round whose tenth percentile is its quick time.
constexpr std::size_t RoundAnswers = 64;
// An ask waiting this many quick answer times no longer counts, nor before
// this long (a cache hit answering in microseconds says little of a miss).
constexpr int StaleQuickTimes = 4;
constexpr auto StaleAtLeast = std::chrono::milliseconds(20);

} // namespace

DnsWindow::DnsWindow(std::size_t cap) : m_cap(cap > 0 ? double(cap) : Ceiling), m_threshold(m_cap)
{
    m_window = std::min(Start, m_cap);
}

void DnsWindow::ended(std::uint64_t serial, Judgement judgement, Clock::duration took)
{
    switch (judgement) {
    case Judgement::Answered:
        measure(took);
        grow();
        break;
    case Judgement::Refused:
    case Judgement::Dropped:
        cut(serial);
        break;
    case Judgement::ServerFailure:
    case Judgement::Silent:
    case Judgement::SilentOfMost:
        break;
    }
}

DnsWindow::Clock::duration DnsWindow::staleAfter() const
{
    if (m_quick == Clock::duration{})
        return Clock::duration::max();
    return std::max<Clock::duration>(StaleQuickTimes * m_quick, StaleAtLeast);
}

void DnsWindow::grow()
{
    m_window += m_window < m_threshold ? 1.0 : 1.0 / m_window;
    m_window = std::min(m_window, m_cap);
}

void DnsWindow::cut(std::uint64_t serial)
{
    if (serial < m_cutBefore)
        return;
    m_window = std::max(m_window / 2, std::min(Floor, m_cap));
    m_threshold = m_window;
    m_cutBefore = m_nextSerial;
}

void DnsWindow::measure(Clock::duration took)
{
    m_round.push_back(took);
    if (m_round.size() >= RoundAnswers) {
        endRound();
        return;
    }
    // Before the first round has ended, the quickest answer so far.
    if (m_baseQuick == Clock::duration::max())
        m_quick = m_quick == Clock::duration{} ? took : std::min(m_quick, took);
}

void DnsWindow::endRound()
{
    const auto tenth = m_round.begin() + std::ptrdiff_t(m_round.size() / 10);
    std::nth_element(m_round.begin(), tenth, m_round.end());
    m_quick = *tenth;
    m_round.clear();
    // Four times the quickest ever, and 10 ms more: not a resolver busier
    // with more of our queries, which answers them as quickly a second.
    const bool slow = m_baseQuick != Clock::duration::max() &&
                      m_quick > 4 * m_baseQuick + std::chrono::milliseconds(10);
    m_baseQuick = std::min(m_baseQuick, m_quick);
    m_slowRounds = slow ? m_slowRounds + 1 : 0;
    if (m_slowRounds >= 2) {
        m_window = std::max(m_window * 0.75, std::min(Floor, m_cap));
        m_threshold = m_window;
        m_slowRounds = 0;
    }
}
