#pragma once

#include "BatchBar.h"
#include "ByteListModel.h"

#include <QByteArray>
#include <vector>

// The rows of one batch waiting to be shown: appended to the list in one go, with
// one bar step each, so that showing costs little per row.
class RowsToShow
{
public:
    // Sets the bar to 0 of 0..lineCount.
    RowsToShow(ByteListModel& list, ProgressBar& bar, long long lineCount)
        : m_list(list), m_bar(bar, lineCount)
    {}

    void add(QByteArray row, LookupOutcome outcome, QByteArray askedAddress,
             ByteListModel::TextParts parts)
    {
        m_rows.push_back({std::move(row), outcome, std::move(askedAddress), parts});
    }
    void show();
    // Shows the rest and takes the bar back, where a nested batch may have left it.
    void finish()
    {
        show();
        m_bar.take();
    }

private:
    ByteListModel& m_list;
    BatchBar m_bar;
    std::vector<ByteListModel::Row> m_rows;
};
