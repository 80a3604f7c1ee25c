#include "AskAgain.h"

AskAgain::AskAgain() = default;

AskAgain::AskAgain(BatchLookup::Options options) : m_lookups(std::move(options)) {}

void AskAgain::add(qsizetype row, const QByteArray& askedAddress)
{
    auto found = m_byAddress.constFind(askedAddress);
    if (found == m_byAddress.cend()) {
        found = m_byAddress.insert(askedAddress, m_addresses.size());
        m_addresses.push_back({askedAddress, {}});
    }
    m_addresses[*found].rows.push_back(row);
}

std::optional<AskAgain::Answer> AskAgain::next(std::chrono::milliseconds timeout)
{
    while (m_submitted < m_addresses.size() && m_lookups.wanted() > 0)
        m_lookups.submit(m_addresses[m_submitted++].asked);
    if (atEnd())
        return std::nullopt;
    std::optional<BatchLookup::Result> result = m_lookups.next(timeout);
    if (!result)
        return std::nullopt;
    return Answer{m_addresses[static_cast<std::size_t>(m_done++)], std::move(*result)};
}
