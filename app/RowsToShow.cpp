/*
 * Moves the waiting rows into the list together, then advances the bar by their number.
 */
#include "RowsToShow.h"

#include "ByteListModel.h"
#include "ProgressBar.h"

void RowsToShow::show()
{
    if (m_rows.empty())
        return;
    m_list.append(m_rows);
    m_bar.stepIt(static_cast<long long>(m_rows.size()));
    m_rows.clear();
}
