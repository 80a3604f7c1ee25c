#pragma once

#include <atomic>

// Stop requests for long commands (batches, nested ones too): a command takes a
// ticket when it starts and ends early once a stop has been requested since.
// Safe from any thread and from a signal handler: one lock-free counter.
class StopTickets
{
public:
    void requestStop() noexcept { m_stops.fetch_add(1, std::memory_order_relaxed); }
    unsigned long long ticket() const noexcept { return m_stops.load(std::memory_order_relaxed); }
    bool stopRequestedSince(unsigned long long ticket) const noexcept
    {
        return m_stops.load(std::memory_order_relaxed) != ticket;
    }

private:
    static_assert(std::atomic<unsigned long long>::is_always_lock_free);
    std::atomic<unsigned long long> m_stops{0};
};
