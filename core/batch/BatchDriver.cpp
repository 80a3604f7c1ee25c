#include "BatchDriver.h"

#include "BatchLookup.h"

#include <utility>

BatchStanding StandingOf(const BatchLookup& lookups, long long given)
{
    BatchStanding standing;
    standing.ended = given + static_cast<long long>(lookups.endedPending());
    if (const auto waiting = lookups.waiting()) {
        standing.waitingLine = static_cast<long long>(waiting->line) + 1;
        standing.waitingAddress = waiting->address;
        standing.waitedSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - waiting->since)
                .count();
    }
    return standing;
}

void BatchDriver::give(LookupRow row)
{
    m_end.tally.count(row.outcome);
    ++m_end.rows;
    m_sink.take(std::move(row));
}

const BatchEnd& BatchDriver::run()
{
    const std::function<bool()> keepReading = [this] { return m_sink.keepReading(); };
    for (;;) {
        if (m_sink.stopRequested()) {
            m_end.stopped = true;
            while (auto row = m_source.nextKnown())
                give(std::move(*row));
            break;
        }
        auto row = m_source.next(std::chrono::milliseconds(0), keepReading);
        if (!row) {
            if (m_source.atEnd())
                break;
            m_sink.waiting();
            row = m_source.next(m_wait, keepReading);
            if (!row)
                continue;
        }
        give(std::move(*row));
    }
    m_end.readFailed = m_source.readFailed();
    m_sink.finished(m_end);
    m_source.throwReadError();
    return m_end;
}
