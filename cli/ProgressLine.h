#pragma once

#include "BatchTally.h"

#include <QElapsedTimer>
#include <QString>

// The progress line on standard error, redrawn in place now and then, and the
// summary that replaces it at the end. It counts the lines whose lookups have
// ended and, for regular files, their share of the input and the time left, then
// the line that rows wait for, if any. On a terminal it is cut to its width.
class ProgressLine
{
public:
    // `totalBytes` below 0: the size of the input is not known (a stream).
    // `sharesTerminal`: the rows go to the same terminal, so the line is taken
    // away before rows are written and drawn again after them.
    ProgressLine(long long totalBytes, bool sharesTerminal);

    bool sharesTerminal() const { return m_sharesTerminal; }
    // Whether update() would draw now: the redraw interval has passed.
    bool due() const;
    // Redraws the line when due: `lines` whose lookups have ended, covering
    // `bytesDone` of the input, and the text of the line that rows wait for.
    void update(long long lines, long long bytesDone, const QString& waiting = {});
    // Takes the line away on a terminal, so that rows or a message start on a
    // line of their own.
    void clear();
    // The summary in place of the line, ended by a line end.
    void finish(const QString& summary);

private:
    QString text(long long lines, long long bytesDone);

    long long m_totalBytes;
    bool m_terminal;
    bool m_sharesTerminal;
    // The line stands on the terminal now.
    bool m_visible = false;
    BatchPace m_pace;
    QElapsedTimer m_clock;
    qint64 m_shownAt = -1;
    long long m_shownLines = 0;
    long long m_shownBytes = 0;
    QString m_shownWaiting;
};
