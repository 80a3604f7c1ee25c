#include "BatchRows.h"

#include <utility>

namespace {

// The row takes the answer of its address.
void Answer(LookupRow& row, const LookupAnswer& answer)
{
    row.hostName = answer.hostName;
    row.outcome = answer.outcome;
    row.names = answer.names;
}

} // namespace

std::optional<BatchRows::Lookup> BatchRows::add(const QByteArray& lineText)
{
    const std::size_t sequence = m_firstPending + m_lines.size();
    const auto address = ParseAddress(lineText);
    // Text that is no address asks nothing.
    if (!address) {
        m_lines.push_back({{lineText, {}, LookupOutcome::NotAnAddress, {}, {}}, true, sequence});
        return std::nullopt;
    }
    Line line{{lineText, {}, LookupOutcome::NotAnswered, PresentationForm(*address), {}},
              false,
              sequence};
    const auto [found, added] = m_entries.try_emplace(*address);
    Entry& entry = found->second;
    if (!added) {
        // The same address earlier in this batch: its answer, now or when it comes.
        if (entry.done) {
            Answer(line.row, entry.answer);
            line.done = true;
        } else {
            entry.waiting.push_back(sequence);
            line.lookupLine = entry.waiting.front();
        }
        m_lines.push_back(std::move(line));
        return std::nullopt;
    }
    entry.waiting.push_back(sequence);
    m_lines.push_back(std::move(line));
    return Lookup{*address, sequence};
}

void BatchRows::complete(const InetAddress& address, LookupAnswer answer)
{
    const auto found = m_entries.find(address);
    if (found == m_entries.end())
        return;
    Entry& entry = found->second;
    entry.done = true;
    entry.answer = std::move(answer);
    for (const std::size_t sequence : entry.waiting) {
        Line& waiting = line(sequence);
        Answer(waiting.row, entry.answer);
        waiting.done = true;
    }
    entry.waiting = {};
    m_answeredOrder.push_back(address);
    while (m_answeredOrder.size() > MaxRemembered) {
        m_entries.erase(m_answeredOrder.front());
        m_answeredOrder.pop_front();
    }
}

std::optional<LookupRow> BatchRows::takeFront()
{
    if (m_lines.empty() || !m_lines.front().done)
        return std::nullopt;
    Line line = std::move(m_lines.front());
    m_lines.pop_front();
    ++m_firstPending;
    return std::move(line.row);
}
