#include "InputFiles.h"

#include "TextFile.h"

#include <QFileInfo>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString StandardInput = QStringLiteral("-");

bool IsRegularFile(const QString& name)
{
    struct stat status
    {
    };
    if (name == StandardInput)
        return ::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
    return ::stat(QFile::encodeName(name).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

InputFiles::InputFiles(const QStringList& names) : m_names(names)
{
    if (m_names.isEmpty())
        m_names << StandardInput;
    for (const QString& name : std::as_const(m_names)) {
        if (!IsRegularFile(name)) {
            m_totalBytes = -1;
            break;
        }
        m_totalBytes += name == StandardInput ? QFileInfo(QStringLiteral("/dev/stdin")).size()
                                              : QFileInfo(name).size();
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
                // Standard input opened anew through /dev/stdin: a pipe, a
                // terminal or a file, read by the same rules as any file.
                m_file = std::make_unique<TextFile>(
                    m_fileIsStandardInput ? QStringLiteral("/dev/stdin") : name);
            } catch (const Error& error) {
                throw InputError(displayName(name), error.message());
            }
        }
        try {
            if (!m_file->atEnd()) {
                QByteArray line = m_file->readLine();
                m_bytesRead += line.size() + 1;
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
