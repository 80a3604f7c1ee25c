#include "RowsToShow.h"

void RowsToShow::show()
{
    if (m_rows.empty())
        return;
    m_list.append(m_rows);
    m_bar.stepBy(static_cast<long long>(m_rows.size()));
    m_rows.clear();
}
