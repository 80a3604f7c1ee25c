#include "ShownRows.h"

#include <algorithm>

qsizetype ShownRows::shownRow(qsizetype row) const
{
    if (!m_filtered)
        return row < m_taken ? row : -1;
    const qsizetype at = placeFor(row);
    const bool found =
        at < static_cast<qsizetype>(m_index.size()) && m_index[static_cast<std::size_t>(at)] == row;
    return found ? at : -1;
}

bool ShownRows::passes(qsizetype row) const
{
    if (!m_filtered)
        return true;
    const std::optional<LookupOutcome> outcome = m_rows.outcome(row);
    return outcome && m_outcomes.holds(*outcome);
}

qsizetype ShownRows::placeFor(qsizetype row) const
{
    if (!m_filtered)
        return row;
    return std::lower_bound(m_index.begin(), m_index.end(), row) - m_index.begin();
}

void ShownRows::showAll()
{
    m_filtered = false;
    m_outcomes = {};
    m_index = {};
}

void ShownRows::show(OutcomeSet outcomes)
{
    m_filtered = true;
    m_outcomes = outcomes;
    m_index.clear();
    for (qsizetype row = 0; row < m_taken; ++row)
        if (passes(row))
            m_index.push_back(static_cast<std::uint32_t>(row));
    m_index.shrink_to_fit();
}

qsizetype ShownRows::coming() const
{
    if (!m_filtered)
        return m_rows.count() - m_taken;
    qsizetype shown = 0;
    for (qsizetype row = m_taken; row < m_rows.count(); ++row)
        shown += passes(row);
    return shown;
}

void ShownRows::appended()
{
    if (m_filtered)
        for (qsizetype row = m_taken; row < m_rows.count(); ++row)
            if (passes(row))
                m_index.push_back(static_cast<std::uint32_t>(row));
    m_taken = m_rows.count();
}

void ShownRows::cleared()
{
    m_taken = 0;
    m_index = {};
}

void ShownRows::update(qsizetype row)
{
    if (!m_filtered)
        return;
    const qsizetype at = shownRow(row);
    const auto place = m_index.begin() + placeFor(row);
    if (at < 0 && passes(row))
        m_index.insert(place, static_cast<std::uint32_t>(row));
    else if (at >= 0 && !passes(row))
        m_index.erase(place);
}
