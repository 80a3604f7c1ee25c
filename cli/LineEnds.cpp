#include "LineEnds.h"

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
    }
    return m_written;
}
