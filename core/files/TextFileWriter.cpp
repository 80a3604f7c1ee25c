#include "TextFileWriter.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <unistd.h>

namespace {
constexpr qsizetype BytesPerWrite = 1024 * 1024;

QByteArray lineEndBytes(TextFileWriter::LineEnd lineEnd)
{
    switch (lineEnd) {
    case TextFileWriter::LineEnd::CrLf:
        return QByteArrayLiteral("\r\n");
    case TextFileWriter::LineEnd::Lf:
        return QByteArrayLiteral("\n");
    case TextFileWriter::LineEnd::None:
        break;
    }
    return {};
}
} // namespace

TextFileWriter::TextFileWriter(const QString& fileName, LineEnd lineEnd)
    : m_lineEnd(lineEndBytes(lineEnd))
{
    const Error cannotCreate(QStringLiteral("Cannot create file %1").arg(fileName));
    if (fileName.isEmpty() || QFileInfo(fileName).isDir())
        throw cannotCreate;
    m_file = std::make_unique<QSaveFile>(fileName);
    // Unbuffered: a write that fails must fail here, where it is checked, not in a
    // last flush inside commit(), which then keeps the short file.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw cannotCreate;
}

TextFileWriter::TextFileWriter(int fd, LineEnd lineEnd) : m_fd(fd), m_lineEnd(lineEndBytes(lineEnd))
{}

// Without commit() the temporary file goes and the target stays as it was.
TextFileWriter::~TextFileWriter() = default;

void TextFileWriter::writeLine(QByteArrayView line)
{
    m_chunk.append(line);
    m_chunk.append(m_lineEnd);
    // Tested after a whole line is added, so a chunk can exceed the limit and a line is never
    // split between chunks.
    if (m_chunk.size() >= BytesPerWrite)
        flush();
}

void TextFileWriter::flush()
{
    if (m_chunk.isEmpty())
        return;
    writeOut(m_chunk);
    m_chunk.clear();
}

void TextFileWriter::commit()
{
    flush();
    if (m_file && !m_file->commit())
        throw WriteError(errno);
}

void TextFileWriter::writeOut(QByteArrayView bytes)
{
    if (m_file) {
        // Cleared so that a failure which sets no errno is reported as 0, not as some earlier
        // error.
        errno = 0;
        if (m_file->write(bytes.data(), bytes.size()) != bytes.size())
            throw WriteError(errno);
        return;
    }
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), static_cast<std::size_t>(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, since trying again might never end.
        if (written <= 0)
            throw WriteError(written < 0 ? errno : 0);
        // A pipe may take part of the bytes: after 400 of 1000, the next pass writes the other
        // 600.
        bytes = bytes.sliced(written);
    }
}

void SaveLines(const QString& fileName, qsizetype count,
               const std::function<QByteArrayView(qsizetype)>& line)
{
    TextFileWriter file(fileName, TextFileWriter::LineEnd::CrLf);
    // writeLine() copies the bytes, so a view from line() need not outlive its own pass. A count
    // of 0 still creates an empty file.
    for (qsizetype row = 0; row < count; ++row)
        file.writeLine(line(row));
    file.commit();
}
