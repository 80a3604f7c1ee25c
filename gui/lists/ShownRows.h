#pragma once

#include "LookupOutcome.h"
#include "RowStore.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// A set of outcomes, one bit each.
class OutcomeSet
{
public:
    OutcomeSet() = default;
    OutcomeSet(std::initializer_list<LookupOutcome> outcomes)
    {
        for (const LookupOutcome outcome : outcomes)
            add(outcome);
    }

    void add(LookupOutcome outcome) { m_bits |= bit(outcome); }
    bool holds(LookupOutcome outcome) const { return (m_bits & bit(outcome)) != 0; }
    bool isEmpty() const { return m_bits == 0; }
    bool operator==(const OutcomeSet&) const = default;

private:
    static std::uint32_t bit(LookupOutcome outcome)
    {
        return std::uint32_t{1} << static_cast<unsigned>(outcome);
    }

    std::uint32_t m_bits = 0;
};

// Which rows of a RowStore a view shows, in the store's order. Unfiltered, every
// row is shown and no index is held: shown row n is store row n. Filtered by a set
// of outcomes, the index holds the store numbers of the rows shown, ascending;
// rows without an outcome are then hidden.
//
// A view reads through it: count() rows, its row n being storeRow(n). It follows
// the store through appended(), cleared() and update(); each asks what changes
// first (coming(), shownRow(), passes(), placeFor()), so that a Qt model can tell
// its views before the change, as it must.
class ShownRows
{
public:
    explicit ShownRows(const RowStore& rows) : m_rows(rows) {}

    const RowStore& store() const { return m_rows; }
    bool isFiltered() const { return m_filtered; }
    // The outcomes shown while filtered.
    OutcomeSet outcomes() const { return m_outcomes; }

    // The rows shown.
    qsizetype count() const
    {
        return m_filtered ? static_cast<qsizetype>(m_index.size()) : m_taken;
    }
    // The store's row of shown row `shown`.
    qsizetype storeRow(qsizetype shown) const
    {
        return m_filtered ? qsizetype{m_index[static_cast<std::size_t>(shown)]} : shown;
    }
    // Where store row `row` is shown, -1 when it is hidden.
    qsizetype shownRow(qsizetype row) const;
    // Whether store row `row` passes the filter.
    bool passes(qsizetype row) const;
    // The shown row before which store row `row` goes when it comes to be shown.
    qsizetype placeFor(qsizetype row) const;

    // Every row shown; the index dropped.
    void showAll();
    // The rows whose outcome `outcomes` holds (none when it is empty).
    void show(OutcomeSet outcomes);

    // The rows appended to the store since it was last taken in: how many of them
    // will show.
    qsizetype coming() const;
    // Takes those rows in.
    void appended();
    // The store was cleared; the filter stays.
    void cleared();
    // Store row `row` changed its outcome: shown or hidden as the filter says.
    void update(qsizetype row);

private:
    const RowStore& m_rows;
    // Rows of the store taken in so far.
    qsizetype m_taken = 0;
    bool m_filtered = false;
    OutcomeSet m_outcomes;
    // Filtered: the store rows shown, ascending.
    std::vector<std::uint32_t> m_index;
};
