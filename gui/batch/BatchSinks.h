#pragma once

#include "BatchDriver.h"
#include "BatchProgress.h"
#include "RowsToShow.h"

#include <functional>

class AskAgain;
class ByteListModel;
class ProgressBar;

// When events are due: `beforeEvents` brings the window up to date, then the
// pending events run. True when a stop has been requested since `stopTicket`.
bool PassEventsIfDue(unsigned long long stopTicket, const std::function<void()>& beforeEvents);

// A file's batch in the window: rows to the batch list and the bar, shown when
// events are due, and read ahead only while they are not. With `allNames`, a
// row lists every name of its address.
class ListedBatch final : public BatchSink
{
public:
    ListedBatch(ByteListModel& list, ProgressBar& bar, BatchProgress& progress,
                const RowSource& source, long long lineCount, unsigned long long stopTicket,
                bool allNames = false);

    void take(LookupRow row) override;
    bool stopRequested() override;
    bool keepReading() override;
    void finished(const BatchEnd& end) override;

private:
    RowsToShow m_rows;
    BatchProgress& m_progress;
    const RowSource& m_source;
    const unsigned long long m_stopTicket;
    const bool m_allNames;
};

// Ask Again in the window: each answer fills in the rows that wait for it.
class AnsweredAgain final : public BatchSink
{
public:
    AnsweredAgain(ByteListModel& list, ProgressBar& bar, BatchProgress& progress,
                  const AskAgain& again, unsigned long long stopTicket, bool allNames = false);

    void take(LookupRow row) override;
    bool stopRequested() override;
    void finished(const BatchEnd& end) override;

private:
    void showBar(long long ended);

    ByteListModel& m_list;
    BatchBar m_bar;
    BatchProgress& m_progress;
    const AskAgain& m_again;
    const unsigned long long m_stopTicket;
    const bool m_allNames;
    long long m_shown = 0;
};
