#pragma once

#include "BatchBar.h"
#include "ByteListModel.h"

#include <QByteArray>
#include <vector>

// The rows of one batch waiting to be shown: appended to the list in one go, so
// that showing costs little per row, and the bar at one step for each line whose
// lookup has ended (shown or not).
class RowsToShow
{
public:
    // Sets the bar to 0 of 0..lineCount.
    RowsToShow(ByteListModel& list, ProgressBar& bar, long long lineCount)
        : m_list(list), m_bar(bar, lineCount)
    {}

    void add(QByteArray row, LookupOutcome outcome, QByteArray askedAddress,
             ByteListModel::TextParts parts, RowStore::Names names)
    {
        m_rows.push_back(
            {std::move(row), outcome, std::move(askedAddress), parts, std::move(names)});
    }
    // Appends the rows waiting and moves the bar to `ended` lines.
    void show(long long ended);
    // Shows the rest and takes the bar back, where a nested batch may have left it.
    void finish(long long ended)
    {
        show(ended);
        m_bar.take();
    }

private:
    ByteListModel& m_list;
    BatchBar m_bar;
    std::vector<ByteListModel::Row> m_rows;
    long long m_ended = 0;
};
