#include "InputFiles.h"

#include "TextFile.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString StandardInput = QStringLiteral("-");

// The size of a regular file (standard input: what is left of it), else -1.
long long FileSize(const QString& name)
{
    struct stat status
    {
    };
    if (name == StandardInput) {
        if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode))
            return -1;
        const off_t position = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        return status.st_size - (position > 0 ? position : 0);
    }
    if (::stat(QFile::encodeName(name).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return status.st_size;
}

} // namespace

InputFiles::InputFiles(const QStringList& names) : m_names(names)
{
    if (m_names.isEmpty())
        m_names << StandardInput;
    for (const QString& name : std::as_const(m_names)) {
        const long long size = FileSize(name);
        if (size < 0) {
            m_totalBytes = -1;
            break;
        }
        m_totalBytes += size;
    }
}

InputFiles::~InputFiles() = default;

QString InputFiles::displayName(const QString& name)
{
    return name == StandardInput ? QStringLiteral("standard input") : name;
}

LineSource::Read InputFiles::readPart(QByteArray& line, std::size_t budget)
{
    try {
        for (;;) {
            if (!m_file && !openNext())
                return Read::End;
            if (m_fileMayWait && !m_file->waitUntilReadable())
                return Read::Wait;
            if (m_inLine || !m_file->atEnd())
                break;
            m_file.reset();
            ++m_next;
        }
        if (!m_inLine) {
            m_inLine = true;
            ++m_lineNumber;
        }
        const qsizetype before = line.size();
        // A budget of one byte: the line's bytes held, or one read's, and no more.
        const bool ended = m_file->readLinePart(line, m_fileMayWait ? 1 : budget);
        m_bytesRead += line.size() - before;
        if (!ended)
            return Read::Part;
        m_inLine = false;
        if (!m_rawLines)
            ++m_bytesRead;
        return Read::Line;
    } catch (const Error& error) {
        throw InputError(displayName(m_names[m_next]), error.message());
    }
}

// Opens the next input, if any. Throws Error.
bool InputFiles::openNext()
{
    if (m_next == m_names.size())
        return false;
    const QString& name = m_names[m_next];
    const bool standardInput = name == StandardInput;
    // Standard input read by the same rules as any file, from where it stands: a
    // pipe, a socket (as ssh gives), a terminal or a file.
    m_file = standardInput ? std::make_unique<TextFile>(STDIN_FILENO, name)
                           : std::make_unique<TextFile>(name);
    m_file->setRawLines(m_rawLines);
    m_fileMayWait = FileSize(name) < 0;
    m_lineNumber = 0;
    return true;
}

void InputFiles::waitForInput(std::chrono::milliseconds timeout)
{
    if (m_file)
        m_file->waitUntilReadable(static_cast<int>(timeout.count()));
}

InputError InputFiles::lineError(const QString& message) const
{
    return InputError(displayName(m_names[m_next]),
                      QStringLiteral("line %1: %2").arg(QString::number(m_lineNumber), message));
}
