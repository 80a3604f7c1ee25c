#include "WrittenRows.h"

#include <csignal>
#include <poll.h>

namespace {
// While rows keep coming, the progress line is redrawn after this many.
constexpr long long RowsBetweenProgress = 1024;
} // namespace

WrittenRows::WrittenRows(const RowWriter& writer, TextFileWriter& output, InputFiles& inputs,
                         std::optional<ProgressLine>& progress, const StopTickets& stops)
    : m_writer(writer), m_output(output), m_inputs(inputs), m_progress(progress), m_stops(stops),
      m_stopTicket(stops.ticket())
{}

void WrittenRows::take(LookupRow row)
{
    m_row.clear();
    m_writer.append(m_row, row);
    m_output.writeLine(m_row);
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
    showProgress();
}

void WrittenRows::showProgress()
{
    if (m_progress)
        m_progress->update(m_written, m_inputs.bytesRead());
}
