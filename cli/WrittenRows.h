#pragma once

#include "BatchDriver.h"
#include "InputFiles.h"
#include "ProgressLine.h"
#include "RowFormats.h"
#include "StopTickets.h"
#include "TextFileWriter.h"

#include <QByteArray>
#include <optional>

// The command line's batch: each row written as soon as it comes, what is held
// flushed before each wait, the progress line redrawn now and then, and a stop
// seen between rows. Input never keeps it waiting (InputFiles reads only what
// has come).
class WrittenRows final : public BatchSink
{
public:
    WrittenRows(const RowWriter& writer, TextFileWriter& output, InputFiles& inputs,
                std::optional<ProgressLine>& progress, const StopTickets& stops);

    void take(LookupRow row) override;
    bool stopRequested() override { return m_stops.stopRequestedSince(m_stopTicket); }
    void waiting() override;
    // The rows go into this pipe: once its reader is gone, a wait ends the program
    // as a write into it would (SIGPIPE).
    void watchPipe(int fd) { m_pipe = fd; }

private:
    void showProgress();

    const RowWriter& m_writer;
    TextFileWriter& m_output;
    InputFiles& m_inputs;
    std::optional<ProgressLine>& m_progress;
    const StopTickets& m_stops;
    const unsigned long long m_stopTicket;
    long long m_written = 0;
    QByteArray m_row;
    int m_pipe = -1;
};
