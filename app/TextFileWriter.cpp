#include "TextFileWriter.h"

#include "ByteListModel.h"
#include "Errors.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr qsizetype ItemsPerWrite = 16 * 1024;
}

void SaveLines(const ByteListModel& items, const QString& fileName)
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
    for (qsizetype first = 0; first < items.count(); first += ItemsPerWrite) {
        chunk.clear();
        items.appendItemsTo(chunk, first, std::min(first + ItemsPerWrite, items.count()), "\r\n");
        if (file.write(chunk) != chunk.size())
            throw Error(QStringLiteral("Stream write error"));
    }
    if (!file.commit())
        throw Error(QStringLiteral("Stream write error"));
}
