#include "BatchSinks.h"

#include "Application.h"
#include "AskAgain.h"
#include "ByteListModel.h"
#include "RowFormats.h"
#include "RowText.h"

bool PassEventsIfDue(unsigned long long stopTicket, const std::function<void()>& beforeEvents)
{
    Application& application = Application::instance();
    if (!application.eventsDue())
        return false;
    beforeEvents();
    application.processMessages();
    return application.stopRequestedSince(stopTicket);
}

ListedBatch::ListedBatch(ByteListModel& list, ProgressBar& bar, BatchProgress& progress,
                         const RowSource& source, long long lineCount,
                         unsigned long long stopTicket, bool allNames)
    : m_rows(list, bar, lineCount), m_progress(progress), m_source(source),
      m_stopTicket(stopTicket), m_allNames(allNames)
{
    list.startInput();
    m_progress.start(lineCount);
}

void ListedBatch::take(LookupRow row)
{
    const qsizetype lineEnd = row.line.size();
    const QByteArray name = RowWriter::listedName(row, m_allNames);
    RowStore::Names names{m_allNames, RowWriter::unlistedNames(row, m_allNames)};
    m_rows.add(BatchRowText(std::move(row.line), name), row.outcome, std::move(row.askedAddress),
               {lineEnd, lineEnd + BatchSeparatorBytes}, std::move(names));
}

// Rows go to the list before events run, so a nested command sees them.
bool ListedBatch::stopRequested()
{
    return PassEventsIfDue(m_stopTicket, [this] {
        const BatchStanding standing = m_source.standing();
        m_rows.show(standing.ended);
        m_progress.update(standing);
    });
}

bool ListedBatch::keepReading()
{
    return !Application::instance().eventsDue();
}

void ListedBatch::finished(const BatchEnd& end)
{
    m_rows.finish(m_source.standing().ended);
    m_progress.finish(end.rows, end.stopped || end.readFailed, end.tally);
}

AnsweredAgain::AnsweredAgain(ByteListModel& list, ProgressBar& bar, BatchProgress& progress,
                             const AskAgain& again, unsigned long long stopTicket, bool allNames)
    : m_list(list), m_bar(bar, again.total()), m_progress(progress), m_again(again),
      m_stopTicket(stopTicket), m_allNames(allNames)
{
    m_progress.start(again.total());
}

void AnsweredAgain::take(LookupRow row)
{
    // Stopped before its answer came: the rows stay as they were.
    if (row.outcome == LookupOutcome::Stopped)
        return;
    const AskAgain::Address& address = m_again.answered();
    for (const qsizetype at : address.rows) {
        // Rows cleared meanwhile are gone; the others are filled in place.
        if (at >= m_list.count() || !IsAskedAgain(m_list.outcome(at)) ||
            m_list.askedAddress(at) != address.asked)
            continue;
        // Failed again: the row keeps its text and takes the latest failure.
        if (IsAskedAgain(row.outcome)) {
            if (m_list.outcome(at) != row.outcome)
                m_list.setOutcome(at, row.outcome);
            continue;
        }
        m_list.replace(at, m_list.item(at) + RowWriter::listedName(row, m_allNames), row.outcome,
                       {m_allNames, RowWriter::unlistedNames(row, m_allNames)});
    }
}

void AnsweredAgain::showBar(long long ended)
{
    m_bar.stepBy(ended - m_shown);
    m_shown = ended;
}

bool AnsweredAgain::stopRequested()
{
    return PassEventsIfDue(m_stopTicket, [this] {
        const BatchStanding standing = m_again.standing();
        showBar(standing.ended);
        m_progress.update(standing);
    });
}

void AnsweredAgain::finished(const BatchEnd& end)
{
    showBar(m_again.standing().ended);
    m_bar.take();
    m_progress.finish(end.rows, end.stopped, end.tally);
}
