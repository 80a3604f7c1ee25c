#pragma once

#include "BatchRun.h"
#include "InputFiles.h"

#include <deque>

// The lines on their way to the batch, each with where it ends in the input: the
// progress counts the bytes of the lines whose lookups have ended, not those
// read ahead.
class LineEnds final : public LineSource
{
public:
    LineEnds(LineSource& lines, const InputFiles& inputs) : m_lines(lines), m_inputs(inputs) {}

    Read readPart(QByteArray& line, std::size_t budget) override;
    void waitForInput(std::chrono::milliseconds timeout) override { m_lines.waitForInput(timeout); }
    // The row of the oldest line given is written: the input's bytes up to its end.
    long long rowWritten();
    // Lines given to the batch so far.
    long long linesGiven() const { return m_given; }
    // The input's bytes whose lookups have ended: those of the rows written, and
    // of the `endedAhead` lines given after them whose rows are still to come,
    // each as long as the lines given after the rows written are on average.
    long long bytesEnded(long long endedAhead) const;

private:
    LineSource& m_lines;
    const InputFiles& m_inputs;
    std::deque<long long> m_ends;
    long long m_given = 0;
    long long m_written = 0;
    long long m_rowsWritten = 0;
};
