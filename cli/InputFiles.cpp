#include "InputFiles.h"

#include "MessageText.h"
#include "TextFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString StandardInput = QStringLiteral("-");

// What an input adds to the total: the size of a regular file (standard input:
// what is left of it), 0 for one that cannot be read (it is reported in its
// turn), -1 for one that may wait for a writer.
long long InputSize(const QString& name)
{
    struct stat status
    {
    };
    const bool known = name == StandardInput
                           ? ::fstat(STDIN_FILENO, &status) == 0
                           : ::stat(QFile::encodeName(name).constData(), &status) == 0;
    if (!known || S_ISDIR(status.st_mode))
        return 0;
    if (!S_ISREG(status.st_mode))
        return -1;
    if (name != StandardInput)
        return status.st_size;
    const off_t position = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    return status.st_size - (position > 0 ? position : 0);
}

// The system's words for an errno value, as filters write them.
QString SystemMessage(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// A reader's error in the system's words where it stands for an errno value.
QString ReaderMessage(const Error& error)
{
    const auto* inOut = dynamic_cast<const InOutError*>(&error);
    if (inOut == nullptr)
        return error.message();
    using enum InOutErrorCode;
    static constexpr std::pair<InOutErrorCode, int> Numbers[] = {
        {FileNotFound, ENOENT},
        {PathNotFound, ENOTDIR},
        {TooManyOpenFiles, EMFILE},
        {AccessDenied, EACCES},
        {NotEnoughMemory, ENOMEM},
        {NotReady, ENXIO},
        {ReadFault, EIO},
        {InvalidName, EINVAL},
        {FilenameTooLong, ENAMETOOLONG},
        {CantResolveFilename, ELOOP},
    };
    for (const auto& [code, number] : Numbers)
        if (inOut->code() == code)
            return SystemMessage(number);
    return error.message();
}

// Closes a descriptor at the end of its scope.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens an input for reading. Throws Error in the system's words ("Is a directory").
std::unique_ptr<TextFile> OpenInput(const QString& name)
{
    if (name == StandardInput)
        return std::make_unique<TextFile>(STDIN_FILENO, name);
    const Descriptor opened{::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC)};
    if (opened.fd < 0)
        throw Error(SystemMessage(errno));
    struct stat status
    {
    };
    if (::fstat(opened.fd, &status) != 0)
        throw Error(SystemMessage(errno));
    if (S_ISDIR(status.st_mode))
        throw Error(SystemMessage(EISDIR));
    // The reader reads a copy of the descriptor, which keeps the file's lock.
    return std::make_unique<TextFile>(opened.fd, name);
}

} // namespace

InputFiles::InputFiles(const QStringList& names) : m_names(names)
{
    if (m_names.isEmpty())
        m_names << StandardInput;
    for (const QString& name : std::as_const(m_names)) {
        const long long size = InputSize(name);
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
        // The line that was being read, or the next one when none was.
        const long long lineNumber = m_inLine ? m_lineNumber : m_lineNumber + 1;
        throw InputError(
            displayName(m_names[m_next]),
            QStringLiteral("line %1: %2").arg(QString::number(lineNumber), ReaderMessage(error)));
    }
}

// Opens the next input that opens, reporting each one that does not.
bool InputFiles::openNext()
{
    for (; m_next < m_names.size(); ++m_next) {
        const QString& name = m_names[m_next];
        try {
            m_file = OpenInput(name);
        } catch (const Error& error) {
            m_anyUnopened = true;
            if (m_unopened)
                m_unopened(InputError(displayName(name), ReaderMessage(error)));
            continue;
        }
        m_file->setRawLines(m_rawLines);
        // Standard input is read by the same rules as any file, from where it
        // stands: a pipe, a socket (as ssh gives), a terminal or a file.
        m_fileMayWait = InputSize(name) < 0;
        m_lineNumber = 0;
        return true;
    }
    return false;
}

void InputFiles::waitForInput(std::chrono::milliseconds timeout)
{
    if (m_file)
        m_file->waitUntilReadable(static_cast<int>(timeout.count()));
}

InputError InputFiles::lineError(const QString& message) const
{
    return InputError(
        displayName(m_names[m_next]),
        QStringLiteral("line %1: %2").arg(QString::number(m_lineNumber), WithFullStop(message)));
}
