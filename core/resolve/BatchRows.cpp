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

void BatchRows::markAnswered(Line& done, std::size_t sequence, const LookupAnswer& answer)
{
    Answer(done.row, answer);
    done.done = true;
    ++m_donePending;
    m_answeredEnd = std::max(m_answeredEnd, sequence + 1);
}

std::optional<BatchRows::Lookup> BatchRows::add(const QByteArray& lineText)
{
    const std::size_t sequence = m_firstPending + m_lines.size();
    const auto address = ParseAddress(lineText);
    // Text that is no address asks nothing.
    if (!address) {
        m_lines.push_back(
            {{lineText, {}, LookupOutcome::NotAnAddress, {}, {}}, true, sequence, {}});
        ++m_donePending;
        return std::nullopt;
    }
    Line line{{lineText, {}, LookupOutcome::NotAnswered, PresentationForm(*address), {}},
              false,
              sequence,
              {}};
    const auto [found, added] = m_entries.try_emplace(*address);
    Entry& entry = found->second;
    if (!added) {
        // The same address earlier in this batch: its answer, now or when it comes.
        if (entry.done) {
            markAnswered(line, sequence, entry.answer);
        } else {
            entry.waiting.push_back(sequence);
            line.lookupLine = entry.waiting.front();
        }
        m_lines.push_back(std::move(line));
        return std::nullopt;
    }
    entry.waiting.push_back(sequence);
    // Only a line that asks can be the front that waits: later lines of its
    // address come after it.
    line.added = std::chrono::steady_clock::now();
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
    // Lines taken as stopped are gone.
    for (const std::size_t sequence : entry.waiting)
        if (sequence >= m_firstPending)
            markAnswered(line(sequence), sequence, entry.answer);
    entry.waiting = {};
    m_answeredOrder.push_back(address);
    while (m_answeredOrder.size() > MaxRemembered) {
        m_entries.erase(m_answeredOrder.front());
        m_answeredOrder.pop_front();
    }
}

LookupRow BatchRows::popFront()
{
    Line line = std::move(m_lines.front());
    m_lines.pop_front();
    ++m_firstPending;
    if (line.done)
        --m_donePending;
    return std::move(line.row);
}

std::optional<LookupRow> BatchRows::takeFront()
{
    if (m_lines.empty() || !m_lines.front().done)
        return std::nullopt;
    return popFront();
}

std::optional<LookupRow> BatchRows::takeKnown()
{
    if (m_lines.empty() || (!m_lines.front().done && m_answeredEnd <= m_firstPending))
        return std::nullopt;
    const bool stopped = !m_lines.front().done;
    LookupRow row = popFront();
    if (stopped)
        row.outcome = LookupOutcome::Stopped;
    return row;
}

std::optional<BatchRows::Waiting> BatchRows::frontWaiting() const
{
    if (!frontWaits())
        return std::nullopt;
    const Line& front = m_lines.front();
    return Waiting{m_firstPending, front.row.askedAddress, front.added};
}
