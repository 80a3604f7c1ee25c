#pragma once

#include "BatchDriver.h"
#include "InputFiles.h"
#include "LineEnds.h"
#include "ProgressLine.h"
#include "RowFormats.h"
#include "StopTickets.h"
#include "TextFileWriter.h"

#include <QByteArray>
#include <deque>
#include <optional>

// The command line's batch: each row written as soon as it comes, what is held
// flushed before each wait, the progress line (the lines whose lookups have
// ended, and the line that rows wait for) redrawn now and then, and a stop seen
// between rows. Input never keeps it waiting (InputFiles reads only what
// has come). Where the rows share the progress line's terminal, the line is
// taken away before rows and drawn again once they are out.
class WrittenRows final : public BatchSink
{
public:
    WrittenRows(const RowWriter& writer, TextFileWriter& output, LineEnds& lineEnds,
                std::optional<ProgressLine>& progress, const StopTickets& stops,
                const RowSource& source);

    void take(LookupRow row) override;
    bool stopRequested() override { return m_stops.stopRequestedSince(m_stopTicket); }
    void waiting() override;
    void finished(const BatchEnd& end) override;
    // Says `error` once the rows of the lines given before it are written, as a
    // filter that reads its inputs in turn says it.
    void noteUnopened(const InputError& error);
    // The rows go into this pipe: once its reader is gone, a wait ends the program
    // as a write into it would (SIGPIPE).
    void watchPipe(int fd) { m_pipe = fd; }

private:
    struct Note
    {
        long long afterRows;
        InputError error;
    };

    void showProgress();
    // The notes due after the rows written so far; `all`: every one left.
    void sayNotes(bool all = false);

    const RowWriter& m_writer;
    TextFileWriter& m_output;
    LineEnds& m_lineEnds;
    std::optional<ProgressLine>& m_progress;
    const StopTickets& m_stops;
    const RowSource& m_source;
    const unsigned long long m_stopTicket;
    long long m_written = 0;
    QByteArray m_row;
    int m_pipe = -1;
    std::deque<Note> m_notes;
};
