#pragma once

#include "RowStore.h"

#include <cstdint>
#include <vector>

// The columns a batch list is sorted by.
enum class RowColumn { Line, Name, Outcome, Address };

// How rows of a store are ordered by one column: line numbers; names by their
// labels from the right (the domain first: b.example.com as com, example, b),
// ignoring case, several names by the first, then the next; outcomes by kind
// (names found first, no address last); addresses by value, IPv4 before IPv6.
// Rows without a name or an address go last either way; rows that tie keep file
// order, so that the order is total and the same however it is reached.
class RowOrder
{
public:
    RowOrder(const RowStore& store, RowColumn column, bool descending)
        : m_store(store), m_column(column), m_descending(descending)
    {}

    // Whether row `a` goes before row `b`.
    bool operator()(std::uint32_t a, std::uint32_t b) const;
    // Sorts `rows`, row numbers of the store in file order, into this order.
    void sort(std::vector<std::uint32_t>& rows) const;
    // Puts `added` (row numbers not in `sorted`) into `sorted`, kept in this order.
    void merge(std::vector<std::uint32_t>& sorted, std::vector<std::uint32_t> added) const;
    // Turns `rows`, sorted in the opposite direction, into this order in linear time.
    void reverse(std::vector<std::uint32_t>& rows) const;

private:
    // Negative, zero or positive as row `a`'s value comes before, ties with or
    // comes after row `b`'s, in ascending order.
    int compareValues(std::uint32_t a, std::uint32_t b) const;
    // Whether a row has no value in the column: no name, address or outcome.
    bool blank(std::uint32_t row) const;
    void sortByAddress(std::vector<std::uint32_t>& rows) const;
    void sortByOutcome(std::vector<std::uint32_t>& rows) const;
    void sortByName(std::vector<std::uint32_t>& rows) const;

    const RowStore& m_store;
    const RowColumn m_column;
    const bool m_descending;
};

// Compares two DNS names label by label from the right, ignoring ASCII case;
// a name before the names under it. Several names, separated by spaces, by the
// first, then the next.
int CompareNamesFromRight(QByteArrayView a, QByteArrayView b);

// The rank of an outcome in the outcome column's order; rows without one last.
int OutcomeRank(std::optional<LookupOutcome> outcome);
