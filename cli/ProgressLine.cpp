#include "ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {
constexpr qint64 RedrawInterval = 250; // ms
}

ProgressLine::ProgressLine(long long totalBytes)
    : m_totalBytes(totalBytes), m_terminal(::isatty(STDERR_FILENO) == 1)
{
    m_clock.start();
}

void ProgressLine::update(long long linesDone, long long bytesRead)
{
    const qint64 now = m_clock.elapsed();
    if (m_shownAt >= 0 && now - m_shownAt < RedrawInterval)
        return;
    // Into a file, a batch waiting for input adds no line while nothing changes.
    if (!m_terminal && m_shownAt >= 0 && linesDone == m_shownLines && bytesRead == m_shownBytes)
        return;
    m_shownAt = now;
    m_shownLines = linesDone;
    m_shownBytes = bytesRead;
    const double perSecond = m_pace.perSecond(linesDone);
    QString text = BatchTexts::number(linesDone) + QStringLiteral(" lines");
    if (perSecond >= 0)
        text += QStringLiteral(" · %1 lines/s").arg(BatchTexts::pace(perSecond));
    if (m_totalBytes > 0) {
        // The bytes read run ahead of the lines done by the engine's read-ahead;
        // the total is the size, so the file is read once.
        const double part =
            std::min(1.0, static_cast<double>(bytesRead) / static_cast<double>(m_totalBytes));
        text += QStringLiteral(" · %1 % read").arg(static_cast<int>(part * 100));
        const double seconds = m_pace.seconds();
        if (part > 0.01 && part < 1 && seconds >= 1)
            text += QStringLiteral(" · ") + BatchTexts::timeLeft(seconds * (1 - part) / part);
    }
    show(text);
}

void ProgressLine::clear()
{
    if (m_terminal) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

void ProgressLine::finish(const QString& summary)
{
    show(summary);
    if (m_terminal)
        std::fputs("\n", stderr);
    std::fflush(stderr);
}

void ProgressLine::show(const QString& text)
{
    // On a terminal: back to the line's start, the text, then the rest of the
    // old line erased. Elsewhere (--progress into a file) one line each time.
    if (m_terminal)
        std::fprintf(stderr, "\r%s\033[K", text.toLocal8Bit().constData());
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
