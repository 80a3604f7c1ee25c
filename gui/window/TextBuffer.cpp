#include "TextBuffer.h"

#include "Errors.h"
#include "TextFile.h"

#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace {
[[noreturn]] void Fail(int errorNumber, const QString& name)
{
    throw InOutError(InOutError::codeFromErrno(errorNumber, QFile::encodeName(name)));
}
} // namespace

// An anonymous file in memory: the reader sees a regular file, rewind included.
std::unique_ptr<TextFile> TextInMemory(const QByteArray& bytes, const QString& name)
{
    const int fd = ::memfd_create("varnelo-text", MFD_CLOEXEC);
    if (fd < 0)
        Fail(errno, name);
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + written,
                                      static_cast<std::size_t>(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            Fail(errno, name);
        written += count;
    }
    if (::lseek(fd, 0, SEEK_SET) < 0)
        Fail(errno, name);
    // TextFile keeps a copy of the descriptor.
    return std::make_unique<TextFile>(fd, name);
}
