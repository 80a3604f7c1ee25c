#pragma once

#include "BatchDriver.h"
#include "BatchLookup.h"

#include <QByteArray>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class TextFile;

// Where a batch's lines come from: one file, or several files and standard input
// read one after another as one stream.
class LineSource
{
public:
    virtual ~LineSource() = default;

    enum class Read { Line, Part, Wait, End };
    // Reads on in the next line, appending at most about `budget` of its bytes to
    // `line`: Line once the line is whole, Part while it goes on (call again with
    // the same `line`), End at the end of the input. Wait when reading on now would
    // wait for a writer (a pipe or a terminal with nothing in it): call again later
    // with the same `line`. Throws on a read error.
    virtual Read readPart(QByteArray& line, std::size_t budget) = 0;
    // After Wait: waits at most `timeout` for input to read, less at a signal.
    virtual void waitForInput(std::chrono::milliseconds /*timeout*/) {}
};

// The lines of one text file, from its current position, a long one in parts.
class TextFileLines final : public LineSource
{
public:
    explicit TextFileLines(TextFile& file) : m_file(file) {}
    Read readPart(QByteArray& line, std::size_t budget) override;

private:
    TextFile& m_file;
    // A line is being read in parts.
    bool m_inLine = false;
};

// One batch: reads lines ahead, hands them to the engine and gives the rows back
// in input order (BatchDriver runs it). A read error is kept and raised only once
// every row before it has been given: the rows of the lines read stay.
class BatchRun final : public RowSource
{
public:
    explicit BatchRun(LineSource& lines);
    BatchRun(LineSource& lines, BatchLookup::Options options);
    // Abandons the lookups in flight.
    ~BatchRun() override;
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Reads ahead while the engine wants lines (once a line is waiting for its
    // row, only while `keepReading`, when given, says so), then waits at most
    // `timeout` for the next row in input order, or for input when no row is to
    // come before it. Nothing when the wait ran out or the run is at its end. A
    // very long line is read in parts, asking `keepReading` between them: reading
    // it may span several calls.
    std::optional<LookupRow> next(std::chrono::milliseconds timeout,
                                  const std::function<bool()>& keepReading = {}) override;
    // At a stop: the next row known, reading no more lines.
    std::optional<LookupRow> nextKnown() override;
    // Lines whose lookups have ended, and the line the next row waits for.
    BatchStanding standing() const override;
    // True once the input is done and every row has been given.
    bool atEnd() const override { return m_atEnd; }
    // Lines read so far.
    long long linesRead() const { return m_linesRead; }
    // Rows given so far.
    long long rowsGiven() const { return m_rowsGiven; }
    // A read error ended the input.
    bool readFailed() const override { return static_cast<bool>(m_readError); }
    // Raises the read error, if any.
    void throwReadError() const override;

private:
    void readAhead(const std::function<bool()>& keepReading);

    LineSource& m_lines;
    BatchLookup m_lookups;
    // The line being read, kept between calls while it is read in parts.
    QByteArray m_line;
    bool m_inLine = false;
    // The last read found nothing to read without waiting.
    bool m_inputWaits = false;
    std::exception_ptr m_readError;
    bool m_inputDone = false;
    bool m_atEnd = false;
    long long m_linesRead = 0;
    long long m_rowsGiven = 0;
};
