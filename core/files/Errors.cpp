/*
 * Turns errno values into I/O error codes, and those codes into the messages that users see. Code
 * that meets a failed call first runs codeFromErrno(), then throws an InOutError, which builds its
 * text from the code and keeps the code for its catchers. Several errno values share one code, so
 * the errno cannot be recovered from the exception.
 */
#include "Errors.h"

#include <QFileInfo>
#include <cerrno>

namespace {

QString messageForCode(InOutErrorCode code)
{
    switch (code) {
    case InOutErrorCode::FileNotFound:
        return QStringLiteral("File not found");
    case InOutErrorCode::PathNotFound:
        return QStringLiteral("Invalid filename");
    case InOutErrorCode::TooManyOpenFiles:
        return QStringLiteral("Too many open files");
    case InOutErrorCode::AccessDenied:
        return QStringLiteral("File access denied");
    case InOutErrorCode::ReadPastEnd:
        return QStringLiteral("Read beyond end of file");
    case InOutErrorCode::DiskFull:
        return QStringLiteral("Disk full");
    case InOutErrorCode::InvalidNumericInput:
        return QStringLiteral("Invalid numeric input");
    // SharingViolation, for one, has no case here and shows as "I/O error 32".
    default:
        return QStringLiteral("I/O error %1").arg(static_cast<int>(code));
    }
}

} // namespace

InOutError::InOutError(InOutErrorCode code) : Error(messageForCode(code)), m_code(code) {}

InOutErrorCode InOutError::codeFromErrno(int errorNumber, const QByteArray& path)
{
    using enum InOutErrorCode;
    switch (errorNumber) {
    // The errno does not tell which part of the path is missing, so the folder is looked up now,
    // after the failure. For /a/b.txt, FileNotFound means that /a is a folder.
    case ENOENT: {
        // A missing file in an existing folder, or a folder of the path missing.
        const QFileInfo folder(QFileInfo(QString::fromLocal8Bit(path)).absolutePath());
        return folder.isDir() ? FileNotFound : PathNotFound;
    }
    case ENOTDIR:
        return PathNotFound;
    case EMFILE:
    case ENFILE:
        return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return AccessDenied;
    case EBUSY:
    case ETXTBSY:
    // TextFile passes this value when another holder's lock keeps it out.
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
