#include "TextFile.h"

#include "Errors.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char CtrlZ = 0x1A;
constexpr std::size_t BufferSize = 64 * 1024;
// A UTF-8 byte-order mark, as editors write at the start of a file.
constexpr char ByteOrderMark[] = {'\xEF', '\xBB', '\xBF'};
} // namespace

TextFile::TextFile(const QString& fileName)
    : m_path(QFile::encodeName(fileName)), m_buffer(BufferSize)
{
    // open() would stop at the NUL and could open another file with the shorter name.
    if (m_path.contains('\0'))
        fail(EINVAL); // a NUL cannot stand in a file name
    const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    const int problem = checkOpened(fd);
    // The destructor does not run when a constructor throws, so the descriptor is closed by hand.
    if (problem != 0) {
        ::close(fd);
        fail(problem);
    }
    m_fd = fd;
}

TextFile::TextFile(int fd, const QString& name)
    : m_path(QFile::encodeName(name)), m_buffer(BufferSize)
{
    // The copy can be closed without closing `fd`, but both share one file offset: reading here
    // moves the caller's position too.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        fail(errno);
    const int problem = checkOpened(copy);
    if (problem != 0) {
        ::close(copy);
        fail(problem);
    }
    m_fd = copy;
}

int TextFile::checkOpened(int fd)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    // Writers that take an exclusive lock keep out while we read, and we keep out of theirs.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return EWOULDBLOCK;
    // Other flock() failures are let pass, so a descriptor that cannot be locked is still read.
    return 0;
}

TextFile::~TextFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TextFile::fail(int errorNumber) const
{
    throw InOutError(InOutError::codeFromErrno(errorNumber, m_path));
}

void TextFile::rewind()
{
    // Fails on a pipe or a socket. The buffer state is reset after the seek, so a failed rewind
    // leaves it untouched.
    if (::lseek(m_fd, 0, SEEK_SET) < 0)
        fail(errno);
    m_position = m_length = 0;
    m_endOfFile = false;
    m_atStart = true;
    m_cutAtNul = false;
}

bool TextFile::fill()
{
    if (m_position < m_length)
        return true;
    if (m_endOfFile)
        return false;
    ssize_t count;
    do
        count = ::read(m_fd, m_buffer.data(), m_buffer.size());
    while (count < 0 && errno == EINTR);
    if (count < 0)
        fail(errno);
    m_position = 0;
    m_length = static_cast<std::size_t>(count);
    if (count == 0)
        m_endOfFile = true;
    if (m_atStart && count > 0 && !m_raw) {
        m_atStart = false;
        // A byte-order mark at the very start is no part of the first line.
        if (m_length >= sizeof ByteOrderMark &&
            std::memcmp(m_buffer.data(), ByteOrderMark, sizeof ByteOrderMark) == 0) {
            m_position = sizeof ByteOrderMark;
            return fill();
        }
    }
    return count > 0;
}

bool TextFile::atEnd()
{
    if (!fill())
        return true;
    if (m_buffer[m_position] == CtrlZ && !m_raw) {
        m_endOfFile = true;
        m_position = m_length;
        return true;
    }
    return false;
}

QByteArray TextFile::readLine()
{
    QByteArray line;
    readLinePart(line, std::numeric_limits<std::size_t>::max());
    return line;
}

void TextFile::skipLine()
{
    passLine(nullptr, std::numeric_limits<std::size_t>::max());
}

bool TextFile::readLinePart(QByteArray& line, std::size_t budget)
{
    const qsizetype before = line.size();
    const bool ended = passLine(m_cutAtNul ? nullptr : &line, budget);
    if (!m_cutAtNul && !m_raw) {
        const qsizetype nul = line.indexOf('\0', before);
        if (nul >= 0) {
            line.truncate(nul);
            m_cutAtNul = true;
        }
    }
    if (ended)
        m_cutAtNul = false;
    return ended;
}

bool TextFile::skipLinePart(std::size_t budget)
{
    return passLine(nullptr, budget);
}

bool TextFile::waitUntilReadable(int timeoutMs) const
{
    if (m_position < m_length || m_endOfFile)
        return true;
    pollfd input{m_fd, POLLIN, 0};
    return ::poll(&input, 1, timeoutMs) > 0;
}

// CR, LF and, unless lines are raw, a Ctrl-Z (the end of the input).
bool TextFile::endsLine(char c) const
{
    return c == '\r' || c == '\n' || (c == CtrlZ && !m_raw);
}

bool TextFile::passLine(QByteArray* line, std::size_t budget)
{
    std::size_t passed = 0;
    while (fill()) {
        const char* start = m_buffer.data() + m_position;
        const std::size_t available = m_length - m_position;
        std::size_t i = 0;
        while (i < available && !endsLine(start[i]))
            ++i;
        if (line) {
            // Room grows by half at least: appending to a line of many buffers
            // would otherwise copy it whole at each one.
            const qsizetype needed = line->size() + static_cast<qsizetype>(i);
            if (needed > line->capacity())
                line->reserve(std::max(needed, line->capacity() + line->capacity() / 2));
            line->append(start, static_cast<qsizetype>(i));
        }
        m_position += i;
        if (i == available) {
            passed += i;
            if (passed >= budget)
                return false; // the line goes on: the next call resumes it
            continue;
        }
        const char stop = start[i];
        if (stop == CtrlZ)
            break; // left in place: atEnd() reports it
        ++m_position;
        const bool crLf = stop == '\r' && fill() && m_buffer[m_position] == '\n';
        if (crLf)
            ++m_position;
        if (line && m_raw)
            line->append(crLf ? "\r\n" : stop == '\r' ? "\r" : "\n");
        break;
    }
    return true;
}

long long CountLines(TextFile& file, const std::function<void(long long counted)>& afterEachStep)
{
    // A few milliseconds of reading between two steps.
    constexpr std::size_t StepBytes = 4 * 1024 * 1024;
    long long count = 0;
    while (!file.atEnd()) {
        while (!file.skipLinePart(StepBytes))
            if (afterEachStep)
                afterEachStep(count);
        // "a", LF, "b" counts 2, "a", LF counts 1, and an empty file counts 0.
        ++count;
        if (afterEachStep)
            afterEachStep(count);
    }
    return count;
}
