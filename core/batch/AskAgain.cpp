#include "AskAgain.h"

bool IsAskedAgain(std::optional<LookupOutcome> outcome)
{
    return outcome == LookupOutcome::NotAnswered || outcome == LookupOutcome::ServerFailure ||
           outcome == LookupOutcome::Stopped;
}

AskAgain::AskAgain() = default;

AskAgain::AskAgain(BatchLookup::Options options) : m_lookups(std::move(options)) {}

void AskAgain::add(qsizetype row, const QByteArray& askedAddress)
{
    auto found = m_byAddress.constFind(askedAddress);
    if (found == m_byAddress.cend()) {
        // Holds an index, not a pointer: m_addresses may move its elements as it grows.
        found = m_byAddress.insert(askedAddress, m_addresses.size());
        m_addresses.push_back({askedAddress, {}});
    }
    m_addresses[*found].rows.push_back(row);
}

// Submitting costs little and never waits: `keepReading` is not needed.
std::optional<LookupRow> AskAgain::next(std::chrono::milliseconds timeout,
                                        const std::function<bool()>& /*keepReading*/)
{
    while (m_submitted < m_addresses.size() && m_lookups.wanted() > 0)
        m_lookups.submit(m_addresses[m_submitted++].asked);
    if (atEnd())
        return std::nullopt;
    std::optional<LookupRow> row = m_lookups.next(timeout);
    if (row)
        ++m_done;
    return row;
}

std::optional<LookupRow> AskAgain::nextKnown()
{
    std::optional<LookupRow> row = m_lookups.nextKnown();
    if (row)
        ++m_done;
    return row;
}

BatchStanding AskAgain::standing() const
{
    return StandingOf(m_lookups, m_done);
}
