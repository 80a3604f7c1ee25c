#pragma once

#include "BatchRun.h"
#include "Errors.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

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
// standard input. Each file is opened when the one before it is done; one that
// cannot be opened is reported and passed over. An input that may wait for a
// writer (a pipe, a terminal, a socket) is read at most one read a call, and only
// when that read gives bytes at once. Messages are the system's, as filters give
// them ("No such file or directory", "Is a directory").
class InputFiles final : public LineSource
{
public:
    explicit InputFiles(const QStringList& names);
    ~InputFiles() override;

    // `unopened` hears of each input that cannot be opened, when its turn comes.
    void onUnopened(std::function<void(const InputError&)> unopened)
    {
        m_unopened = std::move(unopened);
    }
    // Lines as their bytes, line ends included (TextFile::setRawLines).
    void setRawLines(bool raw) { m_rawLines = raw; }

    // A read error ends the input: throws InputError "line N: MESSAGE".
    Read readPart(QByteArray& line, std::size_t budget) override;
    void waitForInput(std::chrono::milliseconds timeout) override;
    // An error about the line read last: "line N: MESSAGE".
    InputError lineError(const QString& message) const;

    // Some input could not be opened.
    bool anyUnopened() const { return m_anyUnopened; }
    // The bytes of every input together, when all are regular files; else -1.
    long long totalBytes() const { return m_totalBytes; }
    // About the bytes read so far (a line end counted as one byte).
    long long bytesRead() const { return m_bytesRead; }

    // How messages name an input.
    static QString displayName(const QString& name);

private:
    bool openNext();
    std::unique_ptr<TextFile> open(const QString& name);

    QStringList m_names;
    std::function<void(const InputError&)> m_unopened;
    bool m_anyUnopened = false;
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
