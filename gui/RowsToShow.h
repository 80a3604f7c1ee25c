#pragma once

#include "ByteListModel.h"

#include <QByteArray>
#include <vector>

class ProgressBar;

// The rows of one batch waiting to be shown: appended to the list in one go, with
// one bar step each, so that showing costs little per row. The batch keeps its own
// range and position on the bar, which a nested batch may have used meanwhile.
class RowsToShow
{
public:
    // Sets the bar to 0 of 0..lineCount, in steps of 1.
    RowsToShow(ByteListModel& list, ProgressBar& bar, long long lineCount);

    void add(QByteArray row, LookupOutcome outcome, QByteArray askedAddress)
    {
        m_rows.push_back({std::move(row), outcome, std::move(askedAddress)});
    }
    void show();
    // Shows the rest and takes the bar back, where a nested batch may have left it.
    void finish()
    {
        show();
        takeBar();
    }

private:
    void takeBar();

    ByteListModel& m_list;
    ProgressBar& m_bar;
    const int m_maximum;
    int m_position = 0;
    std::vector<ByteListModel::Row> m_rows;
};
