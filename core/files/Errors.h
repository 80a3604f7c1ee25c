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

// A failed file operation, identified by its I/O error code.
class InOutError : public Error
{
public:
    explicit InOutError(int code);
    int code() const { return m_code; }

    // The code for an errno value of opening or reading `path`.
    static int codeFromErrno(int errorNumber, const QByteArray& path);

private:
    int m_code;
};
