#include "LineEnds.h"

#include <algorithm>

LineSource::Read LineEnds::readPart(QByteArray& line, std::size_t budget)
{
    const Read read = m_lines.readPart(line, budget);
    if (read == Read::Line) {
        m_ends.push_back(m_inputs.bytesRead());
        ++m_given;
    }
    return read;
}

long long LineEnds::rowWritten()
{
    if (!m_ends.empty()) {
        m_written = m_ends.front();
        m_ends.pop_front();
        ++m_rowsWritten;
    }
    return m_written;
}

long long LineEnds::bytesEnded(long long endedAhead) const
{
    const long long ahead = m_given - m_rowsWritten;
    if (ahead <= 0 || endedAhead <= 0 || m_ends.empty())
        return m_written;
    const long long aheadBytes = m_ends.back() - m_written;
    return m_written + aheadBytes * std::min(endedAhead, ahead) / ahead;
}
