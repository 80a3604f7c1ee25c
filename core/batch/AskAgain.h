#pragma once

#include "BatchDriver.h"
#include "BatchLookup.h"

#include <QByteArray>
#include <QHash>
#include <chrono>
#include <optional>
#include <vector>

// The outcomes that Ask Again asks again: not answered, failed at the server, or
// stopped before the answer came.
bool IsAskedAgain(std::optional<LookupOutcome> outcome);

// Asks again the addresses of rows that a batch left unanswered or that failed
// at the server: each distinct address once, in the order of its first row, with
// the rows that wait for it. Each answer is a row whose line is the address asked.
class AskAgain final : public RowSource
{
public:
    // An address asked again and the rows (as added) that have it.
    struct Address
    {
        QByteArray asked;
        std::vector<qsizetype> rows;
    };

    AskAgain();
    explicit AskAgain(BatchLookup::Options options);

    // A row to fill in, with the address it asked; before the first next().
    void add(qsizetype row, const QByteArray& askedAddress);
    // Distinct addresses to ask.
    long long total() const { return static_cast<long long>(m_addresses.size()); }
    // Addresses answered so far.
    long long done() const { return m_done; }
    // The address of the answer given last, with its rows.
    const Address& answered() const { return m_addresses[static_cast<std::size_t>(m_done - 1)]; }

    // Submits while the engine wants addresses, then waits at most `timeout`
    // for the answer of the next address in order. Nothing when the wait ran out.
    std::optional<LookupRow> next(std::chrono::milliseconds timeout,
                                  const std::function<bool()>& keepReading = {}) override;
    std::optional<LookupRow> nextKnown() override;
    BatchStanding standing() const override;
    bool atEnd() const override { return m_done == total(); }

private:
    std::vector<Address> m_addresses;
    QHash<QByteArray, std::size_t> m_byAddress;
    BatchLookup m_lookups;
    std::size_t m_submitted = 0;
    long long m_done = 0;
};
