#include "BatchRun.h"

#include "TextFile.h"

#include <utility>

namespace {
// The bytes of a long line read between two asks of `keepReading`: a few milliseconds.
constexpr std::size_t LinePartBytes = 1024 * 1024;
} // namespace

LineSource::Read TextFileLines::readPart(QByteArray& line, std::size_t budget)
{
    if (!m_inLine) {
        if (m_file.atEnd())
            return Read::End;
        m_inLine = true;
    }
    if (!m_file.readLinePart(line, budget))
        return Read::Part;
    m_inLine = false;
    return Read::Line;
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
    m_inputWaits = false;
    while (!m_inputDone && m_lookups.wanted() > 0 &&
           (m_lookups.pending() == 0 || !keepReading || keepReading())) {
        try {
            LineSource::Read read;
            while ((read = m_lines.readPart(m_line, LinePartBytes)) == LineSource::Read::Part) {
                m_inLine = true;
                if (keepReading && !keepReading())
                    return; // the rest of the line at the next call
            }
            if (read == LineSource::Read::Wait) {
                m_inputWaits = true;
                return;
            }
            m_inLine = false;
            if (read == LineSource::Read::End) {
                m_inputDone = true;
                break;
            }
            m_lookups.submit(std::exchange(m_line, QByteArray()));
            ++m_linesRead;
        } catch (...) {
            m_inLine = false;
            m_readError = std::current_exception();
            m_inputDone = true;
        }
    }
}

std::optional<LookupRow> BatchRun::next(std::chrono::milliseconds timeout,
                                        const std::function<bool()>& keepReading)
{
    readAhead(keepReading);
    if (m_lookups.pending() == 0) {
        // A line still being read, or still to come, has its row to come.
        m_atEnd = m_inputDone;
        if (m_inputWaits && timeout.count() > 0)
            m_lines.waitForInput(timeout);
        return std::nullopt;
    }
    std::optional<LookupRow> row = m_lookups.next(timeout);
    if (row)
        ++m_rowsGiven;
    return row;
}

std::optional<LookupRow> BatchRun::nextKnown()
{
    std::optional<LookupRow> row = m_lookups.nextKnown();
    if (row)
        ++m_rowsGiven;
    return row;
}

BatchStanding BatchRun::standing() const
{
    return StandingOf(m_lookups, m_rowsGiven);
}

void BatchRun::throwReadError() const
{
    if (m_readError)
        std::rethrow_exception(m_readError);
}
