#include "TextFileWriter.h"

#include "Errors.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr qsizetype BytesPerWrite = 1024 * 1024;
}

void SaveLines(const QString& fileName, qsizetype count,
               const std::function<QByteArrayView(qsizetype)>& line)
{
    const Error cannotCreate(QStringLiteral("Cannot create file %1").arg(fileName));
    if (fileName.isEmpty() || QFileInfo(fileName).isDir())
        throw cannotCreate;
    QSaveFile file(fileName);
    // Unbuffered: a write that fails must fail here, where it is checked, not in a
    // last flush inside commit(), which then keeps the short file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw cannotCreate;

    QByteArray chunk;
    const auto writeChunk = [&] {
        if (file.write(chunk) != chunk.size())
            throw Error(QStringLiteral("Stream write error"));
        chunk.clear();
    };
    for (qsizetype row = 0; row < count; ++row) {
        chunk.append(line(row));
        chunk.append("\r\n");
        if (chunk.size() >= BytesPerWrite)
            writeChunk();
    }
    writeChunk();
    if (!file.commit())
        throw Error(QStringLiteral("Stream write error"));
}
