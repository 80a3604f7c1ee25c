#include "Errors.h"

#include <QFileInfo>
#include <cerrno>

namespace {

QString messageForCode(int code)
{
    switch (code) {
    case 2:
        return QStringLiteral("File not found");
    case 3:
        return QStringLiteral("Invalid filename");
    case 4:
        return QStringLiteral("Too many open files");
    case 5:
        return QStringLiteral("File access denied");
    case 100:
        return QStringLiteral("Read beyond end of file");
    case 101:
        return QStringLiteral("Disk full");
    case 106:
        return QStringLiteral("Invalid numeric input");
    default:
        return QStringLiteral("I/O error %1").arg(code);
    }
}

// System error codes for the errno values that have no code of their own above.
constexpr int NotEnoughMemory = 8;
constexpr int NotReady = 21;
constexpr int ReadFault = 30;
constexpr int GeneralFailure = 31;
constexpr int SharingViolation = 32;
constexpr int InvalidName = 123;
constexpr int FilenameTooLong = 206;
constexpr int CantResolveFilename = 1921;

} // namespace

InOutError::InOutError(int code) : Error(messageForCode(code)), m_code(code) {}

int InOutError::codeFromErrno(int errorNumber, const QByteArray& path)
{
    switch (errorNumber) {
    case ENOENT: {
        // A missing file in an existing folder, or a folder of the path missing.
        const QFileInfo folder(QFileInfo(QString::fromLocal8Bit(path)).absolutePath());
        return folder.isDir() ? 2 : 3;
    }
    case ENOTDIR:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return 5;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
        return SharingViolation;
    case EINVAL:
    case EILSEQ:
        return InvalidName;
    case ENAMETOOLONG:
        return FilenameTooLong;
    case ELOOP:
        return CantResolveFilename;
    case ENOMEM:
        return NotEnoughMemory;
    case ENXIO:
    case ENODEV:
        return NotReady;
    case EIO:
        return ReadFault;
    default:
        return GeneralFailure;
    }
}
