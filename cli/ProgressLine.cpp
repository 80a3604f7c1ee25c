#include "ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr qint64 RedrawInterval = 250; // ms
// Under rows on the same terminal the line comes back sooner after them.
constexpr qint64 SharedRedrawInterval = 100; // ms
constexpr auto ClearLine = "\r\033[K";

// The terminal's width in columns; 0 when it does not tell.
int TerminalColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}
} // namespace

ProgressLine::ProgressLine(long long totalBytes, bool sharesTerminal)
    : m_totalBytes(totalBytes), m_terminal(::isatty(STDERR_FILENO) == 1),
      m_sharesTerminal(sharesTerminal && m_terminal)
{
    m_clock.start();
}

bool ProgressLine::due() const
{
    const qint64 interval = m_sharesTerminal ? SharedRedrawInterval : RedrawInterval;
    return m_shownAt < 0 || m_clock.elapsed() - m_shownAt >= interval;
}

void ProgressLine::update(long long lines, long long bytesDone, const QString& waiting)
{
    if (!due())
        return;
    // Into a file, a batch waiting for input adds no line while nothing changes.
    if (!m_terminal && m_shownAt >= 0 && lines == m_shownLines && bytesDone == m_shownBytes &&
        waiting == m_shownWaiting)
        return;
    m_shownAt = m_clock.elapsed();
    m_shownLines = lines;
    m_shownBytes = bytesDone;
    m_shownWaiting = waiting;
    QString shown = text(lines, bytesDone);
    if (!waiting.isEmpty())
        shown += QStringLiteral(" · ") + waiting;
    // A line wider than the terminal would wrap, and only its last part be redrawn.
    if (const int columns = m_terminal ? TerminalColumns() : 0; columns > 1)
        shown.truncate(columns - 1);
    const QByteArray line = shown.toLocal8Bit();
    // On a terminal: back to the line's start, the text, then the rest of the
    // old line erased. Elsewhere (--progress into a file) one line each time.
    if (m_terminal)
        std::fprintf(stderr, "\r%s\033[K", line.constData());
    else
        std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    m_visible = m_terminal;
}

QString ProgressLine::text(long long lines, long long bytesDone)
{
    const double part =
        m_totalBytes > 0
            ? std::min(1.0, static_cast<double>(bytesDone) / static_cast<double>(m_totalBytes))
            : -1;
    return BatchTexts::written(lines, part, m_pace.perSecond(lines), m_pace.seconds());
}

void ProgressLine::clear()
{
    if (!m_visible)
        return;
    std::fputs(ClearLine, stderr);
    std::fflush(stderr);
    m_visible = false;
}

void ProgressLine::finish(const QString& summary)
{
    const QByteArray line = summary.toLocal8Bit();
    if (m_terminal)
        std::fprintf(stderr, "%s%s\n", ClearLine, line.constData());
    else
        std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    m_visible = false;
}
