#pragma once

#include "BatchRun.h"
#include "Errors.h"

#include <QString>
#include <QStringList>
#include <memory>

class TextFile;

// An input error with the name of the input it concerns.
class InputError : public Error
{
public:
    InputError(const QString& name, const QString& message) : Error(message), m_name(name) {}
    const QString& name() const { return m_name; }

private:
    QString m_name;
};

// The lines of several files read one after another as one stream; "-" is
// standard input. Each file is opened when the one before it is done. An input
// that may wait for a writer (a pipe, a terminal, a socket) is read at most one
// read a call, and only when that read gives bytes at once.
class InputFiles final : public LineSource
{
public:
    explicit InputFiles(const QStringList& names);
    ~InputFiles() override;

    // Lines as their bytes, line ends included (TextFile::setRawLines).
    void setRawLines(bool raw) { m_rawLines = raw; }

    // Throws InputError.
    Read readPart(QByteArray& line, std::size_t budget) override;
    void waitForInput(std::chrono::milliseconds timeout) override;
    // An error about the line read last: "line N: MESSAGE".
    InputError lineError(const QString& message) const;

    // The bytes of every input together, when all are regular files; else -1.
    long long totalBytes() const { return m_totalBytes; }
    // About the bytes read so far (a line end counted as one byte).
    long long bytesRead() const { return m_bytesRead; }

    // How messages name an input.
    static QString displayName(const QString& name);

private:
    bool openNext();

    QStringList m_names;
    qsizetype m_next = 0;
    std::unique_ptr<TextFile> m_file;
    // The open file is no regular file: a read may wait for a writer.
    bool m_fileMayWait = false;
    bool m_inLine = false;
    long long m_lineNumber = 0;
    bool m_rawLines = false;
    long long m_totalBytes = 0;
    long long m_bytesRead = 0;
};
