#pragma once

#include "BatchTally.h"

#include <QElapsedTimer>
#include <QString>

// The progress line on standard error, redrawn in place at most four times a
// second, and the summary that replaces it at the end.
class ProgressLine
{
public:
    // `totalBytes` below 0: the size of the input is not known.
    explicit ProgressLine(long long totalBytes);

    // Redraws the line when a quarter of a second has passed since the last time.
    void update(long long linesDone, long long bytesRead);
    // Takes the line away on a terminal, so that a message starts on a line of its own.
    void clear();
    // The summary in place of the line, ended by a line end.
    void finish(const QString& summary);

private:
    void show(const QString& text);

    long long m_totalBytes;
    bool m_terminal;
    BatchPace m_pace;
    QElapsedTimer m_clock;
    qint64 m_shownAt = -1;
    long long m_shownLines = 0;
    long long m_shownBytes = 0;
};
