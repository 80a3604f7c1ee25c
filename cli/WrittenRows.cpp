#include "WrittenRows.h"

#include "Messages.h"

#include <csignal>
#include <poll.h>

namespace {
// While rows keep coming, the progress line is redrawn after this many.
constexpr long long RowsBetweenProgress = 1024;
} // namespace

WrittenRows::WrittenRows(const RowWriter& writer, TextFileWriter& output, LineEnds& lineEnds,
                         std::optional<ProgressLine>& progress, const StopTickets& stops,
                         const RowSource& source)
    : m_writer(writer), m_output(output), m_lineEnds(lineEnds), m_progress(progress),
      m_stops(stops), m_source(source), m_stopTicket(stops.ticket())
{}

void WrittenRows::take(LookupRow row)
{
    sayNotes();
    // A row never joins the progress text on a shared terminal.
    if (m_progress && m_progress->sharesTerminal())
        m_progress->clear();
    m_row.clear();
    m_writer.append(m_row, row);
    m_output.writeLine(m_row);
    m_lineEnds.rowWritten();
    if (++m_written % RowsBetweenProgress == 0)
        showProgress();
}

// Nothing more is ready: the rows done so far go out before the wait.
void WrittenRows::waiting()
{
    m_output.flush();
    pollfd pipe{m_pipe, 0, 0};
    if (m_pipe >= 0 && ::poll(&pipe, 1, 0) > 0 && (pipe.revents & POLLERR) != 0)
        std::raise(SIGPIPE);
    sayNotes();
    showProgress();
}

void WrittenRows::finished(const BatchEnd& /*end*/)
{
    sayNotes(true);
}

void WrittenRows::noteUnopened(const InputError& error)
{
    m_notes.push_back({m_lineEnds.linesGiven(), error});
}

void WrittenRows::sayNotes(bool all)
{
    while (!m_notes.empty() && (all || m_notes.front().afterRows <= m_written)) {
        m_output.flush();
        if (m_progress)
            m_progress->clear();
        Message(m_notes.front().error.name(), m_notes.front().error.message());
        m_notes.pop_front();
    }
}

void WrittenRows::showProgress()
{
    if (!m_progress || !m_progress->due())
        return;
    // The rows stand whole on the terminal before the line is drawn below them.
    if (m_progress->sharesTerminal())
        m_output.flush();
    const BatchStanding standing = m_source.standing();
    m_progress->update(standing.ended, m_lineEnds.bytesEnded(standing.ended - m_written),
                       BatchTexts::waiting(BatchUnit::Lines, standing.waitingLine,
                                           standing.waitingAddress, standing.waitedSeconds));
}
