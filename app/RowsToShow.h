#pragma once

#include <QByteArray>
#include <vector>

class ByteListModel;
class ProgressBar;

// Batch result rows waiting to be shown: appended to the list in one go, with
// one bar step each, so that showing costs little per row.
class RowsToShow
{
public:
    RowsToShow(ByteListModel& list, ProgressBar& bar) : m_list(list), m_bar(bar) {}

    void add(QByteArray row) { m_rows.push_back(std::move(row)); }
    void show();

private:
    ByteListModel& m_list;
    ProgressBar& m_bar;
    std::vector<QByteArray> m_rows;
};
