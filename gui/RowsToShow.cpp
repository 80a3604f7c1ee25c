#include "RowsToShow.h"

#include "ByteListModel.h"
#include "ProgressBar.h"

#include <algorithm>
#include <climits>

RowsToShow::RowsToShow(ByteListModel& list, ProgressBar& bar, long long lineCount)
    : m_list(list), m_bar(bar), m_maximum(static_cast<int>(std::min<long long>(lineCount, INT_MAX)))
{
    takeBar();
}

void RowsToShow::takeBar()
{
    // A new range goes to the bar only when it differs from the current one.
    if (m_bar.minimum() != 0 || m_bar.maximum() != m_maximum)
        m_bar.setRange(0, m_maximum);
    m_bar.setStep(1);
    m_bar.setValue(m_position);
}

void RowsToShow::show()
{
    if (m_rows.empty())
        return;
    m_list.append(m_rows);
    takeBar();
    m_bar.stepIt(static_cast<long long>(m_rows.size()));
    m_position = m_bar.value();
    m_rows.clear();
}
