#pragma once

#include "BatchTally.h"
#include "LookupRow.h"

#include <chrono>
#include <functional>
#include <optional>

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
    // The next row if it is done already; reads nothing more.
    virtual std::optional<LookupRow> nextDone() = 0;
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
// tally. A stop hands on the rows already done, up to the first still waiting,
// and reads no more. A read error is raised once the rows before it have been
// given (or the batch was stopped) and the sink has finished.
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
