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
// standard input. Each file is opened when the one before it is done.
class InputFiles final : public WholeLineSource
{
public:
    explicit InputFiles(const QStringList& names);
    ~InputFiles() override;

    // Lines as their bytes, line ends included (TextFile::setRawLines).
    void setRawLines(bool raw) { m_rawLines = raw; }

    // Throws InputError.
    std::optional<QByteArray> nextLine() override;

    // The bytes of every input together, when all are regular files; else -1.
    long long totalBytes() const { return m_totalBytes; }
    // About the bytes read so far (a line end counted as one byte).
    long long bytesRead() const { return m_bytesRead; }
    // False when reading more now could wait for a writer: standard input is a
    // pipe or a terminal with nothing waiting in it.
    bool readWillNotWait() const;

    // How messages name an input.
    static QString displayName(const QString& name);

private:
    QStringList m_names;
    qsizetype m_next = 0;
    std::unique_ptr<TextFile> m_file;
    bool m_fileIsStandardInput = false;
    bool m_rawLines = false;
    long long m_totalBytes = 0;
    long long m_bytesRead = 0;
};
