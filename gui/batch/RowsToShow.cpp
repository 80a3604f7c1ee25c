#include "RowsToShow.h"

void RowsToShow::show(long long ended)
{
    if (!m_rows.empty()) {
        m_list.append(m_rows);
        m_rows.clear();
    }
    if (ended > m_ended) {
        m_bar.stepBy(ended - m_ended);
        m_ended = ended;
    }
}
