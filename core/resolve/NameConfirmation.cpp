#include "NameConfirmation.h"

#include "BatchRows.h"

#include <QHashFunctions>
#include <algorithm>

namespace {

bool Holds(const std::vector<InetAddress>& addresses, const InetAddress& address)
{
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

} // namespace

std::size_t NameConfirmation::NameKeyHash::operator()(const NameKey& key) const
{
    return qHash(key.name) ^ key.ipv6;
}

NameConfirmation::NameConfirmation(bool allNames, AskForward ask, Decided decided)
    : m_allNames(allNames), m_ask(std::move(ask)), m_decided(std::move(decided))
{}

void NameConfirmation::confirm(const InetAddress& address, std::size_t firstLine,
                               ReverseLookupResult result)
{
    Confirming waiting{address, firstLine, std::move(result), DnsAddress(address), {}, 0};
    waiting.confirmed.assign(std::size_t(waiting.result.rawNames.size()), false);
    const std::uint64_t number = m_nextConfirming++;
    for (std::size_t i = 0; i < waiting.confirmed.size(); ++i) {
        const QByteArray& name = waiting.result.rawNames[qsizetype(i)];
        const auto [found, added] =
            m_forwardNames.try_emplace(NameKey{name.toLower(), waiting.target.ipv6});
        ForwardName& forward = found->second;
        if (forward.done) {
            waiting.confirmed[i] = Holds(forward.addresses, waiting.target);
            continue;
        }
        forward.waiting.emplace_back(number, i);
        ++waiting.pendingForward;
        if (added)
            m_ask(name, waiting.target, firstLine);
    }
    if (waiting.pendingForward == 0)
        decide(waiting);
    else
        m_confirming.emplace(number, std::move(waiting));
}

void NameConfirmation::forwardEnded(const QByteArray& name, bool ipv6,
                                    std::vector<InetAddress> addresses)
{
    NameKey key{name.toLower(), ipv6};
    ForwardName& forward = m_forwardNames[key];
    forward.done = true;
    forward.addresses = std::move(addresses);
    for (const auto& [number, index] : std::exchange(forward.waiting, {})) {
        const auto found = m_confirming.find(number);
        Confirming& waiting = found->second;
        waiting.confirmed[index] = Holds(forward.addresses, waiting.target);
        if (--waiting.pendingForward > 0)
            continue;
        decide(waiting);
        m_confirming.erase(found);
    }
    m_forwardOrder.push_back(std::move(key));
    while (m_forwardOrder.size() > BatchRows::MaxRemembered) {
        m_forwardNames.erase(m_forwardOrder.front());
        m_forwardOrder.pop_front();
    }
}

// A name counts when its forward answer holds the address. Of every name,
// those that do stay; with none, the row keeps them all, unconfirmed.
void NameConfirmation::decide(Confirming& waiting)
{
    ReverseLookupResult& result = waiting.result;
    QList<QByteArray> kept;
    for (std::size_t i = 0; i < waiting.confirmed.size(); ++i)
        if (waiting.confirmed[i])
            kept.push_back(result.rawNames[qsizetype(i)]);
    if (kept.isEmpty())
        result.outcome = LookupOutcome::NameUnconfirmed;
    else if (m_allNames)
        result.rawNames = std::move(kept);
    m_decided(waiting.address, waiting.firstLine, result);
}
