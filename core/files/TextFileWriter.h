#pragma once

#include "Errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

class QSaveFile;

// "Stream write error", with the errno of the failed write: EPIPE when the reader
// of a pipe has gone, 0 when not known.
class WriteError : public Error
{
public:
    explicit WriteError(int errorNumber)
        : Error(QStringLiteral("Stream write error")), m_errorNumber(errorNumber)
    {}
    int errorNumber() const { return m_errorNumber; }

private:
    int m_errorNumber;
};

// Writes lines, each followed by its line end, as they come: to a file as Save
// writes it, or streamed to an open descriptor such as standard output. Every
// failure throws Error: "Cannot create file %1" when the file cannot be made, else
// "Stream write error" as a WriteError.
class TextFileWriter
{
public:
    // None: each line holds its own line end (varnelo-cli's log format).
    enum class LineEnd { CrLf, Lf, None };

    // Into a temporary file beside `fileName`, renamed over it by commit(): until
    // then, on any failure and without commit(), an existing file stays as it
    // was and no temporary file stays.
    TextFileWriter(const QString& fileName, LineEnd lineEnd);
    // Onto `fd`, left open; what is held is written at each flush() and whenever
    // a chunk is full.
    TextFileWriter(int fd, LineEnd lineEnd);
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    // One line and its line end.
    void writeLine(QByteArrayView line);
    // Writes what is held.
    void flush();
    // Writes what is held; a file then takes the target's place.
    void commit();

private:
    void writeOut(QByteArrayView bytes);

    std::unique_ptr<QSaveFile> m_file;
    int m_fd = -1;
    const QByteArray m_lineEnd;
    QByteArray m_chunk;
};

// Writes `count` lines, line(0) to line(count - 1), each followed by CR LF, to
// `fileName`. The file is written beside the target and renamed over it, so a
// failure leaves an existing file as it was. Throws Error("Cannot create file ...")
// or Error("Stream write error").
void SaveLines(const QString& fileName, qsizetype count,
               const std::function<QByteArrayView(qsizetype)>& line);
