#pragma once

#include "BatchTally.h"
#include "LookupRow.h"

#include <QByteArray>
#include <chrono>
#include <functional>
#include <optional>

// How far a batch's lookups are beyond the rows given, for its progress.
struct BatchStanding
{
    // Lines (or addresses) whose lookups have ended, their rows given or not.
    long long ended = 0;
    // The line (from 1) whose answer the next row waits for; 0 when none waits.
    long long waitingLine = 0;
    QByteArray waitingAddress;
    // Seconds since that line's lookup was asked.
    double waitedSeconds = 0;
};

class BatchLookup;
// The standing of `lookups` after `given` rows (numbered from 1 in their order).
BatchStanding StandingOf(const BatchLookup& lookups, long long given);

// Where a batch's rows come from, in input order: the lines of a run, or the
// addresses asked again.
class RowSource
{
public:
    virtual ~RowSource() = default;
    // Reads or submits ahead (while `keepReading`, when given, says so), then waits
    // at most `timeout` for the next row. Nothing when the wait ran out or at the end.
    virtual std::optional<LookupRow> next(std::chrono::milliseconds timeout,
                                          const std::function<bool()>& keepReading) = 0;
    // At a stop, reading nothing more: the next row if it is done already, or
    // Stopped while a later row's answer has come; nothing after the last answer.
    virtual std::optional<LookupRow> nextKnown() = 0;
    // How far the lookups are, beyond the rows given.
    virtual BatchStanding standing() const = 0;
    // True once every row has been given.
    virtual bool atEnd() const = 0;
    // A read error ended the input early.
    virtual bool readFailed() const { return false; }
    // Raises the read error, if any.
    virtual void throwReadError() const {}
};

// How a batch ended: the rows given and how they ended.
struct BatchEnd
{
    bool stopped = false;
    bool readFailed = false;
    long long rows = 0;
    BatchTally tally;
};

// What a front end does with a batch: takes each row, and between steps says
// whether to stop.
class BatchSink
{
public:
    virtual ~BatchSink() = default;
    // The next row, in input order.
    virtual void take(LookupRow row) = 0;
    // After each step: a window runs its events here. True stops the batch.
    virtual bool stopRequested() = 0;
    // Whether reading on now keeps the front end waiting no longer than it may.
    virtual bool keepReading() { return true; }
    // Nothing more is done yet and the batch is about to wait: rows taken so far
    // may go out.
    virtual void waiting() {}
    // The batch ended, stopped or after a read error: before the error is raised.
    virtual void finished(const BatchEnd& /*end*/) {}
};

// Runs a batch to its end: each row in input order goes to the sink and into the
// tally. A stop hands on every row known, up to the last line answered (those
// before it still waiting as Stopped), and reads no more. A read error is raised once the rows
// before it have been given (or the batch was stopped) and the sink has finished.
class BatchDriver
{
public:
    // Waits at most `wait` at a time for a row, asking the sink between waits.
    BatchDriver(RowSource& source, BatchSink& sink, std::chrono::milliseconds wait)
        : m_source(source), m_sink(sink), m_wait(wait)
    {}

    const BatchEnd& run();
    // How far the batch got: also after an error raised from the sink.
    const BatchEnd& end() const { return m_end; }

private:
    void give(LookupRow row);

    RowSource& m_source;
    BatchSink& m_sink;
    const std::chrono::milliseconds m_wait;
    BatchEnd m_end;
};
