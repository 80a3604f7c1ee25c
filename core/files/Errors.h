#pragma once

#include <QString>
#include <stdexcept>

// An error that ends a command; the default error box shows its message.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// What a file operation ran into. The values are the numbers that "I/O error %1"
// shows for the codes without a message of their own: they never change.
enum class InOutErrorCode : int {
    FileNotFound = 2,           // "File not found": no such file in an existing folder
    PathNotFound = 3,           // "Invalid filename": a folder of the path is missing or no folder
    TooManyOpenFiles = 4,       // "Too many open files": the process's or the system's limit
    AccessDenied = 5,           // "File access denied": no permission, a folder, a read-only disk
    NotEnoughMemory = 8,        // the kernel had no memory for the operation
    NotReady = 21,              // the device behind the file is not there
    ReadFault = 30,             // the device failed to read (EIO)
    GeneralFailure = 31,        // any other fault
    SharingViolation = 32,      // another program holds the file busy or locked
    ReadPastEnd = 100,          // "Read beyond end of file"
    DiskFull = 101,             // "Disk full"
    InvalidNumericInput = 106,  // "Invalid numeric input"
    InvalidName = 123,          // the file system takes no such name (EINVAL, EILSEQ)
    FilenameTooLong = 206,      // the name or the path is longer than the system takes
    CantResolveFilename = 1921, // too many symbolic links on the path
};

// A failed file operation, identified by its I/O error code.
class InOutError : public Error
{
public:
    explicit InOutError(InOutErrorCode code);
    InOutErrorCode code() const { return m_code; }

    // The code for an errno value of opening or reading `path`.
    static InOutErrorCode codeFromErrno(int errorNumber, const QByteArray& path);

private:
    InOutErrorCode m_code;
};
