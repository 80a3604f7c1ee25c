#include "InputFiles.h"

#include "TextFile.h"

#include <QFile>
#include <poll.h>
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

std::optional<QByteArray> InputFiles::nextLine()
{
    for (;;) {
        if (!m_file) {
            if (m_next == m_names.size())
                return std::nullopt;
            const QString& name = m_names[m_next];
            m_fileIsStandardInput = name == StandardInput;
            try {
                // Standard input read by the same rules as any file, from where
                // it stands: a pipe, a socket (as ssh gives), a terminal or a file.
                m_file = m_fileIsStandardInput ? std::make_unique<TextFile>(STDIN_FILENO, name)
                                               : std::make_unique<TextFile>(name);
                m_file->setRawLines(m_rawLines);
            } catch (const Error& error) {
                throw InputError(displayName(name), error.message());
            }
        }
        try {
            if (!m_file->atEnd()) {
                QByteArray line = m_file->readLine();
                m_bytesRead += line.size() + (m_rawLines ? 0 : 1);
                return line;
            }
        } catch (const Error& error) {
            throw InputError(displayName(m_names[m_next]), error.message());
        }
        m_file.reset();
        ++m_next;
    }
}

bool InputFiles::readWillNotWait() const
{
    if (m_totalBytes >= 0)
        return true;
    const bool nextIsStandardInput =
        m_file ? m_fileIsStandardInput
               : m_next < m_names.size() && m_names[m_next] == StandardInput;
    if (!nextIsStandardInput)
        return true;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0;
}
