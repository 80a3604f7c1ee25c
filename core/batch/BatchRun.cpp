#include "BatchRun.h"

#include "TextFile.h"

std::optional<QByteArray> TextFileLines::nextLine()
{
    if (m_file.atEnd())
        return std::nullopt;
    return m_file.readLine();
}

BatchRun::BatchRun(LineSource& lines) : m_lines(lines) {}

BatchRun::BatchRun(LineSource& lines, BatchLookup::Options options)
    : m_lines(lines), m_lookups(std::move(options))
{}

BatchRun::~BatchRun() = default;

// Reads the next lines into the engine. A read error ends the input and is kept,
// to be raised after every line before it has its row.
void BatchRun::readAhead(const std::function<bool()>& keepReading)
{
    while (!m_inputDone && m_lookups.wanted() > 0 &&
           (m_lookups.pending() == 0 || !keepReading || keepReading())) {
        try {
            std::optional<QByteArray> line = m_lines.nextLine();
            if (!line) {
                m_inputDone = true;
                break;
            }
            m_lookups.submit(*line);
            ++m_linesRead;
        } catch (...) {
            m_readError = std::current_exception();
            m_inputDone = true;
        }
    }
}

std::optional<BatchRun::Row> BatchRun::next(std::chrono::milliseconds timeout,
                                            const std::function<bool()>& keepReading)
{
    readAhead(keepReading);
    if (m_lookups.pending() == 0) {
        m_atEnd = true;
        return std::nullopt;
    }
    std::optional<Row> row = m_lookups.next(timeout);
    if (row)
        ++m_rowsGiven;
    return row;
}

void BatchRun::throwReadError() const
{
    if (m_readError)
        std::rethrow_exception(m_readError);
}
